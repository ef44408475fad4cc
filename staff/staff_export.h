/*
 * Exports the staff library's symbols while it is built and imports them everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_STAFF_LIBRARY)
#define VX_STAFF_EXPORT Q_DECL_EXPORT
#else
#define VX_STAFF_EXPORT Q_DECL_IMPORT
#endif

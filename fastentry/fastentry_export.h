/*
 * Exports the fastentry library's symbols when it is built, and imports them everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_FASTENTRY_LIBRARY)
#define VX_FASTENTRY_EXPORT Q_DECL_EXPORT
#else
#define VX_FASTENTRY_EXPORT Q_DECL_IMPORT
#endif

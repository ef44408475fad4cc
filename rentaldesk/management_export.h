/*
 * Marks symbols exported while VX_MANAGEMENT_LIBRARY is defined, and imported everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_MANAGEMENT_LIBRARY)
#define VX_MANAGEMENT_EXPORT Q_DECL_EXPORT
#else
#define VX_MANAGEMENT_EXPORT Q_DECL_IMPORT
#endif

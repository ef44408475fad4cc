/*
 * Marks the catalogue library's functions as exported while the library itself is built
 * (VX_CATALOGUE_LIBRARY defined) and as imported everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_CATALOGUE_LIBRARY)
#define VX_CATALOGUE_EXPORT Q_DECL_EXPORT
#else
#define VX_CATALOGUE_EXPORT Q_DECL_IMPORT
#endif

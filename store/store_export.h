/*
 * Marks store library symbols exported when building it, imported otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_STORE_LIBRARY)
#define VX_STORE_EXPORT Q_DECL_EXPORT
#else
#define VX_STORE_EXPORT Q_DECL_IMPORT
#endif

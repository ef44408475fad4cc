/*
 * Exports the symbols when VX_COMMON_LIBRARY is defined; imports them otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_COMMON_LIBRARY)
#define VX_COMMON_EXPORT Q_DECL_EXPORT
#else
#define VX_COMMON_EXPORT Q_DECL_IMPORT
#endif

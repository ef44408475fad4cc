/*
 * Marks the xls library's symbols as exported when building it, imported otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_XLS_LIBRARY)
#define VX_XLS_EXPORT Q_DECL_EXPORT
#else
#define VX_XLS_EXPORT Q_DECL_IMPORT
#endif

/*
 * Exports the desk classes when building the library and imports them otherwise.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_DESK_LIBRARY)
#define VX_DESK_EXPORT Q_DECL_EXPORT
#else
#define VX_DESK_EXPORT Q_DECL_IMPORT
#endif

/*
 * Exports the staff UI symbols when building its library and imports them everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_STAFFUI_LIBRARY)
#define VX_STAFFUI_EXPORT Q_DECL_EXPORT
#else
#define VX_STAFFUI_EXPORT Q_DECL_IMPORT
#endif

/*
 * Exports the ui library's symbols when it is built, and imports them everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_UI_LIBRARY)
#define VX_UI_EXPORT Q_DECL_EXPORT
#else
#define VX_UI_EXPORT Q_DECL_IMPORT
#endif

/*
 * Exports the events library's symbols when it is built, and imports them everywhere else.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(VX_EVENTS_LIBRARY)
#define VX_EVENTS_EXPORT Q_DECL_EXPORT
#else
#define VX_EVENTS_EXPORT Q_DECL_IMPORT
#endif

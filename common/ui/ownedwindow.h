#pragma once
// The main program's own windows (record windows, administration,
// statistics) as the operator meets them: each opens centred on the window
// that owns it, stays above that window while it is open without blocking
// it, and closes on Escape as the dialogs do.

#include "common/ui/ui_export.h"

class QWidget;

namespace vx {

// Makes `window` a modeless dialog window of its parent widget's window
// (the window system keeps it above its owner, which still takes input),
// places it centred on the owner when it is first shown and lets Escape
// close it. Call in the window's constructor, before it is shown; a window
// without a parent stays a window of its own and is only given Escape.
VX_UI_EXPORT void KeepOverOwner(QWidget* window);

// Moves `window` so that its centre lies on the centre of `owner`, kept
// inside the screen that shows the owner.
VX_UI_EXPORT void CentreOn(QWidget* window, const QWidget* owner);

} // namespace vx

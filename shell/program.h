#pragma once
// The main program after its single-instance check: the skin, the main
// window, its start and the event loop.

class QApplication;

// Gives the user interface its look: the Fusion style with the program's
// own palette.
void ApplySkin(QApplication& app);

// Creates and starts the main window and runs the event loop. Returns the
// process exit code: 0 after "退出系统" or a failed connection.
int RunVornlex(QApplication& app);

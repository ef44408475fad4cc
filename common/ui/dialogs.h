#pragma once
// The one way the system asks the user something: message boxes, the input
// box and the file dialogs. Tests install a responder that records each
// request and answers it, so no box ever blocks a test. The seam lives in a
// shared library, so one responder answers the main program's boxes and the
// boxes of every library loaded into the same process.

#include "common/ui/ui_export.h"

#include <QMessageBox>
#include <QString>
#include <QVariant>

#include <functional>

class QWidget;

namespace vx {

inline const QString kDefaultTitle = QStringLiteral("信息：");

struct DialogRequest {
    enum Kind { Message, Input, OpenFile, SaveFile };
    Kind kind = Message;
    QString text; // message or prompt; for file dialogs the caption
    QString title;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString value; // input box: the preset value; file dialogs: the filter
    bool password = false;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton; // message: the button Enter presses
    QString dir; // file dialogs: the folder they start in
};

// What a responder returns: for a message the button pressed; for the input
// box and the file dialogs the text (accepted = false for Cancel).
struct DialogAnswer {
    QMessageBox::StandardButton button = QMessageBox::Ok;
    QString text;
    bool accepted = true;
};

using DialogResponder = std::function<DialogAnswer(const DialogRequest&)>;

// Installs (or, with an empty function, removes) the responder.
VX_UI_EXPORT void SetDialogResponder(DialogResponder responder);

VX_UI_EXPORT QMessageBox::StandardButton MessageBox(QWidget* parent, const QString& text,
                                                        const QString& title = kDefaultTitle,
                                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                        QMessageBox::Icon icon = QMessageBox::NoIcon,
                                                        QMessageBox::StandardButton defaultButton =
                                                            QMessageBox::NoButton);

// The input box; returns false on Cancel. `password` hides what is typed.
VX_UI_EXPORT bool InputBox(QWidget* parent, const QString& prompt, const QString& title, QString& value,
                               bool password = false);

// File dialogs; an empty text means the user cancelled.
VX_UI_EXPORT QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter);
VX_UI_EXPORT QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter, const QString& defaultSuffix);

} // namespace vx

namespace vx {
// Makes the data layer's errors appear as the engine's text in a plain
// message box ("信息："), as the windowed programs and libraries show them.
// An error met on a worker thread is shown on the GUI thread; a worker whose
// caller waits for it collects its errors instead (vx::ErrorCollector).
VX_UI_EXPORT void InstallMessageBoxErrorSink();
} // namespace vx

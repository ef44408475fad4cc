/*
 * Maps Notice icons and buttons onto QMessageBox values and shows notices through vx::MessageBox,
 * so an installed test responder answers these boxes too. Tell shows nothing for a notice without
 * text, but Ask always shows its box.
 */
#include "common/ui/noticebox.h"

#include "common/ui/dialogs.h"

namespace vx {

namespace {

QMessageBox::Icon IconOf(Notice::Icon icon) {
    switch (icon) {
    case Notice::Icon::Information:
        return QMessageBox::Information;
    case Notice::Icon::Warning:
        return QMessageBox::Warning;
    case Notice::Icon::Critical:
        return QMessageBox::Critical;
    case Notice::Icon::Question:
        return QMessageBox::Question;
    case Notice::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButtons ButtonsOf(Notice::Buttons buttons) {
    switch (buttons) {
    case Notice::Buttons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case Notice::Buttons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case Notice::Buttons::Ok:
        break;
    }
    return QMessageBox::Ok;
}

QString TitleOf(const Notice& notice) {
    return notice.title.isEmpty() ? kDefaultTitle : notice.title;
}

} // namespace

void Tell(QWidget* parent, const Notice& notice) {
    if (!notice.isEmpty())
        vx::MessageBox(parent, notice.text, TitleOf(notice), ButtonsOf(notice.buttons), IconOf(notice.icon));
}

bool Ask(QWidget* parent, const Notice& notice) {
    const QMessageBox::StandardButton answer =
        vx::MessageBox(parent, notice.text, TitleOf(notice), ButtonsOf(notice.buttons), IconOf(notice.icon));
    // Yes/No asks are true only for Yes; every other button set is true only for Ok, so Cancel, No
    // or closing the box gives false.
    return notice.buttons == Notice::Buttons::YesNo ? answer == QMessageBox::Yes : answer == QMessageBox::Ok;
}

} // namespace vx

#pragma once
// What an operation of a record window's session asks its window to do
// when it has run: the effect on the window, then the message to tell.

#include "common/notice.h"
#include "staff/staff.h"

#include <optional>

namespace vx::records {

struct Outcome {
    enum class Kind {
        Nothing,      // busy, cancelled, or the engine refused (it has shown its text)
        Refused,      // a check failed or the data changed meanwhile: tell, keep the fields
        ClearAmounts, // tell, and empty the two amount boxes
        ClearWindow,  // empty the window (its date box keeps its date), then tell
        Done,         // the operation succeeded: update the list where it does, clear, tell
    };
    Kind kind = Kind::Nothing;
    Notice notice;
    // Done by a modify or a delete: the 自动编号 of the list row to update
    // or remove.
    QString recordId;

    static Outcome Nothing() { return {}; }
    static Outcome Of(Kind kind, const Notice& notice, const QString& recordId = {}) {
        return {kind, notice, recordId};
    }
    bool done() const { return kind == Kind::Done; }
};

// A message box of the record windows: OK only unless told otherwise.
inline Notice Message(const QString& text, const QString& title, Notice::Icon icon = Notice::Icon::None,
                      Notice::Buttons buttons = Notice::Buttons::Ok) {
    Notice notice;
    notice.text = text;
    notice.title = title;
    notice.icon = icon;
    notice.buttons = buttons;
    return notice;
}

// The refusal of an operation the logged-in member of staff may not do
// (or nothing when they may): every guarded operation asks this first,
// whatever its window shows.
inline std::optional<Outcome> Unauthorised(staff::Right right) {
    if (staff::CurrentMay(right))
        return std::nullopt;
    return Outcome::Of(Outcome::Kind::Refused,
                       Message(staff::RefusalText(right), QStringLiteral("无权操作"), Notice::Icon::Warning));
}

// Set while an operation runs; a second operation meanwhile (from a timer
// or a click that a message box let through) does nothing.
class BusyGuard {
public:
    explicit BusyGuard(bool& flag) : m_flag(flag) { m_flag = true; }
    ~BusyGuard() { m_flag = false; }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    bool& m_flag;
};

} // namespace vx::records

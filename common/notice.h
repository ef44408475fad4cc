#pragma once
// A message for the operator as a rule module describes it, without a
// widget: the text, the title, the icon and the buttons. A window shows it
// through the dialog seam (common/ui/dialogs.h); a test records it.

#include <QString>

namespace vx {

struct Notice {
    enum class Icon { None, Information, Warning, Critical, Question };
    enum class Buttons { Ok, OkCancel, YesNo };

    QString text;
    QString title;
    Icon icon = Icon::None;
    Buttons buttons = Buttons::Ok;

    bool isEmpty() const { return text.isEmpty(); }
};

// Where a rule module's messages and questions go. Ask returns true for the
// affirmative answer (Yes, or OK of an OK/Cancel question).
class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void Tell(const Notice& notice) = 0;
    virtual bool Ask(const Notice& notice) = 0;
};

} // namespace vx

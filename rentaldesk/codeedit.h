#pragma once
// An entry field for member numbers and barcodes. The operator may type only
// a limited number of characters, while the program may write a longer text
// (the zero-filled code); once such a text is shown, typing can shorten it
// but never make it longer.

#include <QLineEdit>

#include <algorithm>
#include <utility>

namespace rentaldesk {

class CodeEdit : public QLineEdit {
public:
    CodeEdit(int typedLimit, QWidget* parent) : QLineEdit(parent), m_typedLimit(typedLimit) {
        setMaxLength(typedLimit);
        connect(this, &QLineEdit::textEdited, this, [this] { setMaxLength(LimitFor(text())); });
    }

    // True while a key typed into the field (by hand or by a scanner) is
    // being handled: a change of the text seen then came from the keys, and
    // the rest of a scan (its terminating key) may still be on its way.
    bool Typing() const { return m_typing; }

    // Writes a text of any length; the typed limit applies again as soon as
    // the text is short enough.
    void SetCode(const QString& code) {
        const int limit = LimitFor(code);
        if (limit > maxLength()) {
            setMaxLength(limit);
            setText(code);
        } else {
            setText(code); // shrink only after the text is short enough
            setMaxLength(limit);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override {
        const bool outer = std::exchange(m_typing, true);
        QLineEdit::keyPressEvent(event);
        m_typing = outer;
    }

private:
    int LimitFor(const QString& code) const { return std::max(m_typedLimit, static_cast<int>(code.size())); }

    int m_typedLimit;
    bool m_typing = false;
};

} // namespace rentaldesk

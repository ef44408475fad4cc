#pragma once
// An entry field for member numbers and barcodes. The operator may type only
// a limited number of characters, while the program may write a longer text
// (the zero-filled code); once such a text is shown, typing can shorten it
// but never make it longer.

#include <QLineEdit>

#include <algorithm>

namespace rentaldesk {

class CodeEdit : public QLineEdit {
public:
    CodeEdit(int typedLimit, QWidget* parent) : QLineEdit(parent), m_typedLimit(typedLimit) {
        setMaxLength(typedLimit);
        connect(this, &QLineEdit::textEdited, this, [this] { setMaxLength(LimitFor(text())); });
    }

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

private:
    int LimitFor(const QString& code) const { return std::max(m_typedLimit, static_cast<int>(code.size())); }

    int m_typedLimit;
};

} // namespace rentaldesk

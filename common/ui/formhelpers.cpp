/*
 * Sets up grid rows and QLineEdit input rules by configuring the widgets directly; the validators
 * and lambdas are parented to or connected on the edit, so they go when it does. LimitTyping
 * records its limit as a dynamic property on the edit, which SetLongText later reads, so only a
 * box passed to LimitTyping first keeps a text longer than its typed limit.
 */
#include "common/ui/formhelpers.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace vx {

void AddField(QGridLayout* grid, int row, int pair, const QString& text, QWidget* field, int fieldSpan) {
    auto* label = new QLabel(text, grid->parentWidget());
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setBuddy(field);
    grid->addWidget(label, row, pair * 2);
    // A field of span n takes 2n-1 columns: with pair 0 and span 2 the label sits in column 0 and
    // the field in columns 1 to 3, over the next pair's label column.
    grid->addWidget(field, row, pair * 2 + 1, 1, fieldSpan * 2 - 1);
}

void AcceptDigits(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
}

void AcceptDecimal(QLineEdit* edit) {
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*(\\.[0-9]*)?")), edit));
}

void UpperCaseTyping(QLineEdit* edit) {
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
        const QString upper = text.toUpper();
        if (upper == text)
            return;
        const int cursor = edit->cursorPosition();
        edit->setText(upper);
        // setText puts the cursor at the end, so the saved position is restored to keep typing
        // where it was.
        edit->setCursorPosition(cursor);
    });
}

namespace {
const char* const kTypedLimit = "typedLimit";

int LimitFor(const QLineEdit* edit, const QString& text) {
    // An unset property reads as 0. Example: limit 6 with a 9-character code shown gives 9;
    // deleting one character leaves 8, so typing can never grow it past 8.
    return std::max(edit->property(kTypedLimit).toInt(), static_cast<int>(text.size()));
}
} // namespace

void LimitTyping(QLineEdit* edit, int typedLimit) {
    edit->setProperty(kTypedLimit, typedLimit);
    edit->setMaxLength(typedLimit);
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [edit](const QString& text) { edit->setMaxLength(LimitFor(edit, text)); });
}

void SetLongText(QLineEdit* edit, const QString& text) {
    if (!edit->property(kTypedLimit).isValid()) {
        edit->setText(text);
        return;
    }
    const int limit = LimitFor(edit, text);
    // setText cuts the text to maxLength, so a growing limit must be raised before the text goes
    // in.
    if (limit > edit->maxLength()) {
        edit->setMaxLength(limit);
        edit->setText(text);
    } else {
        edit->setText(text);
        edit->setMaxLength(limit);
    }
}

} // namespace vx

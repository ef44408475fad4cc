#pragma once
// Small pieces the windows with forms share: labelled grid rows, the input
// rules of their edit boxes, the upper-casing of typed pinyin.

#include "common/ui/ui_export.h"

#include <QString>

class QGridLayout;
class QLineEdit;
class QWidget;

namespace vx {

// Adds the label `text` and `field` to the grid at (row, pair): each pair
// of columns holds one label and its field.
VX_UI_EXPORT void AddField(QGridLayout* grid, int row, int pair, const QString& text, QWidget* field,
                           int fieldSpan = 1);

// Digits only (the integer boxes) and digits with one decimal point (the
// price boxes).
VX_UI_EXPORT void AcceptDigits(QLineEdit* edit);
VX_UI_EXPORT void AcceptDecimal(QLineEdit* edit);

// Letters typed into the box are turned to upper case; the cursor stays.
VX_UI_EXPORT void UpperCaseTyping(QLineEdit* edit);

// The operator may type at most `typedLimit` characters, while the program
// may show a longer text (a code read from the database, SetLongText);
// typing can shorten such a text but never make it longer.
VX_UI_EXPORT void LimitTyping(QLineEdit* edit, int typedLimit);
VX_UI_EXPORT void SetLongText(QLineEdit* edit, const QString& text);

} // namespace vx

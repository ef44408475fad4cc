#pragma once
// Typing into a field as an operator does, Chinese included: what the field
// held is replaced; a character beyond ASCII comes as an input method hands
// it over (the character itself, no key of its own).

#include <QLineEdit>
#include <QTest>

namespace vxtest {

inline void TypeInto(QLineEdit* edit, const QString& text) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        if (c.unicode() < 128)
            QTest::keyClick(edit, static_cast<char>(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace vxtest

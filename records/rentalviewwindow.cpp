/*
 * Builds a read-only window for one row of the rental list. The constructor keeps column 0 as the
 * record id and lays out ten line edits, two per grid row, filled from columns 1 to 10 of that
 * row. It then disables the group but keeps the active colours. Nothing is read from the database,
 * and the window deletes itself when closed.
 */
#include "records/rentalviewwindow.h"

#include "common/ui/formhelpers.h"
#include "common/ui/ownedwindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPalette>
#include <QVBoxLayout>

#include <algorithm>

namespace vx::records {

RentalViewWindow::RentalViewWindow(const QStringList& row, QWidget* parent)
    : QWidget(parent, Qt::Window), m_recordId(row.value(0)) {
    setObjectName(QStringLiteral("RentalViewWindow"));
    setWindowTitle(QStringLiteral("租借租借信息"));
    setAttribute(Qt::WA_DeleteOnClose);
    vx::KeepOverOwner(this);

    // Rental-list columns 1 to 10, in this order.
    struct FieldDef {
        const char* name;
        const char* label;
    };
    const FieldDef fields[] = {
        {"会员编号", "会员编号："}, {"会员姓名", "会员姓名："}, {"条形码", "图书条码："},   {"图书编号", "图书编号："},
        {"书籍名称", "图书名称："}, {"本书押金", "本书押金："}, {"借书日期", "借书日期："}, {"日租金", "每日租金："},
        {"合计租金", "合计租金："}, {"是否归还", "是否归还："},
    };

    auto* group = new QGroupBox(QStringLiteral("会员信息："), this);
    group->setObjectName(QStringLiteral("分组框1"));
    auto* grid = new QGridLayout(group);
    int column = 1;
    for (const FieldDef& field : fields) {
        // QStringList::value gives an empty text for a column the row lacks, so a short row leaves
        // its last fields blank instead of failing.
        auto* edit = new QLineEdit(row.value(column), group);
        edit->setObjectName(QString::fromUtf8(field.name));
        // Long texts show from their start, not from their end.
        edit->setCursorPosition(0);
        const int index = column - 1;
        // Field `index` goes to grid row index/2 and column index%2. For example, 借书日期 sits in
        // list column 7, so index 6, which puts it at row 3, left column.
        AddField(grid, index / 2, index % 2, QString::fromUtf8(field.label), edit);
        ++column;
    }
    // The values are shown, never edited. Disabled fields would grey their
    // texts out: they keep the colours of enabled ones, to be read easily.
    group->setEnabled(false);
    QPalette readable = group->palette();
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::Base, QPalette::Button, QPalette::ButtonText})
        readable.setColor(QPalette::Disabled, role, readable.color(QPalette::Active, role));
    group->setPalette(readable);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    // The window opens at 369×211 at least, and larger if the layout's size hint needs more.
    resize(std::max(369, sizeHint().width()), std::max(211, sizeHint().height()));
}

} // namespace vx::records

/*
 * Builds the 图书管理 window and hands its three buttons to BookSession. Each handler reads the form's
 * fields, passes them to the session, and lets Apply turn the returned Outcome into a cleared or
 * kept window plus a notice. The window is filled once from the list row it was opened on. m_saved
 * holds the fields at that moment, which is what hasUnsavedEdits compares against. After a
 * successful modify or delete, the book list is patched in place through ListRows, using the
 * session's record id and the remembered row index as a hint.
 */
#include "records/bookwindow.h"

#include "catalogue/ui/bookform.h"
#include "common/conversions.h"
#include "common/ui/formhelpers.h"
#include "common/ui/ownedwindow.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <tuple>

namespace vx::records {

using catalogue::BookFields;

namespace {

// Book-list columns (the order the list shows them in).
enum Column {
    kId,
    kBarcode,
    kBookCode,
    kTitle,
    kPinyin,
    kType,
    kAuthor,
    kPublisher,
    kStockDate,
    kListPrice,
    kCostPrice,
    kRemark,
    kCopies,
    kOut,
    kLoans,
    // Not a column: the count (15) that Fill pads a short row up to, so every at() below stays in
    // range.
    kColumns
};

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setMinimumWidth(60);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// The session's Prompter is this window, through its private base, so the session's questions
// appear over it.
BookWindow::BookWindow(DbConnection& connection, const QStringList& typeNames, const QStringList& row, int rowIndex,
                       const ListRows& list, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(connection, *this), m_list(list), m_rowIndex(rowIndex) {
    // The list row this record was read from, followed as the list changes.
    m_list.anchor(rowIndex);
    setObjectName(QStringLiteral("BookWindow"));
    setWindowTitle(QStringLiteral("图书管理"));
    // Cancel's close() therefore also destroys the window.
    setAttribute(Qt::WA_DeleteOnClose);
    vx::KeepOverOwner(this);
    BuildUi();
    // m_form exists only once BuildUi has run, so these calls must come after it.
    m_form->SetTypeNames(typeNames);
    Fill(row);
    // Taken after Fill, so the record as loaded counts as nothing typed.
    m_saved = m_form->Fields();
}

BookWindow::~BookWindow() = default;

void BookWindow::BuildUi() {
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("分组框1"));

    auto* heading = new QLabel(QStringLiteral("图书信息"), group);
    heading->setObjectName(QStringLiteral("标签1"));
    auto* rule = new QFrame(group);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    auto* headingRow = new QHBoxLayout;
    headingRow->addWidget(heading);
    headingRow->addWidget(rule, 1);

    m_form = std::make_unique<catalogue::BookForm>(group, catalogue::BookForm::Look::Record);
    m_loans = MakeLabel(group, "被借次数签", QStringLiteral("0"));
    m_out = MakeLabel(group, "借出数量签", QStringLiteral("0"));
    m_stock = MakeLabel(group, "在库情况签", QString());

    auto* grid = new QGridLayout;
    m_form->AddTo(grid);
    AddField(grid, 5, 0, QStringLiteral("被借次数："), m_loans);
    AddField(grid, 5, 1, QStringLiteral("借出数量："), m_out);
    AddField(grid, 5, 2, QStringLiteral("在库情况："), m_stock);
    for (int column : {1, 3, 5})
        grid->setColumnStretch(column, 1);

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(headingRow);
    groupLayout->addLayout(grid);

    auto* addButton = MakeButton(this, "录入保存", QStringLiteral("录入"));
    auto* modifyButton = MakeButton(this, "修改保存", QStringLiteral("修改"));
    auto* deleteButton = MakeButton(this, "删除按钮", QStringLiteral("删除"));
    auto* cancelButton = MakeButton(this, "取消按钮", QStringLiteral("取消"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {addButton, modifyButton, deleteButton, cancelButton})
        buttons->addWidget(button);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);

    connect(addButton, &QPushButton::clicked, this, &BookWindow::Add);
    connect(modifyButton, &QPushButton::clicked, this, &BookWindow::Modify);
    connect(deleteButton, &QPushButton::clicked, this, &BookWindow::Delete);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    // At least 586×273, larger when the size hint asks for more.
    resize(std::max(586, sizeHint().width()), std::max(273, sizeHint().height()));
}

// Works on a padded copy. An empty row gives empty fields, today's stock date and an empty
// currentRecordId, and the loan and out labels keep their "0", so Modify and Delete then have no
// record to act on.
void BookWindow::Fill(const QStringList& source) {
    QStringList row = source;
    const bool hasRow = !row.isEmpty();
    while (row.size() < kColumns)
        row.append(QString());
    m_session.currentRecordId = row.at(kId);
    m_form->barcode()->setText(row.at(kBarcode));
    m_form->bookCode()->setText(row.at(kBookCode));
    BookFields book;
    book.title = row.at(kTitle);
    book.pinyin = row.at(kPinyin);
    book.type = row.at(kType);
    book.author = row.at(kAuthor);
    book.publisher = row.at(kPublisher);
    QDateTime stocked;
    // Without a row (or a date the list could not show) the box offers today.
    book.stockDate = hasRow && ParseDateTimeText(row.at(kStockDate), stocked) ? stocked.date() : m_session.Today();
    book.listPrice = row.at(kListPrice);
    book.costPrice = row.at(kCostPrice);
    book.remark = row.at(kRemark);
    book.copies = row.at(kCopies);
    m_form->ShowDetails(book);
    if (hasRow) {
        m_out->setText(row.at(kOut));
        m_loans->setText(row.at(kLoans));
    }
    // Read back from the widgets, so the copies figure is the one ShowDetails put in the box.
    m_stock->setText(catalogue::StockText(m_form->copies()->text(), m_out->text()));
}

// std::tie builds tuples of references and compares them member by member. A change to any of
// these twelve fields counts as an edit.
bool BookWindow::hasUnsavedEdits() const {
    const BookFields now = m_form->Fields();
    const auto texts = [](const BookFields& b) {
        return std::tie(b.barcode, b.bookCode, b.title, b.pinyin, b.type, b.author, b.publisher, b.stockDate,
                        b.listPrice, b.costPrice, b.remark, b.copies);
    };
    return texts(now) != texts(m_saved);
}

// Resets m_saved as well, so an emptied form no longer counts as edited.
void BookWindow::ClearInputs() {
    m_form->Clear();
    m_saved = m_form->Fields();
}

// Nothing shows no notice. Refused and ClearAmounts leave every field as it is here. ClearWindow
// empties the form and puts the cursor in the barcode box. Done also blanks the stock label.
void BookWindow::Apply(const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::Nothing:
        return;
    case Outcome::Kind::Refused:
    case Outcome::Kind::ClearAmounts:
        break;
    case Outcome::Kind::ClearWindow:
        ClearInputs();
        m_form->barcode()->setFocus();
        break;
    case Outcome::Kind::Done:
        ClearInputs();
        m_stock->clear();
        break;
    }
    Tell(outcome.notice);
}

// The session gets a copy, so a remark it replaced can be told from the typed one.
void BookWindow::Add() {
    const BookFields typed = m_form->Fields();
    BookFields book = typed;
    const Outcome outcome = m_session.Add(book);
    // A confirmed set book carries the series remark, whatever was typed.
    if (book.remark != typed.remark)
        m_form->SetRemark(book.remark);
    Apply(outcome);
}

// On success the twelve texts go into columns kBarcode to kCopies (1 to 12) of the record's row.
// The out and loan columns are left as they are, and the date is written as list text.
void BookWindow::Modify() {
    const BookFields book = m_form->Fields();
    const Outcome outcome = m_session.Modify(book);
    if (outcome.done()) {
        m_list.setCells(outcome.recordId, kBarcode,
                        {book.barcode, book.bookCode, book.title, book.pinyin, book.type, book.author, book.publisher,
                         DateText(book.stockDate), book.listPrice, book.costPrice, book.remark, book.copies},
                        m_rowIndex);
    }
    Apply(outcome);
}

// The list's chosen row may differ from the record the window holds. value() gives an empty id
// when no row is chosen.
void BookWindow::Delete() {
    const QStringList current = m_list.chosenRow();
    const Outcome outcome = m_session.Delete(m_form->Fields(), current.value(kId));
    if (outcome.done())
        m_list.removeRow(outcome.recordId, m_rowIndex);
    Apply(outcome);
}

} // namespace vx::records

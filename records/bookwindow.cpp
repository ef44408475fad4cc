#include "records/bookwindow.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/ui/formhelpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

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
    kColumns
};

QLineEdit* MakeEdit(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    return edit;
}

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

BookWindow::BookWindow(DbConnection& connection, const QStringList& typeNames, const QStringList& row, int rowIndex,
                       const ListRows& list, QWidget* parent)
    : QWidget(parent, Qt::Window), m_session(connection, *this), m_list(list), m_rowIndex(rowIndex) {
    // The list row this record was read from, followed as the list changes.
    m_list.anchor(rowIndex);
    setObjectName(QStringLiteral("BookWindow"));
    setWindowTitle(QStringLiteral("图书管理"));
    setAttribute(Qt::WA_DeleteOnClose);
    BuildUi();
    m_type->addItems(typeNames);
    m_type->setEditText(QString());
    Fill(row);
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

    m_barcode = MakeEdit(group, "条形码框");
    m_bookCode = MakeEdit(group, "图书编号框");
    m_stockDate = new QDateEdit(group);
    m_stockDate->setObjectName(QStringLiteral("入库日期框"));
    m_stockDate->setCalendarPopup(true);
    m_stockDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_title = MakeEdit(group, "书籍名称框");
    m_pinyin = MakeEdit(group, "书名拼音框");
    UpperCaseTyping(m_pinyin);
    m_type = new QComboBox(group);
    m_type->setObjectName(QStringLiteral("书籍类型框"));
    m_type->setEditable(true);
    m_type->setInsertPolicy(QComboBox::NoInsert);
    m_author = MakeEdit(group, "作者框");
    m_copies = MakeEdit(group, "拥有数量框");
    AcceptDigits(m_copies);
    m_publisher = MakeEdit(group, "出版社框");
    m_listPrice = MakeEdit(group, "定价框");
    AcceptDecimal(m_listPrice);
    m_costPrice = MakeEdit(group, "进货价框");
    AcceptDecimal(m_costPrice);
    m_remark = new QPlainTextEdit(group);
    m_remark->setObjectName(QStringLiteral("备注框"));
    m_remark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_remark->setTabChangesFocus(true);
    m_remark->setFixedHeight(m_barcode->sizeHint().height() * 2);
    m_loans = MakeLabel(group, "被借次数签", QStringLiteral("0"));
    m_out = MakeLabel(group, "借出数量签", QStringLiteral("0"));
    m_stock = MakeLabel(group, "在库情况签", QString());

    auto* grid = new QGridLayout;
    AddField(grid, 0, 0, QStringLiteral("图书条码："), m_barcode);
    AddField(grid, 0, 1, QStringLiteral("图书编号："), m_bookCode);
    AddField(grid, 0, 2, QStringLiteral("入库时间："), m_stockDate);
    AddField(grid, 1, 0, QStringLiteral("图书名称："), m_title);
    AddField(grid, 1, 1, QStringLiteral("图书拼音："), m_pinyin);
    AddField(grid, 1, 2, QStringLiteral("图书分类："), m_type);
    AddField(grid, 2, 0, QStringLiteral("图书作者："), m_author);
    AddField(grid, 2, 1, QStringLiteral("图书数量："), m_copies);
    AddField(grid, 2, 2, QStringLiteral("出版单位："), m_publisher);
    AddField(grid, 3, 0, QStringLiteral("图书定价："), m_listPrice);
    AddField(grid, 3, 1, QStringLiteral("图书进价："), m_costPrice);
    AddField(grid, 4, 0, QStringLiteral("图书备注："), m_remark, 3);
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

    connect(m_title, &QLineEdit::textChanged, this,
            [this](const QString& title) { m_pinyin->setText(PinyinInitials(title)); });
    connect(addButton, &QPushButton::clicked, this, &BookWindow::Add);
    connect(modifyButton, &QPushButton::clicked, this, &BookWindow::Modify);
    connect(deleteButton, &QPushButton::clicked, this, &BookWindow::Delete);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);

    resize(std::max(586, sizeHint().width()), std::max(273, sizeHint().height()));
}

void BookWindow::Fill(const QStringList& source) {
    QStringList row = source;
    const bool hasRow = !row.isEmpty();
    while (row.size() < kColumns)
        row.append(QString());
    m_session.currentRecordId = row.at(kId);
    m_barcode->setText(row.at(kBarcode));
    m_bookCode->setText(row.at(kBookCode));
    m_title->setText(row.at(kTitle));
    // After the title: the pinyin stored is the pinyin shown.
    m_pinyin->setText(row.at(kPinyin));
    m_type->setEditText(row.at(kType));
    m_author->setText(row.at(kAuthor));
    m_publisher->setText(row.at(kPublisher));
    QDateTime stocked;
    // Without a row (or a date the list could not show) the box offers today.
    m_stockDate->setDate(hasRow && ParseDateTimeText(row.at(kStockDate), stocked) ? stocked.date() : Now().date());
    m_listPrice->setText(row.at(kListPrice));
    m_costPrice->setText(row.at(kCostPrice));
    m_remark->setPlainText(row.at(kRemark));
    m_copies->setText(row.at(kCopies));
    if (hasRow) {
        m_out->setText(row.at(kOut));
        m_loans->setText(row.at(kLoans));
    }
    m_stock->setText(catalogue::StockText(m_copies->text(), m_out->text()));
}

BookFields BookWindow::Fields() const {
    BookFields book;
    book.barcode = m_barcode->text();
    book.bookCode = m_bookCode->text();
    book.title = m_title->text();
    book.pinyin = m_pinyin->text();
    book.type = m_type->currentText();
    book.author = m_author->text();
    book.publisher = m_publisher->text();
    book.stockDate = m_stockDate->date();
    book.listPrice = m_listPrice->text();
    book.costPrice = m_costPrice->text();
    book.remark = m_remark->toPlainText();
    book.copies = m_copies->text();
    return book;
}

void BookWindow::ClearInputs() {
    for (QLineEdit* edit :
         {m_barcode, m_bookCode, m_title, m_pinyin, m_author, m_publisher, m_copies, m_listPrice, m_costPrice})
        edit->clear();
    m_type->setEditText(QString());
    m_remark->clear();
}

void BookWindow::Apply(const Outcome& outcome) {
    switch (outcome.kind) {
    case Outcome::Kind::Nothing:
        return;
    case Outcome::Kind::Refused:
    case Outcome::Kind::ClearAmounts:
        break;
    case Outcome::Kind::ClearWindow:
        ClearInputs();
        m_barcode->setFocus();
        break;
    case Outcome::Kind::Done:
        ClearInputs();
        m_stock->clear();
        break;
    }
    Tell(outcome.notice);
}

void BookWindow::Add() {
    BookFields book = Fields();
    const Outcome outcome = m_session.Add(book);
    // A confirmed set book carries the series remark, whatever was typed.
    if (book.remark != m_remark->toPlainText())
        m_remark->setPlainText(book.remark);
    Apply(outcome);
}

void BookWindow::Modify() {
    const BookFields book = Fields();
    const Outcome outcome = m_session.Modify(book);
    if (outcome.done()) {
        m_list.setCells(outcome.recordId, kBarcode,
                        {book.barcode, book.bookCode, book.title, book.pinyin, book.type, book.author, book.publisher,
                         DateText(book.stockDate), book.listPrice, book.costPrice, book.remark, book.copies},
                        m_rowIndex);
    }
    Apply(outcome);
}

void BookWindow::Delete() {
    const QStringList current = m_list.chosenRow();
    const Outcome outcome = m_session.Delete(Fields(), current.value(kId));
    if (outcome.done())
        m_list.removeRow(outcome.recordId, m_rowIndex);
    Apply(outcome);
}

} // namespace vx::records

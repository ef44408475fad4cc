/*
 * Builds the twelve widgets of a book record for either look and moves data between them and
 * BookFields. The constructor creates the widgets as children of `parent`, which therefore owns
 * them, and then names them. The Record look only names them and leaves placement to AddTo;
 * FastEntry places each one at fixed coordinates through Place. The constructor and AddTo list the
 * widgets in the order of kFields, so index i pairs a widget with its name and label. The remark
 * is a QPlainTextEdit or a QLineEdit depending on the look, and remarkBox, Fields and SetRemark
 * use whichever exists.
 */
#include "catalogue/ui/bookform.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/ui/formhelpers.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <array>

namespace vx::catalogue {

namespace {

// The fields in their order, with their labels. Field i stands in row i / 3,
// pair i % 3 of both looks (the book window moves the remark to a row of
// its own).
struct FieldText {
    // Object name given to the widget, stored as UTF-8 and converted with fromUtf8.
    const char* name;
    const char* label;
};
// The order must match the widget arrays in the constructor and AddTo; the index alone ties a
// label to its box.
constexpr std::array<FieldText, 12> kFields = {{
    {"条形码框", "图书条码："},
    {"图书编号框", "图书编号："},
    {"入库日期框", "入库时间："},
    {"书籍名称框", "图书名称："},
    {"书名拼音框", "图书拼音："},
    {"书籍类型框", "图书分类："},
    {"作者框", "图书作者："},
    {"拥有数量框", "图书数量："},
    {"出版社框", "出版单位："},
    {"定价框", "图书定价："},
    {"进货价框", "图书进价："},
    {"备注框", "图书备注："},
}};
// Index of 备注 in kFields; AddTo gives it a row of its own.
constexpr int kRemark = 11;

// Fast entry's grid: the left edge of each pair's box, the top of the first
// row, the step between rows, the width of a box.
constexpr std::array<int, 3> kFastX = {70, 250, 440};
// Example: field 7 (图书数量) lies in row 2, pair 1, so its box is at x 250, y 40 + 2 * 32 = 104.
constexpr int kFastTop = 40;
constexpr int kFastRowStep = 32;
constexpr int kFastWidth = 110;

} // namespace

BookForm::BookForm(QWidget* parent, Look look) : m_look(look) {
    auto edit = [parent] { return new QLineEdit(parent); };
    m_barcode = edit();
    m_bookCode = edit();
    // Starts at the workstation's date from Now(); SetStockDate can replace it.
    m_stockDate = new QDateEdit(Now().date(), parent);
    m_stockDate->setCalendarPopup(true);
    m_stockDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_title = edit();
    m_pinyin = edit();
    m_type = new QComboBox(parent);
    m_type->setEditable(true);
    // Typed text is not added to the list, but Fields still reads it through currentText.
    m_type->setInsertPolicy(QComboBox::NoInsert);
    m_author = edit();
    m_copies = edit();
    m_publisher = edit();
    m_listPrice = edit();
    m_costPrice = edit();
    // Only one remark widget is made; the other pointer stays null, and remarkBox, Fields and
    // SetRemark rely on that.
    if (look == Look::Record) {
        m_remarkText = new QPlainTextEdit(parent);
        m_remarkText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_remarkText->setTabChangesFocus(true);
        // Twice the height a line edit asks for, matching the two lines the Record look promises.
        m_remarkText->setFixedHeight(m_barcode->sizeHint().height() * 2);
    } else {
        m_remarkLine = edit();
    }

    // remarkBox() is called only after the remark widget exists, so this slot is never null.
    const std::array<QWidget*, 12> fields = {m_barcode, m_bookCode, m_stockDate, m_title,     m_pinyin,    m_type,
                                             m_author,  m_copies,   m_publisher, m_listPrice, m_costPrice, remarkBox()};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString name = QString::fromUtf8(kFields[i].name);
        if (look == Look::Record) {
            fields[i]->setObjectName(name);
        } else {
            // Three fields to a row: i = 10 (进货价) gives row 3, pair 1.
            const int row = static_cast<int>(i) / 3;
            const int pair = static_cast<int>(i) % 3;
            // Place also sets the object name; the Record branch sets it directly.
            Place(fields[i], name, QString::fromUtf8(kFields[i].label), kFastX[pair], kFastTop + row * kFastRowStep,
                  kFastWidth);
        }
    }

    if (look == Look::Record) {
        // The input filters apply to the Record look only; fast entry accepts any text.
        UpperCaseTyping(m_pinyin);
        AcceptDigits(m_copies);
        AcceptDecimal(m_listPrice);
        AcceptDecimal(m_costPrice);
        // Every title change overwrites the pinyin, including one made by ShowDetails.
        QObject::connect(m_title, &QLineEdit::textChanged, m_pinyin,
                         [pinyin = m_pinyin](const QString& title) { pinyin->setText(PinyinInitials(title)); });
    }
}

void BookForm::AddTo(QGridLayout* grid) const {
    const std::array<QWidget*, 12> fields = {m_barcode, m_bookCode, m_stockDate, m_title,     m_pinyin,    m_type,
                                             m_author,  m_copies,   m_publisher, m_listPrice, m_costPrice, remarkBox()};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString label = QString::fromUtf8(kFields[i].label);
        // The remark goes to row 4 across three pairs; the other eleven fill rows 0 to 3, at
        // column i % 3.
        if (static_cast<int>(i) == kRemark)
            AddField(grid, 4, 0, label, fields[i], 3);
        else
            AddField(grid, static_cast<int>(i) / 3, static_cast<int>(i) % 3, label, fields[i]);
    }
}

void BookForm::Place(QWidget* field, const QString& name, const QString& label, int x, int y, int width) {
    field->setObjectName(name);
    // Fixed height 20. The label sits 64 to the left and is 62 wide, leaving a 2-pixel gap; at y +
    // 2 with height 16 it is centred on the box. Example: x 70 puts the label at 6 to 68.
    field->setGeometry(x, y, width, 20);
    // The label is a child of the box's parent, so it is deleted along with the dialog.
    auto* caption = new QLabel(label, field->parentWidget());
    caption->setGeometry(x - 64, y + 2, 62, 16);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption->setBuddy(field);
}

QWidget* BookForm::remarkBox() const {
    if (m_remarkText)
        return m_remarkText;
    return m_remarkLine;
}

BookFields BookForm::Fields() const {
    BookFields book;
    book.barcode = m_barcode->text();
    book.bookCode = m_bookCode->text();
    book.title = m_title->text();
    book.pinyin = m_pinyin->text();
    // currentText, so a type typed but not in the list is read too.
    book.type = m_type->currentText();
    book.author = m_author->text();
    book.publisher = m_publisher->text();
    book.stockDate = m_stockDate->date();
    book.listPrice = m_listPrice->text();
    book.costPrice = m_costPrice->text();
    book.remark = m_remarkText ? m_remarkText->toPlainText() : m_remarkLine->text();
    book.copies = m_copies->text();
    return book;
}

void BookForm::ShowDetails(const BookFields& book) {
    m_title->setText(book.title);
    // After the title: the pinyin stored is the pinyin shown.
    m_pinyin->setText(book.pinyin);
    m_type->setEditText(book.type);
    m_author->setText(book.author);
    m_publisher->setText(book.publisher);
    // An invalid date would otherwise replace the box's date.
    if (book.stockDate.isValid())
        m_stockDate->setDate(book.stockDate);
    m_listPrice->setText(book.listPrice);
    m_costPrice->setText(book.costPrice);
    SetRemark(book.remark);
    m_copies->setText(book.copies);
}

void BookForm::ClearDetails() {
    for (QLineEdit* field : {m_title, m_pinyin, m_author, m_publisher, m_copies, m_listPrice, m_costPrice})
        field->clear();
    SetRemark(QString());
    // The index is set to -1 and then the edit text cleared, so the editable box shows nothing.
    m_type->setCurrentIndex(-1);
    m_type->clearEditText();
}

void BookForm::Clear() {
    m_barcode->clear();
    m_bookCode->clear();
    ClearDetails();
}

void BookForm::SetStockDate(const QDate& date) {
    m_stockDate->setDate(date);
}

void BookForm::SetRemark(const QString& remark) {
    if (m_remarkText)
        m_remarkText->setPlainText(remark);
    else
        m_remarkLine->setText(remark);
}

void BookForm::SetTypeNames(const QStringList& names) {
    // addItems appends, so names already in the box remain.
    m_type->addItems(names);
    m_type->setCurrentIndex(-1);
    m_type->clearEditText();
}

} // namespace vx::catalogue

#pragma once
// The fields of a book record as the windows that enter books show them:
// the book window of the main program (图书管理) and fast entry
// (图书快速入库). One builder, so both windows name, order and label the
// fields alike and read them into the same BookFields.

#include "catalogue/catalogue.h"

#include <QStringList>

class QComboBox;
class QDateEdit;
class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace vx::catalogue {

class BookForm {
public:
    enum class Look {
        // 图书管理: the fields go into a grid (AddTo); the remark is two
        // lines high; counts take digits, prices a decimal number; typed
        // pinyin is upper-cased and the title fills in its initials.
        Record,
        // 图书快速入库: the fields stand at fixed positions in a dialog of
        // fixed size, the remark is one line, every box takes any text.
        FastEntry,
    };

    // Makes the twelve fields as children of `parent`, in the order
    // 条形码, 图书编号, 入库日期, 名称, 拼音, 分类, 作者, 数量, 出版社,
    // 定价, 进货价, 备注; the date box shows today.
    BookForm(QWidget* parent, Look look);

    // Record look: each field with its label in `grid`, three to a row, the
    // remark alone on the fifth row across the three pairs.
    void AddTo(QGridLayout* grid) const;

    // Fast entry's placement of a box: named `name`, at (x, y) with `width`,
    // with the label `label` to its left. The form places its own fields
    // so; the window places its further boxes alike.
    static void Place(QWidget* field, const QString& name, const QString& label, int x, int y, int width);

    BookFields Fields() const;
    // Shows every field of `book` but the barcode and the book number (the
    // window fills those, each its own way); an invalid date leaves the
    // date box as it is.
    void ShowDetails(const BookFields& book);
    // Empties every field but the barcode, the book number and the date.
    void ClearDetails();
    // ClearDetails and the barcode and the book number.
    void Clear();

    void SetRemark(const QString& remark);
    // The date the date box offers (it starts with the workstation's date;
    // a window on a database gives its connection's).
    void SetStockDate(const QDate& date);
    // The book types offered by the type box; none of them is chosen.
    void SetTypeNames(const QStringList& names);

    QLineEdit* barcode() const { return m_barcode; }
    QLineEdit* bookCode() const { return m_bookCode; }
    QLineEdit* title() const { return m_title; }
    QComboBox* type() const { return m_type; }
    QLineEdit* copies() const { return m_copies; }

private:
    QWidget* remarkBox() const;

    Look m_look;
    QLineEdit* m_barcode = nullptr;
    QLineEdit* m_bookCode = nullptr;
    QDateEdit* m_stockDate = nullptr;
    QLineEdit* m_title = nullptr;
    QLineEdit* m_pinyin = nullptr;
    QComboBox* m_type = nullptr;
    QLineEdit* m_author = nullptr;
    QLineEdit* m_copies = nullptr;
    QLineEdit* m_publisher = nullptr;
    QLineEdit* m_listPrice = nullptr;
    QLineEdit* m_costPrice = nullptr;
    // One of the two, by the look.
    QPlainTextEdit* m_remarkText = nullptr;
    QLineEdit* m_remarkLine = nullptr;
};

} // namespace vx::catalogue

#pragma once
// A small catalogue for the fast entry tests: a numbered book, a barcode
// held by two unnumbered records, and helpers that work the window as the
// operator does.

#include "store/db.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

namespace entrytest {

inline const QString kNumbered = QStringLiteral("9787000000001");   // 图书编号 A0001
inline const QString kUnnumbered = QStringLiteral("9787000000002"); // two records, no 图书编号
inline const QString kNew = QStringLiteral("9787000000099");        // not in the catalogue

class Fixture {
public:
    Fixture() {
        if (!db.isValid() || !connection.Connect(db.path(), db.password()))
            return;
        valid = true;
        const QString book =
            QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,定价,进货价,"
                           "备注,拥有数量) values(?,?,?,?,?,?,?,?,?,?,?,?)");
        const QDate stocked(2012, 5, 6);
        auto run = [&](const QVariantList& values) {
            if (connection.Execute(book, values) != 1)
                valid = false;
        };
        valid = vxtest::SeedInOneTransaction(connection, [&] {
            run({kNumbered, QStringLiteral("A0001"), QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                 QStringLiteral("小说"), QStringLiteral("曹雪芹"), QStringLiteral("人民文学"), stocked, 35.5, 20.0,
                 QString(), 2});
            run({kUnnumbered, QString(), QStringLiteral("西游记上"), QStringLiteral("XYJS"), QStringLiteral("小说"),
                 QStringLiteral("吴承恩"), QString(), stocked, 20.0, 12.0, QString(), 1});
            run({kUnnumbered, QString(), QStringLiteral("西游记下"), QStringLiteral("XYJX"), QStringLiteral("小说"),
                 QStringLiteral("吴承恩"), QString(), stocked, 30.0, 18.0, QString(), 1});
            return valid;
        });
    }

    // 图书编号 of every record with `barcode`, in the order they were entered.
    QStringList Codes(const QString& barcode) {
        DbRecordset rows;
        rows.Bind(&connection);
        QStringList codes;
        if (!rows.OpenSql(QStringLiteral("select 图书编号 from 图书表 where 条形码=? order by 自动编号"), {barcode}))
            return {QStringLiteral("<failed>")};
        for (int i = 0; i < rows.RecordCount(); ++i) {
            QString code;
            rows.ReadText(QStringLiteral("图书编号"), code);
            codes.append(code);
            rows.MoveNext();
        }
        return codes;
    }
    QString Remark(const QString& barcode, const QString& code) {
        DbRecordset rows;
        rows.Bind(&connection);
        QString remark = QStringLiteral("<none>");
        if (rows.OpenSql(QStringLiteral("select 备注 from 图书表 where 条形码=? and 图书编号=?"), {barcode, code}) &&
            rows.RecordCount() == 1)
            rows.ReadText(QStringLiteral("备注"), remark);
        return remark;
    }

    vxtest::TestDatabase db;
    DbConnection connection;
    bool valid = false;
};

template <class T> T* Find(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qFatal("no control %s", qPrintable(name));
    return widget;
}

inline QLineEdit* Edit(QWidget* window, const QString& name) {
    return Find<QLineEdit>(window, name);
}

inline void Type(QWidget* window, const QString& name, const QString& text) {
    QLineEdit* field = Edit(window, name);
    field->setFocus();
    field->clear();
    // Chinese comes from an input method as committed text, not as keys.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 128;
    if (ascii)
        QTest::keyClicks(field, text);
    else
        field->insert(text);
}

// Fills the three numbering fields and clicks 开始.
inline void StartNumbering(QWidget* window, const QString& prefix, const QString& suffix, const QString& length) {
    Type(window, QStringLiteral("编号前缀"), prefix);
    Type(window, QStringLiteral("编号后缀"), suffix);
    Type(window, QStringLiteral("后缀长度"), length);
    QTest::mouseClick(Find<QCheckBox>(window, QStringLiteral("选择框1")), Qt::LeftButton);
}

// Scans a barcode into 条码定位 and presses Enter.
inline void Position(QWidget* window, const QString& barcode) {
    QLineEdit* lookup = Edit(window, QStringLiteral("条码定位"));
    lookup->setFocus();
    QTest::keyClicks(lookup, barcode);
    QTest::keyClick(lookup, Qt::Key_Return);
}

} // namespace entrytest

#pragma once
// A small library for the record window tests: types, books, members in
// both states and rentals in a real encrypted database, and the three lists
// of the main window as table views whose rows read as the lists show them.

#include "common/conversions.h"
#include "records/recordwindows.h"
#include "store/db.h"
#include "testsupport.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <memory>

namespace recordtest {

// Books (自动编号 in insert order).
inline const QString kRedBarcode = QStringLiteral("9787020002207");  // 1: 红楼梦, 3 copies, 2 out
inline const QString kWestBarcode = QStringLiteral("9787020008735"); // 2: 西游记, rented under another title
// Members.
inline const QString kZhang = QStringLiteral("0000000000123"); // 1: 正常, balance 100, no loans
inline const QString kLi = QStringLiteral("0000000000456");    // 2: 正常, balance 80, books out
inline const QString kWang = QStringLiteral("0000000000789");  // 3: 挂失, balance 50
inline const QString kZhao = QStringLiteral("1000000000123");  // 4: 正常, balance 20.125, no loans

inline qint64 Exec(DbConnection& c, const QString& sql, const QVariantList& params = {}) {
    return c.Execute(sql, params);
}

class Fixture {
public:
    Fixture() {
        if (!db.isValid() || !connection.Connect(db.path(), db.password()))
            return;
        valid = vxtest::SeedInOneTransaction(connection, [this] { return Seed(); });
        bookTypes = {QStringLiteral("小说"), QStringLiteral("文集")};
        memberTypes = {QStringLiteral("普通会员"), QStringLiteral("VIP会员")};
        MakeList(bookView, "图书列表框");
        MakeList(memberView, "会员列表框");
        MakeList(rentalView, "租借列表框");
        Reload();
        vx::records::RecordSources sources;
        sources.connection = &connection;
        sources.bookTypeNames = &bookTypes;
        sources.memberTypeNames = &memberTypes;
        sources.bookList = &bookView;
        sources.memberList = &memberView;
        sources.rentalList = &rentalView;
        windows = std::make_unique<vx::records::RecordWindows>(&host, sources);
    }

    // The lists as a fill would show the tables now.
    void Reload() {
        Fill(bookView, QStringLiteral("select * from 图书表 order by 自动编号"));
        Fill(memberView, QStringLiteral("select * from 会员表 order by 自动编号"));
        Fill(rentalView, QStringLiteral("select * from 租借表 order by 自动编号"));
    }

    // Makes row `row` of a list current and selected, as a click does.
    static void Choose(QTableView& view, int row) {
        view.selectionModel()->setCurrentIndex(view.model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // A current row that is not selected does not count as chosen.
    static void Unchoose(QTableView& view) { view.selectionModel()->clearSelection(); }

    static QStringList RowTexts(const QTableView& view, int row) {
        QStringList texts;
        for (int c = 0; c < view.model()->columnCount(); ++c)
            texts.append(view.model()->index(row, c).data().toString());
        return texts;
    }

    // One field of one row as the data layer reads it.
    QString Value(const QString& table, qint64 id, const QString& field) {
        DbRecordset rows;
        rows.Bind(&connection);
        QString text = QStringLiteral("<none>");
        if (rows.OpenSql(QStringLiteral("select * from %1 where 自动编号=?").arg(table), {id}) &&
            rows.RecordCount() == 1)
            rows.ReadText(field, text);
        return text;
    }
    double Balance(qint64 id) {
        DbRecordset rows;
        rows.Bind(&connection);
        double balance = -1e9;
        if (rows.OpenSql(QStringLiteral("select 帐户金额 from 会员表 where 自动编号=?"), {id}) &&
            rows.RecordCount() == 1)
            rows.ReadReal(QStringLiteral("帐户金额"), balance);
        return balance;
    }
    int Count(const QString& sql, const QVariantList& params = {}) {
        DbRecordset rows;
        rows.Bind(&connection);
        qint64 n = -1;
        if (rows.OpenSql(sql, params))
            rows.ReadInt(QStringLiteral("n"), n);
        return static_cast<int>(n);
    }

    vxtest::TestDatabase db{true};
    DbConnection connection;
    bool valid = false;
    QStringList bookTypes;
    QStringList memberTypes;
    QWidget host; // stands for the main window
    QTableView bookView;
    QTableView memberView;
    QTableView rentalView;
    std::unique_ptr<vx::records::RecordWindows> windows;

private:
    bool Seed() {
        const QString book = QStringLiteral(
            "insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,定价,进货价,备注,拥有数量,"
            "是否借出,被借次数) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        const QString member = QStringLiteral(
            "insert into 会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,性别,联系电话,联系地址,帐户金额,会员状态) "
            "values(?,?,?,?,?,?,?,?,?,?)");
        const QString rental =
            QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,"
                           "合计租金,是否归还) values(?,?,?,?,?,?,?,?,?,?)");
        const QList<std::pair<QString, QVariantList>> rows = {
            {book,
             {kRedBarcode, "A0001", "红楼梦", "HLM", "小说", "曹雪芹", "人民文学", QDate(2013, 2, 25), 59.7, 41.5,
              "精装", 3, 2, 9}},
            {book,
             {kWestBarcode, "A0002", "西游记", "XYJ", "小说", "吴承恩", "中华书局", QDate(2014, 5, 6), 30.0, 20.0, "",
              1, 0, 4}},
            {member,
             {kZhang, "张三", "ZS", QDate(2012, 3, 1), "普通会员", "男", "13800000001", "北京路1号", 100.0, "正常"}},
            {member, {kLi, "李四", "LS", QDate(2012, 4, 1), "VIP会员", "女", "13800000002", "上海路2号", 80.0, "正常"}},
            {member,
             {kWang, "王五", "WW", QDate(2012, 5, 1), "普通会员", "男", "13800000003", "广州路3号", 50.0, "挂失"}},
            {member,
             {kZhao, "赵六", "ZL", QDate(2012, 6, 1), "VIP会员", "女", "13800000004", "深圳路4号", 20.125, "正常"}},
            // Two copies of 红楼梦 out with 李四, one returned by 张三;
            // 西游记's barcode out under another title.
            {rental, {kLi, "李四", kRedBarcode, "A0001", "红楼梦", 53.73, "2024-3-1", 0.5, 0.0, "否"}},
            {rental, {kLi, "李四", kRedBarcode, "A0001", "红楼梦", 53.73, "2024-3-2", 0.5, 12.345, "否"}},
            {rental, {kZhang, "张三", kRedBarcode, "A0001", "红楼梦", 53.73, "2024-2-1", 0.4, 2.0, "是"}},
            {rental, {kLi, "李四", kWestBarcode, "A0002", "西游记（绘本）", 27.0, "2024-3-3", 0.5, 0.0, "否"}},
        };
        for (const auto& [sql, values] : rows) {
            if (connection.Execute(sql, values) != 1)
                return false;
        }
        return true;
    }

    void MakeList(QTableView& view, const char* name) {
        view.setObjectName(QString::fromUtf8(name));
        view.setModel(new QStandardItemModel(&view));
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.setSelectionMode(QAbstractItemView::SingleSelection);
    }

    void Fill(QTableView& view, const QString& sql) {
        auto* model = static_cast<QStandardItemModel*>(view.model());
        model->clear();
        DbRecordset rows;
        rows.Bind(&connection);
        if (!rows.OpenSql(sql))
            return;
        model->setColumnCount(rows.FieldCount());
        for (int i = 0; i < rows.RecordCount(); ++i, rows.MoveNext()) {
            QList<QStandardItem*> items;
            for (int c = 0; c < rows.FieldCount(); ++c) {
                QString text;
                rows.ReadText(c, text);
                items.append(new QStandardItem(text));
            }
            model->appendRow(items);
        }
    }
};

template <typename T> T* Find(QWidget* parent, const QString& name) {
    T* widget = parent ? parent->findChild<T*>(name) : nullptr;
    if (!widget)
        qWarning("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return widget;
}

inline QLineEdit* Edit(QWidget* parent, const QString& name) {
    return Find<QLineEdit>(parent, name);
}

// Shows a window and waits until it has the focus, so that focus changes
// reach its fields for real.
inline bool ShowActive(QWidget* window) {
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window);
}

// Types `text` into a field after clearing it, as an operator does; with
// `pauseMs` each key comes that long after the one before (a person, not a
// scanner: what an amount field takes).
inline void Type(QLineEdit* edit, const QString& text, int pauseMs = 0) {
    edit->setFocus(Qt::MouseFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
        if (c.unicode() < 128)
            QTest::keyClick(edit, static_cast<char>(c.unicode()));
        else // an input method hands over the character itself
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace recordtest

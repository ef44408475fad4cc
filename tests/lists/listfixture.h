#pragma once
// Small fixtures for the list tests: a few books, members and rentals in a
// real encrypted database, and a main window shaped as the lists expect it.

#include "shell/appstate.h"
#include "store/db.h"
#include "testsupport.h"

#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

namespace listtest {

inline bool Run(DbConnection& c, const char* sql, const QVariantList& params = {}) {
    return c.Execute(QString::fromUtf8(sql), params) >= 0;
}

// Books (自动编号 1..5): barcode, book number, title, author, copies, out,
// loans. Ordered by loans ascending the ids read 4, 3, 2, 1, 5.
inline bool AddBooks(DbConnection& c) {
    const char* sql = "insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,定价,进货价,"
                      "备注,拥有数量,是否借出,被借次数) values(?,?,?,?,?,?,?,?,?,?,?,?,?,?)";
    const QList<QVariantList> rows = {
        {"0000000000001", "B001", "红楼梦", "HLM", "小说", "曹雪芹", "人民文学", "2013-02-25 00:00:00", 25.5, 20.0, "",
         3, 2, 5},
        {"0000000000002", "B002", "张爱玲文集", "ZALWJ", "文集", "张爱玲", "花城", "2013-02-26 14:07:09", 30.0, 22.5,
         "套系图书", 1, 0, 3},
        {"0000000000123", "B003", "O'Brien's Tales", "O'BRIEN'S TALES", "小说", "O'Brien", "Penguin",
         "2014-01-01 00:00:00", 12.345, 10.0, "", 2, 1, 1},
        {"1000000000004", "B004", "张家界", "ZJJ", "地理", "李张", "测绘", "2015-05-05 00:00:00", 8.0, 6.0, "", 1, 0,
         0},
        {"0000000000005", "B10%", "100%纯净", "100%CJ", "杂志", "张三", "三联", "2016-06-06 00:00:00", 5.0, 4.0, "", 1,
         1, 7},
    };
    return vxtest::SeedInOneTransaction(c, [&] {
        for (const QVariantList& row : rows) {
            if (!Run(c, sql, row))
                return false;
        }
        return true;
    });
}

// Members (1..3); by balance ascending: 3, 1, 2.
inline bool AddMembers(DbConnection& c) {
    const char* sql = "insert into 会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,性别,联系电话,联系地址,帐户金额)"
                      " values(?,?,?,?,?,?,?,?,?)";
    const QList<QVariantList> rows = {
        {"0000000000001", "张三", "ZS", "2013-02-25 00:00:00", "普通会员", "男", "13800000001", "北京", 12.345},
        {"0000000000002", "李四", "LS", "2013-03-01 00:00:00", "VIP会员", "女", "13800000002", "上海", 50.0},
        {"0000000000003", "O'Neil", "O'NEIL", "2013-04-01 00:00:00", "普通会员", "男", "010-5550003", "广州", 0.0},
    };
    return vxtest::SeedInOneTransaction(c, [&] {
        for (const QVariantList& row : rows) {
            if (!Run(c, sql, row))
                return false;
        }
        return true;
    });
}

// Rentals (1..3); by rent ascending: 2, 3, 1. Rental 1 is returned.
inline bool AddRentals(DbConnection& c) {
    const char* sql = "insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,合计租金,"
                      "是否归还) values(?,?,?,?,?,?,?,?,?,?)";
    const QList<QVariantList> rows = {
        {"0000000000001", "张三", "0000000000001", "B001", "红楼梦", 30.0, "2013-2-25", 0.5, 12.345, "是"},
        {"0000000000001", "张三", "0000000000002", "B002", "张爱玲文集", 20.005, "2013-3-1", 0.125, 0.0, "否"},
        {"0000000000002", "李四", "0000000000123", "B003", "O'Brien's Tales", 10.0, "2013-3-2", 0.3, 1.5, "否"},
    };
    return vxtest::SeedInOneTransaction(c, [&] {
        for (const QVariantList& row : rows) {
            if (!Run(c, sql, row))
                return false;
        }
        return true;
    });
}

// `count` books whose barcode is their number, all loaned count − number
// times (so the list order by loans is descending by number).
inline bool AddManyBooks(DbConnection& c, int count) {
    if (!c.BeginTrans())
        return false;
    for (int i = 1; i <= count; ++i) {
        if (!Run(c, "insert into 图书表(条形码,图书名称,拥有数量,被借次数) values(?,?,1,?)",
                 {QString::number(i).rightJustified(13, QLatin1Char('0')), QStringLiteral("书%1").arg(i), count - i}))
            return false;
    }
    return c.CommitTrans();
}

// A main window with what the lists expect of it: the tab control with four
// pages, the hidden busy panel and the menu "数据操作".
class Window : public QMainWindow {
public:
    Window() {
        tabs = new QTabWidget(this);
        tabs->setObjectName(QStringLiteral("高级选择夹1"));
        for (int i = 0; i < 4; ++i) {
            auto* page = new QWidget(tabs);
            auto* layout = new QVBoxLayout(page);
            layout->setContentsMargins(0, 0, 0, 0);
            tabs->addTab(page, QStringLiteral("1"));
        }
        tabs->setCurrentIndex(1);
        setCentralWidget(tabs);
        busy = new QWidget(this);
        busy->setObjectName(QStringLiteral("更新资料"));
        busy->resize(272, 104);
        busy->hide();
        menu = menuBar()->addMenu(QStringLiteral("数据操作"));
        menu->setObjectName(QStringLiteral("数据操作"));
        exportAction = menu->addAction(QStringLiteral("导出到EXCEL"));
        editAction = menu->addAction(QStringLiteral("修改当前记录"));
        deleteAction = menu->addAction(QStringLiteral("删除当前记录"));
        resize(900, 600);
    }
    QTabWidget* tabs;
    QWidget* busy;
    QMenu* menu;
    QAction* exportAction;
    QAction* editAction;
    QAction* deleteAction;
};

} // namespace listtest

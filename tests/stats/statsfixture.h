#pragma once
// Books for the statistics tests: rows of (类型, 拥有数量, 是否借出, 被借次数)
// written into a real encrypted database. A null QVariant leaves the field
// empty (NULL).

#include "store/db.h"
#include "testsupport.h"

#include <QList>
#include <QVariant>

namespace statstest {

struct BookRow {
    QVariant type;
    QVariant owned;
    QVariant onLoan;
    QVariant timesLent;
};
using BookRows = QList<BookRow>;

inline bool AddBooks(DbConnection& connection, const BookRows& rows) {
    return vxtest::SeedInOneTransaction(connection, [&] {
        int number = 0;
        for (const BookRow& row : rows) {
            ++number;
            const QString barcode = QStringLiteral("%1").arg(number, 13, 10, QLatin1Char('0'));
            if (connection.Execute(
                    QStringLiteral("insert into 图书表(条形码,图书名称,类型,拥有数量,是否借出,被借次数) "
                                   "values(?,?,?,?,?,?)"),
                    {barcode, QStringLiteral("书%1").arg(number), row.type, row.owned, row.onLoan, row.timesLent}) != 1)
                return false;
        }
        return true;
    });
}

// A small library worked out by hand:
//   小说: two records, 3 + 2 copies, 1 + 0 out, lent 5 + 4 = 9 times
//   漫画: one record, 1 copy, 1 out, never lent
//   科技: two records, 4 + 1 copies, none out, never lent
//   期刊: one record, 2 copies, 3 marked out, lent 7 times
// Copies owned 13, on loan 5, in stock 8.
inline BookRows HandFixture() {
    return {
        {QStringLiteral("小说"), 3, 1, 5}, {QStringLiteral("漫画"), 1, 1, 0}, {QStringLiteral("科技"), 4, 0, 0},
        {QStringLiteral("小说"), 2, 0, 4}, {QStringLiteral("期刊"), 2, 3, 7}, {QStringLiteral("科技"), 1, 0, 0},
    };
}

} // namespace statstest

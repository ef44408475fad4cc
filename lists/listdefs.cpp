/*
 * Describes the three lists through static tables and switches keyed by ListKind: tab pages, table
 * names, ranking fields, columns and search criteria. Headers, widths and alignments all come from
 * one column table, so they share its order. The query builders assemble SQL only from these fixed
 * names and bind user values as parameters. The row-limit functions turn a typed limit into a stop
 * test and a row count.
 */
#include "lists/listdefs.h"

#include "common/conversions.h"

#include <cmath>
#include <limits>

namespace vx::lists {

namespace {
// Tolerance for comparing a fractional limit with a row count; a limit of 2.00000005 stops at row
// 2, not 3.
constexpr double kLimitTolerance = 1e-7;
}

// Page 1 holds no list, so the numbering skips it; KindOfPage is the inverse and refuses 1.
int PageOf(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return 0;
    case ListKind::Members:
        return 2;
    case ListKind::Rentals:
        return 3;
    }
    // Reached only for a value outside the enum; the same holds for the fallbacks below.
    return 0;
}

bool KindOfPage(int page, ListKind& kind) {
    switch (page) {
    case 0:
        kind = ListKind::Books;
        return true;
    case 2:
        kind = ListKind::Members;
        return true;
    case 3:
        kind = ListKind::Rentals;
        return true;
    default:
        return false;
    }
}

QString TableName(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return QStringLiteral("图书表");
    case ListKind::Members:
        return QStringLiteral("会员表");
    case ListKind::Rentals:
        return QStringLiteral("租借表");
    }
    return {};
}

// The field each list's searches and sort buttons order by.
QString RankField(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return QStringLiteral("被借次数");
    case ListKind::Members:
        return QStringLiteral("帐户金额");
    case ListKind::Rentals:
        return QStringLiteral("合计租金");
    }
    return {};
}

namespace {

// One-letter aliases keep each column entry short enough for three per line.
constexpr CellForm D = CellForm::Display;
constexpr CellForm R = CellForm::Rounded;
constexpr ColumnFit S = ColumnFit::Short;
constexpr ColumnFit F = ColumnFit::Figure;
constexpr ColumnFit T = ColumnFit::Text;

// The first text is the table field and the second the header, which may differ, as with 自动编号
// shown as 编号.
constexpr ListColumn kBookColumns[] = {
    {"自动编号", "编号", 50, D, S},      {"条形码", "条形码", 80, D, S},      {"图书编号", "图书编号", 80, D, S},
    {"图书名称", "图书名称", 150, D, T}, {"书名拼音", "书名拼音", 130, D, T}, {"类型", "类型", 60, D, S},
    {"作者", "作者", 60, D, T},          {"出版社", "出版社", 60, D, T},      {"入库日期", "入库日期", 100, D, S},
    {"定价", "定价", 50, D, F},          {"进货价", "进货价", 50, D, F},      {"备注", "备注", 100, D, T},
    {"拥有数量", "拥有数量", 50, D, F},  {"是否借出", "是否借出", 50, D, F},  {"被借次数", "被借次数", 50, D, F},
};

// The balance is shown as read, without rounding.
constexpr ListColumn kMemberColumns[] = {
    {"自动编号", "编号", 50, D, S},      {"会员编号", "会员编号", 80, D, S},  {"会员姓名", "会员姓名", 80, D, S},
    {"姓名拼音", "姓名拼音", 150, D, S}, {"登记日期", "登记日期", 130, D, S}, {"会员类型", "会员类型", 110, D, S},
    {"性别", "性别", 60, D, S},          {"联系电话", "联系电话", 50, D, S},  {"联系地址", "联系地址", 50, D, T},
    {"帐户金额", "账户金额", 60, D, F},  {"会员状态", "会员状态", 100, D, S},
};

// The money columns are rounded to 2 decimals; the title's header is
// "书籍名称".
constexpr ListColumn kRentalColumns[] = {
    {"自动编号", "编号", 50, D, S},      {"会员编号", "会员编号", 80, D, S},  {"会员姓名", "会员姓名", 80, D, S},
    {"条形码", "条形码", 100, D, S},     {"图书编号", "图书编号", 80, D, S},  {"图书名称", "书籍名称", 130, D, T},
    {"本书押金", "本书押金", 50, R, F},  {"借书日期", "借书日期", 150, D, S}, {"日租金", "日租金", 60, R, F},
    {"合计租金", "合计租金", 100, R, F}, {"是否归还", "是否归还", 50, D, S},
};

} // namespace

// A span over a static array, so it stays valid for the program's life; an unknown kind gives an
// empty span.
std::span<const ListColumn> Columns(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return kBookColumns;
    case ListKind::Members:
        return kMemberColumns;
    case ListKind::Rentals:
        return kRentalColumns;
    }
    return {};
}

QStringList Headers(ListKind kind) {
    QStringList headers;
    for (const ListColumn& column : Columns(kind))
        headers.append(column.headerText());
    return headers;
}

QList<int> ColumnWidths(ListKind kind) {
    QList<int> widths;
    for (const ListColumn& column : Columns(kind))
        widths.append(column.width);
    return widths;
}

QList<Qt::Alignment> Alignments(ListKind kind) {
    QList<Qt::Alignment> alignments;
    for (const ListColumn& column : Columns(kind))
        alignments.append(Qt::AlignVCenter | (column.fit == ColumnFit::Figure ? Qt::AlignRight : Qt::AlignLeft));
    return alignments;
}

// Each criterion is also a column name for BuildSearchQuery, except 未还图书 for rentals, which
// selects open rentals.
QStringList Criteria(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return {QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"),
                QStringLiteral("作者")};
    case ListKind::Members:
        return {QStringLiteral("会员编号"), QStringLiteral("会员姓名"), QStringLiteral("联系电话"),
                QStringLiteral("会员类型")};
    case ListKind::Rentals:
        return {QStringLiteral("会员编号"), QStringLiteral("会员姓名"), QStringLiteral("条形码"),
                QStringLiteral("图书编号"), QStringLiteral("图书名称"), QStringLiteral("未还图书")};
    }
    return {};
}

ListQuery TableQuery(ListKind kind) {
    ListQuery q;
    q.table = TableName(kind);
    return q;
}

// The criterion must be one of Criteria(kind). That check is what allows it to be spliced into the
// SQL as a column name while the value is bound. Results are ordered by the ranking field in
// ascending order.
bool BuildSearchQuery(ListKind kind, const QString& criterion, const QString& value, bool partial, ListQuery& out) {
    if (!Criteria(kind).contains(criterion))
        return false;
    const QString order = QStringLiteral(" order by ") + RankField(kind) + QStringLiteral(" asc");
    const QString head = QStringLiteral("select * from ") + TableName(kind) + QStringLiteral(" where ");
    ListQuery q;
    if (kind == ListKind::Rentals && criterion == QStringLiteral("未还图书")) {
        // Open rentals: a fixed condition, nothing typed by the user.
        q.sql = head + (partial ? QStringLiteral("是否归还 like '%否%'") : QStringLiteral("是否归还='否'")) + order;
        out = q;
        return true;
    }
    if (partial) {
        q.sql = head + criterion + QStringLiteral(" like ?") + order;
        // A partial match wraps the value in %; for example, 三 becomes %三%.
        q.params << QString(QStringLiteral("%") + value + QStringLiteral("%"));
    } else {
        // The fixed texts write some conditions with a space before "=".
        static const QStringList kTight = {QStringLiteral("作者"), QStringLiteral("会员类型")};
        // The tight form writes "=?" for 作者, 会员类型 and the rentals' 图书编号 and 图书名称, and " =?" for
        // the rest; both bind the same value.
        const bool tight = kTight.contains(criterion) ||
                           (kind == ListKind::Rentals &&
                            (criterion == QStringLiteral("图书编号") || criterion == QStringLiteral("图书名称")));
        q.sql = head + criterion + (tight ? QStringLiteral("=?") : QStringLiteral(" =?")) + order;
        q.params << value;
    }
    out = q;
    return true;
}

// Setting table and sortField alongside sql makes isWholeSort true for this query.
ListQuery SortQuery(ListKind kind, bool descending) {
    ListQuery q;
    q.table = TableName(kind);
    q.sortField = RankField(kind);
    q.descending = descending;
    q.sql = QStringLiteral("select * from ") + TableName(kind) + QStringLiteral(" order by ") + RankField(kind) +
            (descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    return q;
}

// NaN counts as 0, so the first row already reaches it. For limit 2.5, row 2 gives -0.5 and is not
// reached; row 3 gives 0.5 and is.
bool RowLimitReached(qint64 rowsShown, double limit) {
    if (std::isnan(limit))
        limit = 0;
    return static_cast<double>(rowsShown) - limit >= -kLimitTolerance;
}

// For limit 3.0, ceil(3.0 − 1e-7) is 3 and row 2 has not reached the limit, so 3 is returned.
// Limit 0.4 or NaN gives 1.
qint64 RowCap(double limit) {
    if (std::isnan(limit) || limit < 1)
        return 1;
    const double cap = std::ceil(limit - kLimitTolerance);
    // Far beyond any table: no limit in practice.
    if (cap >= 9e15)
        return std::numeric_limits<qint64>::max();
    qint64 rows = std::max<qint64>(1, static_cast<qint64>(cap));
    // ceil() of a value just above a whole number is that number plus one;
    // step back while the rule already stops at the row before.
    while (rows > 1 && RowLimitReached(rows - 1, limit))
        --rows;
    return rows;
}

double ReadRowLimit(const QString& text) {
    return vx::ReadNumber(text);
}

} // namespace vx::lists

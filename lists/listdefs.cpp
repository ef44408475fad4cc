#include "lists/listdefs.h"

#include "common/conversions.h"

#include <cmath>
#include <limits>

namespace vx::lists {

namespace {
constexpr double kLimitTolerance = 1e-7;
}

int PageOf(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return 0;
    case ListKind::Members:
        return 2;
    case ListKind::Rentals:
        return 3;
    }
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

QStringList Headers(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return {QStringLiteral("编号"),     QStringLiteral("条形码"),   QStringLiteral("图书编号"),
                QStringLiteral("图书名称"), QStringLiteral("书名拼音"), QStringLiteral("类型"),
                QStringLiteral("作者"),     QStringLiteral("出版社"),   QStringLiteral("入库日期"),
                QStringLiteral("定价"),     QStringLiteral("进货价"),   QStringLiteral("备注"),
                QStringLiteral("拥有数量"), QStringLiteral("是否借出"), QStringLiteral("被借次数")};
    case ListKind::Members:
        return {QStringLiteral("编号"),     QStringLiteral("会员编号"), QStringLiteral("会员姓名"),
                QStringLiteral("姓名拼音"), QStringLiteral("登记日期"), QStringLiteral("会员类型"),
                QStringLiteral("性别"),     QStringLiteral("联系电话"), QStringLiteral("联系地址"),
                QStringLiteral("账户金额"), QStringLiteral("会员状态")};
    case ListKind::Rentals:
        return {QStringLiteral("编号"),     QStringLiteral("会员编号"), QStringLiteral("会员姓名"),
                QStringLiteral("条形码"),   QStringLiteral("图书编号"), QStringLiteral("书籍名称"),
                QStringLiteral("本书押金"), QStringLiteral("借书日期"), QStringLiteral("日租金"),
                QStringLiteral("合计租金"), QStringLiteral("是否归还")};
    }
    return {};
}

QList<int> ColumnWidths(ListKind kind) {
    switch (kind) {
    case ListKind::Books:
        return {50, 80, 80, 150, 130, 60, 60, 60, 100, 50, 50, 100, 50, 50, 50};
    case ListKind::Members:
        return {50, 80, 80, 150, 130, 110, 60, 50, 50, 60, 100};
    case ListKind::Rentals:
        return {50, 80, 80, 100, 80, 130, 50, 150, 60, 100, 50};
    }
    return {};
}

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
        q.params << QString(QStringLiteral("%") + value + QStringLiteral("%"));
    } else {
        // The fixed texts write some conditions with a space before "=".
        static const QStringList kTight = {QStringLiteral("作者"), QStringLiteral("会员类型")};
        const bool tight = kTight.contains(criterion) ||
                           (kind == ListKind::Rentals &&
                            (criterion == QStringLiteral("图书编号") || criterion == QStringLiteral("图书名称")));
        q.sql = head + criterion + (tight ? QStringLiteral("=?") : QStringLiteral(" =?")) + order;
        q.params << value;
    }
    out = q;
    return true;
}

ListQuery SortQuery(ListKind kind, bool descending) {
    ListQuery q;
    q.sql = QStringLiteral("select * from ") + TableName(kind) + QStringLiteral(" order by ") + RankField(kind) +
            (descending ? QStringLiteral(" desc") : QStringLiteral(" asc"));
    return q;
}

bool RowLimitReached(qint64 rowsShown, double limit) {
    if (std::isnan(limit))
        limit = 0;
    return static_cast<double>(rowsShown) - limit >= -kLimitTolerance;
}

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

#include "store/check.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/backend.h"
#include "store/db.h"

#include <cfloat>

namespace vx::store {
namespace {

using Kind = CheckFinding::Kind;

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The open rentals per book, matched as the desk matches them; a book row
// whose 是否借出 differs. `shared`: another book row has the same matching
// fields.
const QString kBookDrift =
    QStringLiteral("select b.自动编号, b.条形码, b.图书编号, coalesce(b.是否借出, 0), coalesce(r.n, 0), "
                   "(select count(*) from 图书表 d where d.条形码 = b.条形码 and d.图书编号 = b.图书编号 "
                   "and d.图书名称 = b.图书名称) "
                   "from 图书表 b left join (select 条形码, 图书编号, 图书名称, count(*) as n from 租借表 "
                   "where 是否归还 = '否' group by 条形码, 图书编号, 图书名称) r "
                   "on r.条形码 = b.条形码 and r.图书编号 = b.图书编号 and r.图书名称 = b.图书名称 "
                   "where coalesce(b.是否借出, 0) <> coalesce(r.n, 0) order by b.自动编号");

const QString kMemberDrift =
    QStringLiteral("select m.自动编号, m.会员编号, coalesce(m.借书本数, 0), coalesce(r.n, 0), "
                   "(select count(*) from 会员表 d where d.会员编号 = m.会员编号) "
                   "from 会员表 m left join (select 会员编号, count(*) as n from 租借表 where 是否归还 = '否' "
                   "group by 会员编号) r on r.会员编号 = m.会员编号 "
                   "where coalesce(m.借书本数, 0) <> coalesce(r.n, 0) order by m.自动编号");

const QString kRentalsWithoutBook = QStringLiteral(
    "select r.自动编号, r.会员编号, r.条形码, r.图书编号 from 租借表 r where r.是否归还 = '否' and not exists "
    "(select 1 from 图书表 b where b.条形码 = r.条形码 and b.图书编号 = r.图书编号 and b.图书名称 = r.图书名称) "
    "order by r.自动编号");

const QString kRentalsWithoutMember = QStringLiteral(
    "select r.自动编号, r.会员编号, r.条形码, r.图书编号 from 租借表 r where r.是否归还 = '否' and not exists "
    "(select 1 from 会员表 m where m.会员编号 = r.会员编号) order by r.自动编号");

// Below zero (a tolerance for the last bit of a sum), or above the largest
// finite value: an infinity.
const QString kBadBalances = QStringLiteral(
    "select 自动编号, 会员编号, 帐户金额 from 会员表 where 帐户金额 < ? or 帐户金额 > ? order by 自动编号");

const QString kBadPrices = QStringLiteral("select 自动编号, 条形码, 图书编号, 定价, 进货价 from 图书表 "
                                          "where 定价 < 0 or 定价 > ? or 进货价 < 0 or 进货价 > ? order by 自动编号");

const QString kBadBookCounts =
    QStringLiteral("select 自动编号, 条形码, 图书编号, 拥有数量, 是否借出, 被借次数 from 图书表 "
                   "where 拥有数量 < 0 or 拥有数量 > ? or 是否借出 < 0 or 被借次数 < 0 order by 自动编号");

const QString kBadMemberCounts =
    QStringLiteral("select 自动编号, 会员编号, 借书本数 from 会员表 where 借书本数 < 0 order by 自动编号");

const QString kDuplicateMembers =
    QStringLiteral("select 会员编号, count(*) from 会员表 where 会员编号 is not null and 会员编号 <> '' "
                   "group by 会员编号 having count(*) > 1 order by 会员编号");

// Books with neither a barcode nor a number are not told apart by these
// fields at all; they are left out.
const QString kDuplicateBooks =
    QStringLiteral("select 条形码, 图书编号, count(*) from 图书表 "
                   "where coalesce(条形码, '') <> '' or coalesce(图书编号, '') <> '' "
                   "group by 条形码, 图书编号 having count(*) > 1 order by 条形码, 图书编号");

QString Text(const ResultSet& rows, int row, int column) {
    return rows.type(row, column) == CellType::Null ? QString() : rows.text(row, column);
}

qint64 Integer(const ResultSet& rows, int row, int column) {
    switch (rows.type(row, column)) {
    case CellType::Integer:
        return rows.integer(row, column);
    case CellType::Real:
        return static_cast<qint64>(rows.real(row, column));
    case CellType::Null:
        return 0;
    default:
        return rows.text(row, column).toLongLong();
    }
}

QString Value(const ResultSet& rows, int row, int column) {
    switch (rows.type(row, column)) {
    case CellType::Null:
        return QStringLiteral("空");
    case CellType::Integer:
        return NumberText(static_cast<qint64>(rows.integer(row, column)));
    case CellType::Real:
        return NumberText(rows.real(row, column));
    default:
        return rows.text(row, column);
    }
}

double Real(const ResultSet& rows, int row, int column) {
    switch (rows.type(row, column)) {
    case CellType::Integer:
        return static_cast<double>(rows.integer(row, column));
    case CellType::Real:
        return rows.real(row, column);
    default:
        return 0;
    }
}

QString Book(const QString& barcode, const QString& number) {
    return QStringLiteral("图书（条形码 %1，图书编号 %2）").arg(barcode, number);
}

QString Member(const QString& number) {
    return QStringLiteral("会员（会员编号 %1）").arg(number);
}

class Checker {
public:
    Checker(Backend* backend, QList<CheckFinding>& out) : m_b(backend), m_out(out) {}

    bool Run(bool countersOnly) {
        ResultSet rows;
        if (!Query(kBookDrift, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            CheckFinding f = Make(Kind::BookOutCount, rows, r, 3, 4, 5);
            f.text = QStringLiteral("%1：是否借出为 %2，未归还的租借有 %3 本")
                         .arg(Book(Text(rows, r, 1), Text(rows, r, 2)), NumberText(f.stored), NumberText(f.expected));
            if (f.shared)
                f.text += QStringLiteral("（另有图书的条形码、图书编号和名称与它相同，需人工核对）");
            m_out.append(f);
        }
        if (!Query(kMemberDrift, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            CheckFinding f = Make(Kind::MemberLoanCount, rows, r, 2, 3, 4);
            f.text = QStringLiteral("%1：借书本数为 %2，未归还的租借有 %3 本")
                         .arg(Member(Text(rows, r, 1)), NumberText(f.stored), NumberText(f.expected));
            if (f.shared)
                f.text += QStringLiteral("（另有会员的会员编号与它相同，需人工核对）");
            m_out.append(f);
        }
        if (countersOnly)
            return true;

        if (!Query(kRentalsWithoutBook, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r)
            Add(Kind::RentalWithoutBook, rows, r,
                QStringLiteral("未归还的租借（自动编号 %1，会员编号 %2）：%3 已不存在")
                    .arg(NumberText(Integer(rows, r, 0)), Text(rows, r, 1), Book(Text(rows, r, 2), Text(rows, r, 3))));
        if (!Query(kRentalsWithoutMember, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r)
            Add(Kind::RentalWithoutMember, rows, r,
                QStringLiteral("未归还的租借（自动编号 %1，%2）：%3 已不存在")
                    .arg(NumberText(Integer(rows, r, 0)), Book(Text(rows, r, 2), Text(rows, r, 3)),
                         Member(Text(rows, r, 1))));

        if (!Query(kBadBalances, {-kAmountTolerance, DBL_MAX}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r)
            Add(Kind::NegativeBalance, rows, r,
                QStringLiteral("%1：帐户金额为 %2，不是 0 或以上的金额")
                    .arg(Member(Text(rows, r, 1)), Value(rows, r, 2)));
        if (!Query(kBadPrices, {kMaxPrice, kMaxPrice}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            for (int c : {3, 4}) {
                const double v = Real(rows, r, c);
                if (rows.type(r, c) == CellType::Null || (v >= 0 && v <= kMaxPrice))
                    continue;
                Add(Kind::PriceOutOfRange, rows, r,
                    QStringLiteral("%1：%2为 %3，不在 0 到 1000000 之间")
                        .arg(Book(Text(rows, r, 1), Text(rows, r, 2)),
                             c == 3 ? QStringLiteral("定价") : QStringLiteral("进货价"), Value(rows, r, c)));
            }
        }
        if (!Query(kBadBookCounts, {kMaxCount}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QString names[] = {QStringLiteral("拥有数量"), QStringLiteral("是否借出"),
                                     QStringLiteral("被借次数")};
            for (int c = 3; c <= 5; ++c) {
                if (rows.type(r, c) == CellType::Null)
                    continue;
                const qint64 v = Integer(rows, r, c);
                if (v >= 0 && (c != 3 || v <= kMaxCount))
                    continue;
                Add(Kind::CountOutOfRange, rows, r,
                    QStringLiteral("%1：%2为 %3，%4")
                        .arg(Book(Text(rows, r, 1), Text(rows, r, 2)), names[c - 3], Value(rows, r, c),
                             c == 3 ? QStringLiteral("不在 0 到 1000000 之间") : QStringLiteral("不能为负")));
            }
        }
        if (!Query(kBadMemberCounts, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r)
            Add(Kind::CountOutOfRange, rows, r,
                QStringLiteral("%1：借书本数为 %2，不能为负").arg(Member(Text(rows, r, 1)), Value(rows, r, 2)));

        if (!Query(kDuplicateMembers, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            CheckFinding f;
            f.kind = Kind::DuplicateMemberNumber;
            f.text =
                QStringLiteral("会员编号 %1 由 %2 个会员共用").arg(Text(rows, r, 0), NumberText(Integer(rows, r, 1)));
            m_out.append(f);
        }
        if (!Query(kDuplicateBooks, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            CheckFinding f;
            f.kind = Kind::DuplicateBookNumber;
            f.text = QStringLiteral("条形码 %1 与图书编号 %2 由 %3 本图书共用")
                         .arg(Text(rows, r, 0), Text(rows, r, 1), NumberText(Integer(rows, r, 2)));
            m_out.append(f);
        }
        return true;
    }

    QString LastError() const { return m_b->LastError(); }

private:
    bool Query(const QString& sql, const QVariantList& params, ResultSet& rows) {
        rows = ResultSet();
        return m_b->Run(sql, params, &rows);
    }

    static CheckFinding Make(Kind kind, const ResultSet& rows, int r, int stored, int expected, int sharing) {
        CheckFinding f;
        f.kind = kind;
        f.key = Integer(rows, r, 0);
        f.stored = Integer(rows, r, stored);
        f.expected = Integer(rows, r, expected);
        f.shared = Integer(rows, r, sharing) > 1;
        return f;
    }

    void Add(Kind kind, const ResultSet& rows, int r, const QString& text) {
        CheckFinding f;
        f.kind = kind;
        f.key = Integer(rows, r, 0);
        f.text = text;
        m_out.append(f);
    }

    Backend* m_b;
    QList<CheckFinding>& m_out;
};

} // namespace

bool CheckDatabase(DbConnection& connection, QList<CheckFinding>& findings, QString* error) {
    Backend* b = connection.backend();
    if (!b || !b->IsOpen()) {
        SetError(error, QStringLiteral("数据库没有打开"));
        return false;
    }
    ErrorCollector quiet;
    // One consistent state for every statement, unless the caller holds a
    // transaction already.
    const bool own = !b->InTransaction();
    if (own && !b->BeginRead()) {
        SetError(error, b->LastError());
        return false;
    }
    findings.clear();
    Checker checker(b, findings);
    const bool ok = checker.Run(false);
    if (!ok)
        SetError(error, checker.LastError());
    if (own)
        b->Rollback();
    return ok;
}

bool RepairCounters(DbConnection& connection, QStringList& changes, QString* error) {
    Backend* b = connection.backend();
    if (!b || !b->IsOpen()) {
        SetError(error, QStringLiteral("数据库没有打开"));
        return false;
    }
    ErrorCollector quiet;
    changes.clear();
    if (!b->Begin()) {
        SetError(error, b->LastError());
        return false;
    }
    const auto fail = [&] {
        SetError(error, b->LastError());
        if (b->InTransaction())
            b->Rollback();
        changes.clear();
        return false;
    };
    // Under the write lock nothing changes the counters or the rentals
    // between this reading and the updates.
    QList<CheckFinding> drift;
    Checker checker(b, drift);
    if (!checker.Run(true))
        return fail();
    for (const CheckFinding& f : drift) {
        if (!f.Repairable())
            continue;
        const bool book = f.kind == Kind::BookOutCount;
        qint64 changed = 0;
        if (!b->Run(book ? QStringLiteral("update 图书表 set 是否借出 = ? where 自动编号 = ?")
                         : QStringLiteral("update 会员表 set 借书本数 = ? where 自动编号 = ?"),
                    {f.expected, f.key}, nullptr, &changed) ||
            changed != 1)
            return fail();
        // The finding's text up to its first "：" names the row.
        const QString row = f.text.section(QStringLiteral("："), 0, 0);
        changes.append(QStringLiteral("%1：%2 %3 → %4")
                           .arg(row, book ? QStringLiteral("是否借出") : QStringLiteral("借书本数"),
                                NumberText(f.stored), NumberText(f.expected)));
    }
    if (!b->Commit())
        return fail();
    return true;
}

} // namespace vx::store

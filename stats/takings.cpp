/*
 * Works out the day's takings inside one read transaction. A grouped pass over the period's ledger
 * rows fills the totals per kind and per operator and the cash in and out. A reading of the
 * unreturned rentals, plus the deposit rows posted after the period, works the held deposits back
 * to the period's end. Money is rounded to two places only after every sum is added. TakingsRows
 * lays a Takings out as text rows, and ExportTakings passes those same rows to SaveXls, so the
 * file matches the page.
 */
#include "stats/takings.h"

#include "common/conversions.h"
#include "staff/staff.h"
#include "store/db.h"
#include "store/ledger.h"
#include "xls/xlswriter.h"

#include <QMap>

#include <algorithm>

namespace vx::stats {

namespace {

// A sum over no row is NULL and reads as 0.
double ReadSum(const DbRecordset& rows, const QString& field) {
    // Tries a real first, then an integer, since an engine may return the sum of whole amounts as
    // an integer; a NULL sum fails both reads and gives 0.
    double value = 0;
    if (rows.ReadReal(field, value))
        return value;
    qint64 whole = 0;
    if (rows.ReadInt(field, whole))
        return static_cast<double>(whole);
    return 0;
}

// Position of a kind in store::LedgerKinds, compared without letter case; a kind not in the list
// ranks after all of them, e.g. with five listed kinds any other kind ranks 5.
int KindRank(const QString& kind) {
    // Built once, on the first call.
    static const QStringList kinds = store::LedgerKinds();
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        if (kinds.at(i).compare(kind, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return static_cast<int>(kinds.size());
}

} // namespace

// Kinds compare without letter case, as in KindRank, so a kind written in another case still
// counts as cash.
bool IsCashIn(const QString& kind) {
    return kind.compare(store::kLedgerRecharge, Qt::CaseInsensitive) == 0 ||
           kind.compare(store::kLedgerCheckoutRecharge, Qt::CaseInsensitive) == 0 ||
           kind.compare(store::kLedgerRegistration, Qt::CaseInsensitive) == 0;
}

bool IsCashOut(const QString& kind) {
    return kind.compare(store::kLedgerRefund, Qt::CaseInsensitive) == 0 ||
           kind.compare(store::kLedgerCloseRefund, Qt::CaseInsensitive) == 0;
}

bool ReadTakings(DbConnection& connection, const QDate& from, const QDate& to, Takings& out) {
    // An invalid or reversed range fails before any statement runs, leaving out untouched.
    if (!from.isValid() || !to.isValid() || to < from)
        return false;
    // The period is the half-open interval [start, end): with from = to it runs from that day's
    // 00:00 up to the next day's 00:00, so a posting at exactly midnight belongs to the later day.
    const QDateTime start(from, QTime(0, 0));
    const QDateTime end(to.addDays(1), QTime(0, 0));
    Takings takings;
    takings.from = from;
    takings.to = to;

    // Every sum of one moment: a posting made meanwhile at another
    // workstation is wholly in them or wholly out.
    const DbReadTransaction moment(connection);
    // This and every later failure return before out is assigned, so out keeps its old value.
    if (!moment.ok())
        return false;
    DbRecordset rows;
    rows.Bind(&connection);
    // One pass over the period's rows (by the time index) gives every group.
    if (!rows.OpenSql(QStringLiteral("select 类别,操作员,count(*) as 笔数,sum(金额) as 金额 from 帐户明细表 "
                                     "where 发生时间>=? and 发生时间<? group by 类别,操作员"),
                      {start, end}))
        return false;
    // Keys compare exactly, so two spellings of a kind that differ only in letter case make
    // separate entries, which KindRank then ranks alike.
    QMap<QString, KindTotal> kinds; // by the kind's text as first met
    QMap<QString, OperatorTotal> operators;
    // A 店员 sees the takings of their own postings; a 主管 everybody's.
    // (With nobody logged in, the schema tool's own reading, everybody's.)
    const bool everybody = !staff::Current() || staff::CurrentMay(staff::Right::EverybodysDailyTotals);
    // The filter runs on the grouped rows and compares operator names without case; onlyOf also
    // records in the result whose takings these are.
    takings.onlyOf = everybody ? QString() : staff::CurrentName();
    for (int i = 0, n = rows.RecordCount(); i < n; ++i, rows.MoveNext()) {
        const QString kind = rows.TextOf(QStringLiteral("类别"));
        const QString op = rows.TextOf(QStringLiteral("操作员"));
        if (!everybody && op.compare(takings.onlyOf, Qt::CaseInsensitive) != 0)
            continue;
        const qint64 count = rows.IntOf(QStringLiteral("笔数"));
        const double amount = ReadSum(rows, QStringLiteral("金额"));
        takings.movements += count;
        // operator[] creates a zeroed total the first time a key is seen, so groups that share a
        // kind or an operator add into one entry.
        KindTotal& k = kinds[kind];
        k.kind = kind;
        k.count += count;
        k.amount += amount;
        OperatorTotal& o = operators[op];
        o.op = op;
        o.count += count;
        o.amount += amount;
        if (IsCashIn(kind)) {
            o.cashIn += amount;
            takings.cashIn += amount;
        } else if (IsCashOut(kind)) {
            // Subtracting the signed sum turns payouts into a positive figure: a refund group
            // summing -50 adds 50 to cashOut.
            o.cashOut -= amount;
            takings.cashOut -= amount;
        }
    }
    rows.Close();
    // QMap::values comes out in key order; the stable sort moves entries only by rank, so kinds of
    // equal rank keep that key order.
    takings.kinds = kinds.values();
    std::stable_sort(takings.kinds.begin(), takings.kinds.end(),
                     [](const KindTotal& a, const KindTotal& b) { return KindRank(a.kind) < KindRank(b.kind); });
    // Operators stay in QMap key order, which puts an empty operator name first.
    takings.operators = operators.values();

    // The deposits out now, worked back to the end of the period by the
    // deposits taken and given back since.
    if (!rows.OpenSql(QStringLiteral("select count(*) as 笔数,sum(本书押金) as 押金 from 租借表 where 是否归还='否'")))
        return false;
    // The starting point: the deposits and the number of rentals that are out now.
    double held = ReadSum(rows, QStringLiteral("押金"));
    qint64 out_ = rows.IntOf(QStringLiteral("笔数"));
    rows.Close();
    if (!rows.OpenSql(QStringLiteral("select 类别,count(*) as 笔数,sum(金额) as 金额 from 帐户明细表 "
                                     "where 发生时间>=? and (类别=? or 类别=?) group by 类别"),
                      {end, store::kLedgerDeposit, store::kLedgerDepositBack}))
        return false;
    // Example: 3 loans are out now holding 30; after the period one loan with deposit 10 was made
    // (a 押金 row of -10) and one with deposit 8 came back (a 退押金 row of +8). That gives held 30 -
    // 10 + 8 = 28 and out 3 - 1 + 1 = 3.
    for (int i = 0, n = rows.RecordCount(); i < n; ++i, rows.MoveNext()) {
        const QString kind = rows.TextOf(QStringLiteral("类别"));
        const qint64 count = rows.IntOf(QStringLiteral("笔数"));
        // 押金 rows are negative (taken from the account), 退押金 positive.
        held += ReadSum(rows, QStringLiteral("金额"));
        // Each 押金 row after the end is a loan not yet made at the end, and each 退押金 row after it
        // is a loan that was still out then.
        out_ += kind.compare(store::kLedgerDeposit, Qt::CaseInsensitive) == 0 ? -count : count;
    }
    rows.Close();
    // Rounding happens only here, after every addition, so rounding per row never compounds;
    // counts are integers and need none.
    takings.depositsHeld = Round2(held);
    takings.rentalsOut = out_;
    for (KindTotal& k : takings.kinds)
        k.amount = Round2(k.amount);
    for (OperatorTotal& o : takings.operators) {
        o.amount = Round2(o.amount);
        o.cashIn = Round2(o.cashIn);
        o.cashOut = Round2(o.cashOut);
    }
    takings.cashIn = Round2(takings.cashIn);
    takings.cashOut = Round2(takings.cashOut);
    // Assigned only after every statement has succeeded.
    out = std::move(takings);
    return true;
}

QList<QStringList> TakingsRows(const Takings& t) {
    QList<QStringList> rows;
    // A one-day period shows a single date, and a longer one shows both ends joined by 至.
    const QString period =
        t.from == t.to ? DateText(t.from) : DateText(t.from) + QStringLiteral(" 至 ") + DateText(t.to);
    rows << QStringList{QStringLiteral("日结"), period};
    rows << QStringList{};
    rows << QStringList{QStringLiteral("类别"), QStringLiteral("笔数"), QStringLiteral("金额")};
    for (const KindTotal& k : t.kinds)
        rows << QStringList{k.kind, NumberText(k.count), MoneyText(k.amount)};
    // The totals row counts every movement and leaves its amount cell empty.
    rows << QStringList{QStringLiteral("合计"), NumberText(t.movements), QString()};
    rows << QStringList{};
    rows << QStringList{QStringLiteral("操作员"), QStringLiteral("笔数"), QStringLiteral("收入现金"),
                        QStringLiteral("支出现金"), QStringLiteral("金额")};
    // An operator with an empty name is listed as （无）.
    for (const OperatorTotal& o : t.operators)
        rows << QStringList{o.op.isEmpty() ? QStringLiteral("（无）") : o.op, NumberText(o.count), MoneyText(o.cashIn),
                            MoneyText(o.cashOut), MoneyText(o.amount)};
    rows << QStringList{};
    rows << QStringList{QStringLiteral("收入现金（开户、充值、结账充值）"), MoneyText(t.cashIn)};
    rows << QStringList{QStringLiteral("支出现金（退款、销户退款）"), MoneyText(t.cashOut)};
    rows << QStringList{QStringLiteral("现金净额"), MoneyText(t.cashNet())};
    rows << QStringList{QStringLiteral("期末押金"), MoneyText(t.depositsHeld)};
    rows << QStringList{QStringLiteral("期末在借图书"), NumberText(t.rentalsOut)};
    return rows;
}

bool ExportTakings(const QString& path, const Takings& takings, QString* error) {
    // Writes exactly the rows the page lists, with the second argument passed empty.
    return SaveXls(path, {}, TakingsRows(takings), error);
}

} // namespace vx::stats

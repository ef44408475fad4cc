#include "store/check.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "common/money.h"
#include "store/backend.h"
#include "store/db.h"
#include "store/ledger.h"
#include "store/schema.h"

#include <algorithm>
#include <cmath>

namespace vx::store {
namespace {

using Kind = CheckFinding::Kind;

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Books and open rentals sorted together by the fields a rental finds its
// book by, in one pass over each table (no lookup per row): per group the
// lowest book key, the books, the sum of their 是否借出, the open rentals,
// and the lowest rental key and its member. Only groups with something to
// report come back: no book (rentals whose book is gone), more than one
// book (told apart below), or a counter that differs.
const QString kBookGroups = QStringLiteral(
    "select min(k), 条形码, 图书编号, 图书名称, count(k), sum(stored), sum(n), min(rid), min(member) from ("
    "select 自动编号 as k, 条形码, 图书编号, 图书名称, coalesce(是否借出, 0) as stored, 0 as n, null as rid, "
    "null as member from 图书表 union all "
    "select null, 条形码, 图书编号, 图书名称, 0, 1, 自动编号, 会员编号 from 租借表 where 是否归还 = '否') u "
    "group by 条形码, 图书编号, 图书名称 having count(k) <> 1 or sum(stored) <> sum(n) order by 1, 8");

const QString kBooksOfGroup = QStringLiteral(
    "select 自动编号, coalesce(是否借出, 0) from 图书表 where 条形码 = ? and 图书编号 = ? and 图书名称 = ? "
    "order by 自动编号");
const QString kOpenRentalsOfBook = QStringLiteral(
    "select 自动编号, 会员编号 from 租借表 where 条形码 = ? and 图书编号 = ? and 图书名称 = ? and 是否归还 = '否' "
    "order by 自动编号");

// The same for members, by 会员编号. 借书本数 counts every copy ever lent to
// the member (a return leaves it as it is), so it is set against all of
// the member's rentals; the open ones are counted apart for the rentals
// whose member is gone. Per group: the lowest member key, the members, the
// sum of their 借书本数, the rentals, the lowest open rental's key and its
// book, and the open rentals.
const QString kMemberGroups = QStringLiteral(
    "select min(k), 会员编号, count(k), sum(stored), sum(n), min(rid), min(barcode), min(number), sum(o) from ("
    "select 自动编号 as k, 会员编号, coalesce(借书本数, 0) as stored, 0 as n, 0 as o, null as rid, "
    "null as barcode, null as number from 会员表 union all "
    "select null, 会员编号, 0, 1, case when 是否归还 = '否' then 1 else 0 end, "
    "case when 是否归还 = '否' then 自动编号 end, case when 是否归还 = '否' then 条形码 end, "
    "case when 是否归还 = '否' then 图书编号 end from 租借表) u "
    "group by 会员编号 having count(k) <> 1 or sum(stored) <> sum(n) order by 1, 6");

const QString kMembersOfGroup =
    QStringLiteral("select 自动编号, coalesce(借书本数, 0) from 会员表 where 会员编号 = ? order by 自动编号");
const QString kOpenRentalsOfMember = QStringLiteral(
    "select 自动编号, 条形码, 图书编号 from 租借表 where 会员编号 = ? and 是否归还 = '否' order by 自动编号");

// Below zero (a tolerance for the last bit of a sum), or above the bound of
// an amount (an infinity too).
// How a member's balance came below zero: the ledger rows that took it
// lower while leaving it below zero, those of the rent and the others.
const QString kDebtRows = QStringLiteral("select coalesce(sum(case when 类别 = ? then 1 else 0 end), 0), "
                                         "coalesce(sum(case when 类别 = ? then 0 else 1 end), 0) "
                                         "from 帐户明细表 where 会员自动编号 = ? and 余额 < ? and 金额 < ?");

const QString kBadBalances = QStringLiteral(
    "select 自动编号, 会员编号, 帐户金额 from 会员表 where 帐户金额 < ? or 帐户金额 > ? order by 自动编号");

// The other amounts beyond their bounds, one pass over each table: an
// infinity's magnitude is above them, and so is the server's NaN (which it
// sorts above every number; the file stores NaN as empty).
const QString kBadRentalAmounts =
    QStringLiteral("select 自动编号, 会员编号, 条形码, 本书押金, 日租金, 合计租金 from 租借表 "
                   "where abs(本书押金) > ? or abs(日租金) > ? or abs(合计租金) > ? order by 自动编号");
const QString kBadTypeRents = QStringLiteral(
    "select 自动编号, 图书类型名称, 图书类型租金 from 图书类型表 where abs(图书类型租金) > ? order by 自动编号");
const QString kBadLedgerAmounts = QStringLiteral(
    "select 自动编号, 会员编号, 金额, 余额 from 帐户明细表 where abs(金额) > ? or abs(余额) > ? order by 自动编号");

// Prices and counts of the books in one pass over the table.
const QString kBadBooks = QStringLiteral(
    "select 自动编号, 条形码, 图书编号, 定价, 进货价, 拥有数量, 是否借出, 被借次数 from 图书表 "
    "where 定价 < 0 or 定价 > ? or 进货价 < 0 or 进货价 > ? or 拥有数量 < 0 or 拥有数量 > ? or 是否借出 < 0 "
    "or 被借次数 < 0 order by 自动编号");

// Each member's balance beside their account ledger: the rows, the sum of
// the movements and the balance after the last one (by key: the order the
// balances changed in). The last balance is read through the ledger's
// member index, one step per member.
// The staff rows are few: read whole, judged here (the roles and states
// compare exactly, as the staff module writes them).
const QString kBadStaff = QStringLiteral("select 自动编号, 职员姓名, 角色, 状态 from 职员表 order by 自动编号");
const QStringList kStaffRoles = {QStringLiteral("店员"), QStringLiteral("主管"), QStringLiteral("管理员")};
const QStringList kStaffStates = {QStringLiteral("在职"), QStringLiteral("停用")};

const QString kLedgerByMember = QStringLiteral(
    "select m.自动编号, m.会员编号, m.会员姓名, m.帐户金额, l.n, l.total, "
    "(select x.余额 from 帐户明细表 x where x.会员自动编号 = m.自动编号 order by x.自动编号 desc limit 1) as last "
    "from 会员表 m left join (select 会员自动编号, count(*) as n, sum(金额) as total from 帐户明细表 "
    "group by 会员自动编号) l on l.会员自动编号 = m.自动编号 order by m.自动编号");

// The last ledger row (by key) of every member key that 会员表 no longer
// holds, when it leaves money in the account; one pass over the ledger's
// member index.
const QString kGoneMemberBalances =
    QStringLiteral("select l.会员自动编号, l.会员编号, l.会员姓名, l.余额 from 帐户明细表 l where l.自动编号 in ("
                   "select max(x.自动编号) from 帐户明细表 x where x.会员自动编号 is not null and not exists ("
                   "select 1 from 会员表 m where m.自动编号 = x.会员自动编号) group by x.会员自动编号) "
                   "and abs(coalesce(l.余额, 0)) > ? order by l.会员自动编号");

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

    bool Run(bool countersOnly) { return Books(countersOnly) && Members(countersOnly) && (countersOnly || Values()); }

    QString LastError() const { return m_b->LastError(); }

private:
    // A value of a group's matching field, to be bound again; false for an
    // empty value, which no "=" matches.
    static bool Bindable(const ResultSet& rows, int r, std::initializer_list<int> columns, QVariantList& out) {
        out.clear();
        for (int c : columns) {
            if (rows.type(r, c) == CellType::Null)
                return false;
            out.append(rows.text(r, c));
        }
        return true;
    }

    bool Books(bool countersOnly) {
        ResultSet groups;
        if (!Query(kBookGroups, {}, groups))
            return false;
        QList<CheckFinding> dangling;
        for (int g = 0; g < groups.rowCount(); ++g) {
            const QString barcode = Text(groups, g, 1);
            const QString number = Text(groups, g, 2);
            const qint64 books = Integer(groups, g, 4);
            const qint64 open = Integer(groups, g, 6);
            QVariantList key;
            const bool bindable = Bindable(groups, g, {1, 2, 3}, key);
            if (books == 0) {
                if (countersOnly)
                    continue;
                // Open rentals whose book is gone: each one named.
                ResultSet rentals;
                if (open > 1 && bindable) {
                    if (!Query(kOpenRentalsOfBook, key, rentals))
                        return false;
                }
                const auto add = [&](qint64 rental, const QString& member) {
                    CheckFinding f;
                    f.kind = Kind::RentalWithoutBook;
                    f.key = rental;
                    f.text = QStringLiteral("未归还的租借（自动编号 %1，会员编号 %2）：%3 已不存在")
                                 .arg(NumberText(rental), member, Book(barcode, number));
                    dangling.append(f);
                };
                if (rentals.rowCount() > 0) {
                    for (int r = 0; r < rentals.rowCount(); ++r)
                        add(Integer(rentals, r, 0), Text(rentals, r, 1));
                } else {
                    add(Integer(groups, g, 7), Text(groups, g, 8));
                }
                continue;
            }
            const auto drift = [&](qint64 book, qint64 stored, bool shared) {
                CheckFinding f;
                f.kind = Kind::BookOutCount;
                f.key = book;
                f.stored = stored;
                f.expected = open;
                f.shared = shared;
                f.text = QStringLiteral("%1：是否借出为 %2，未归还的租借有 %3 本")
                             .arg(Book(barcode, number), NumberText(stored), NumberText(open));
                if (shared)
                    f.text += QStringLiteral("（另有图书的条形码、图书编号和名称与它相同，需人工核对）");
                m_out.append(f);
            };
            if (books == 1) {
                drift(Integer(groups, g, 0), Integer(groups, g, 5), false);
                continue;
            }
            // Several books with the same fields: each one's counter.
            ResultSet rows;
            if (!bindable)
                continue;
            if (!Query(kBooksOfGroup, key, rows))
                return false;
            for (int r = 0; r < rows.rowCount(); ++r) {
                if (Integer(rows, r, 1) != open)
                    drift(Integer(rows, r, 0), Integer(rows, r, 1), true);
            }
        }
        std::sort(dangling.begin(), dangling.end(),
                  [](const CheckFinding& a, const CheckFinding& b) { return a.key < b.key; });
        m_dangling = dangling;
        return true;
    }

    bool Members(bool countersOnly) {
        ResultSet groups;
        if (!Query(kMemberGroups, {}, groups))
            return false;
        QList<CheckFinding> dangling;
        for (int g = 0; g < groups.rowCount(); ++g) {
            const QString member = Text(groups, g, 1);
            const qint64 members = Integer(groups, g, 2);
            const qint64 lent = Integer(groups, g, 4);
            const qint64 open = Integer(groups, g, 8);
            QVariantList key;
            const bool bindable = Bindable(groups, g, {1}, key);
            if (members == 0) {
                // Returned rentals of a member who is gone are history, not a fault.
                if (countersOnly || open == 0)
                    continue;
                ResultSet rentals;
                if (open > 1 && bindable) {
                    if (!Query(kOpenRentalsOfMember, key, rentals))
                        return false;
                }
                const auto add = [&](qint64 rental, const QString& barcode, const QString& number) {
                    CheckFinding f;
                    f.kind = Kind::RentalWithoutMember;
                    f.key = rental;
                    f.text = QStringLiteral("未归还的租借（自动编号 %1，%2）：%3 已不存在")
                                 .arg(NumberText(rental), Book(barcode, number), Member(member));
                    dangling.append(f);
                };
                if (rentals.rowCount() > 0) {
                    for (int r = 0; r < rentals.rowCount(); ++r)
                        add(Integer(rentals, r, 0), Text(rentals, r, 1), Text(rentals, r, 2));
                } else {
                    add(Integer(groups, g, 5), Text(groups, g, 6), Text(groups, g, 7));
                }
                continue;
            }
            const auto drift = [&](qint64 row, qint64 stored, bool shared) {
                CheckFinding f;
                f.kind = Kind::MemberLoanCount;
                f.key = row;
                f.stored = stored;
                f.expected = lent;
                f.shared = shared;
                f.text = QStringLiteral("%1：借书本数为 %2，租借记录有 %3 本")
                             .arg(Member(member), NumberText(stored), NumberText(lent));
                if (shared)
                    f.text += QStringLiteral("（另有会员的会员编号与它相同，需人工核对）");
                m_out.append(f);
            };
            if (members == 1) {
                drift(Integer(groups, g, 0), Integer(groups, g, 3), false);
                continue;
            }
            ResultSet rows;
            if (!bindable)
                continue;
            if (!Query(kMembersOfGroup, key, rows))
                return false;
            for (int r = 0; r < rows.rowCount(); ++r) {
                if (Integer(rows, r, 1) != lent)
                    drift(Integer(rows, r, 0), Integer(rows, r, 1), true);
            }
        }
        std::sort(dangling.begin(), dangling.end(),
                  [](const CheckFinding& a, const CheckFinding& b) { return a.key < b.key; });
        m_out.append(m_dangling);
        m_out.append(dangling);
        return true;
    }

    bool Values() {
        ResultSet rows;
        if (!Query(kBadBalances, {-kAmountTolerance, kMaxMoney}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const double balance = Real(rows, r, 2);
            if (std::isfinite(balance) && balance > 0) {
                Add(Kind::AmountOutOfRange, rows, r, OutOfBounds(Member(Text(rows, r, 1)), u"帐户金额", rows, r, 2));
                continue;
            }
            bool debt = false;
            if (!IsDebt(Integer(rows, r, 0), balance, debt))
                return false;
            if (debt)
                Add(Kind::Debt, rows, r,
                    QStringLiteral("%1：欠款 %2 元（还书的租金超过帐户余额，下次借书时收取）")
                        .arg(Member(Text(rows, r, 1)), MoneyText(Debt(balance))));
            else
                Add(Kind::NegativeBalance, rows, r,
                    QStringLiteral("%1：帐户金额为 %2，不是 0 或以上的金额")
                        .arg(Member(Text(rows, r, 1)), Value(rows, r, 2)));
        }
        if (!Query(kBadRentalAmounts, {kMaxMoney, kMaxMoney, kMaxMoney}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QString rental = QStringLiteral("租借（自动编号 %1，会员编号 %2，条形码 %3）")
                                       .arg(Value(rows, r, 0), Text(rows, r, 1), Text(rows, r, 2));
            AddAmountsOutOfBounds(rental, {u"本书押金", u"日租金", u"合计租金"}, rows, r, 3);
        }
        if (!Query(kBadTypeRents, {kMaxMoney}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r)
            AddAmountsOutOfBounds(QStringLiteral("图书类型（%1）").arg(Text(rows, r, 1)), {u"图书类型租金"}, rows, r,
                                  2);
        if (!Query(kBadLedgerAmounts, {kMaxMoney, kMaxMoney}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QString entry =
                QStringLiteral("帐户明细（自动编号 %1，会员编号 %2）").arg(Value(rows, r, 0), Text(rows, r, 1));
            AddAmountsOutOfBounds(entry, {u"金额", u"余额"}, rows, r, 2);
        }
        if (!Query(kBadBooks, {kMaxPrice, kMaxPrice, kMaxCount}, rows))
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
        for (int r = 0; r < rows.rowCount(); ++r) {
            const QString names[] = {QStringLiteral("拥有数量"), QStringLiteral("是否借出"),
                                     QStringLiteral("被借次数")};
            for (int c = 5; c <= 7; ++c) {
                if (rows.type(r, c) == CellType::Null)
                    continue;
                const qint64 v = Integer(rows, r, c);
                if (v >= 0 && (c != 5 || v <= kMaxCount))
                    continue;
                Add(Kind::CountOutOfRange, rows, r,
                    QStringLiteral("%1：%2为 %3，%4")
                        .arg(Book(Text(rows, r, 1), Text(rows, r, 2)), names[c - 5], Value(rows, r, c),
                             c == 5 ? QStringLiteral("不在 0 到 1000000 之间") : QStringLiteral("不能为负")));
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
        return Ledger() && Staff();
    }

    // A member of staff whose role or state is none the program knows: the
    // row was written outside it, and the person cannot log in as intended.
    bool Staff() {
        bool there = false;
        if (!TableExists(m_b, kStaffTable, there))
            return false;
        if (!there)
            return true;
        ResultSet rows;
        if (!Query(kBadStaff, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            QStringList problems;
            const QString role = Text(rows, r, 2), state = Text(rows, r, 3);
            if (!kStaffRoles.contains(role))
                problems << QStringLiteral("角色为\"%1\"，不是店员、主管或管理员").arg(role);
            if (!kStaffStates.contains(state))
                problems << QStringLiteral("状态为\"%1\"，不是在职或停用").arg(state);
            if (problems.isEmpty())
                continue;
            Add(Kind::StaffRow, rows, r,
                QStringLiteral("职员（自动编号 %1，姓名 %2）：%3")
                    .arg(Value(rows, r, 0), Text(rows, r, 1), problems.join(QStringLiteral("，"))));
        }
        return true;
    }

    // Every member the program knows has ledger rows (the opening row of an
    // older database, the 开户 row of a new member); one added outside it
    // has none and nothing to be set against. An empty balance counts as 0,
    // as the desk reads it.
    bool Ledger() {
        ResultSet rows;
        if (!Query(kLedgerByMember, {}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r) {
            const double balance = Real(rows, r, 3);
            const qint64 movements = Integer(rows, r, 4);
            const double total = Real(rows, r, 5);
            const double last = Real(rows, r, 6);
            if (movements == 0)
                continue;
            QStringList differences;
            if (!AmountEqual(balance, last))
                differences << QStringLiteral("帐户明细的最后余额为 %1").arg(NumberText(last));
            if (!AmountEqual(balance, total))
                differences << QStringLiteral("帐户明细的收支合计为 %1").arg(NumberText(total));
            if (differences.isEmpty())
                continue;
            Add(Kind::LedgerMismatch, rows, r,
                QStringLiteral("会员（会员编号 %1，姓名 %2）：帐户金额为 %3，%4")
                    .arg(Text(rows, r, 1), Text(rows, r, 2), NumberText(balance),
                         differences.join(QStringLiteral("，"))));
        }
        // A member removed keeps their ledger rows; the last of them must
        // show the account emptied (paid back when it was closed).
        if (!Query(kGoneMemberBalances, {kAmountTolerance}, rows))
            return false;
        for (int r = 0; r < rows.rowCount(); ++r)
            Add(Kind::GoneMemberBalance, rows, r,
                QStringLiteral("已删除的会员（自动编号 %1，会员编号 %2，姓名 %3）：帐户明细的最后余额为 %4，没有退还")
                    .arg(Value(rows, r, 0), Text(rows, r, 1), Text(rows, r, 2), Value(rows, r, 3)));
        return true;
    }

    // "<row>：<field>为 <value>，不在 -100000000 到 100000000 之间"
    static QString OutOfBounds(const QString& row, QStringView field, const ResultSet& rows, int r, int column) {
        return QStringLiteral("%1：%2为 %3，不在 %4 到 %5 之间")
            .arg(row, field, Value(rows, r, column), NumberText(-kMaxMoney), NumberText(kMaxMoney));
    }

    // One finding for each of the row's amounts, from column `first` on,
    // that is not within the bounds.
    void AddAmountsOutOfBounds(const QString& row, std::initializer_list<QStringView> fields, const ResultSet& rows,
                               int r, int first) {
        int column = first;
        for (QStringView field : fields) {
            if (rows.type(r, column) != CellType::Null && !IsSaneAmount(Real(rows, r, column)))
                Add(Kind::AmountOutOfRange, rows, r, OutOfBounds(row, field, rows, r, column));
            ++column;
        }
    }

    // A finite balance below zero whose ledger shows only rent taking it
    // lower while below zero. A balance with no such rent row (an opening
    // row below zero, say) is no debt.
    bool IsDebt(qint64 member, double balance, bool& debt) {
        debt = false;
        if (!std::isfinite(balance) || balance < -kMaxMoney)
            return true;
        ResultSet rows;
        if (!Query(kDebtRows, {kLedgerRent, kLedgerRent, member, -kAmountTolerance, -kAmountTolerance}, rows))
            return false;
        debt = rows.rowCount() == 1 && Integer(rows, 0, 0) > 0 && Integer(rows, 0, 1) == 0;
        return true;
    }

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
    QList<CheckFinding> m_dangling; // rentals whose book is gone, reported after the counters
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

bool RepairCounters(DbConnection& connection, QStringList& changes, QString* error,
                    const std::function<bool(const QStringList& changes, QString* why)>& beforeCommit) {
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
    QString why;
    if (beforeCommit && !beforeCommit(changes, &why)) {
        fail();
        SetError(error, why);
        return false;
    }
    if (!b->Commit())
        return fail();
    return true;
}

} // namespace vx::store

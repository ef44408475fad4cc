#pragma once
// A small library for the desk tests: book and member types, members in both
// states, single and duplicate barcodes, a clock to set. No widgets: the
// session tests use it as well as the window tests.

#include "common/clock.h"
#include "common/conversions.h"
#include "common/errorsink.h"
#include "common/sharedstate.h"
#include "rentaldesk/deskposting.h"
#include "store/check.h"
#include "store/db.h"
#include "store/ledger.h"
#include "testsupport.h"

#include <QDateTime>
#include <QHash>

namespace desktest {

// Member numbers as stored and as the operator types them.
inline const QString kZhang = QStringLiteral("0000000000001"); // 普通 (rate 0.8), balance 100
inline const QString kLi = QStringLiteral("0000000000002");    // 全价 (rate 1), balance 10
inline const QString kWang = QStringLiteral("0000000000003");  // 普通, 挂失, balance 50
inline const QString kZhao = QStringLiteral("0000000012345");  // type without a row, balance 0
inline const QString kQian = QStringLiteral("1234567890123");  // 13 significant characters: 全价, balance 80
inline const QString kSun = QStringLiteral("0001234567890");   // what the first 10 of kQian fill to: 普通, balance 5

inline const QString kHongloumeng = QStringLiteral("9787000000001"); // 小说 0.5, price 35.5
inline const QString kSanguo = QStringLiteral("9787000000002");      // 小说 0.5, price 25
inline const QString kXiyou = QStringLiteral("9787000000003");       // two rows: 漫画 1, price 20 and 30
inline const QString kShuihu = QStringLiteral("9787000000004");      // type without a row, price 10
inline const QString kCidian = QStringLiteral("9787000000005");      // 小说 0.5, price 33.33

class Fixture {
public:
    Fixture() : db(true) {
        if (!db.isValid() || !connection.Connect(db.path(), db.password()))
            return;
        valid = true;
        auto run = [this](const QString& sql, const QVariantList& params) {
            if (connection.Execute(sql, params) < 0)
                valid = false;
        };
        valid = vxtest::SeedInOneTransaction(connection, [&] {
            const QString bookType =
                QStringLiteral("insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)");
            run(bookType, {QStringLiteral("T1"), QStringLiteral("小说"), 0.5});
            run(bookType, {QStringLiteral("T2"), QStringLiteral("漫画"), 1.0});
            const QString memberType =
                QStringLiteral("insert into 会员类型表(会员类型编号,会员类型名称,会员类型租金率) values(?,?,?)");
            run(memberType, {QStringLiteral("M1"), QStringLiteral("普通"), 0.8});
            run(memberType, {QStringLiteral("M2"), QStringLiteral("全价"), 1.0});
            const QString member = QStringLiteral(
                "insert into "
                "会员表(会员编号,会员姓名,姓名拼音,登记日期,会员类型,性别,联系电话,联系地址,帐户金额,会员状态) "
                "values(?,?,?,?,?,?,?,?,?,?)");
            const QDate registered(2012, 3, 1);
            run(member, {kZhang, QStringLiteral("张三"), QStringLiteral("ZS"), registered, QStringLiteral("普通"),
                         QStringLiteral("男"), QStringLiteral("12345678"), QStringLiteral("北京路1号"), 100.0,
                         QStringLiteral("正常")});
            run(member, {kLi, QStringLiteral("李四"), QStringLiteral("LS"), registered, QStringLiteral("全价"),
                         QStringLiteral("女"), QString(), QString(), 10.0, QStringLiteral("正常")});
            run(member, {kWang, QStringLiteral("王五"), QStringLiteral("WW"), registered, QStringLiteral("普通"),
                         QStringLiteral("男"), QString(), QString(), 50.0, QStringLiteral("挂失")});
            run(member, {kZhao, QStringLiteral("赵六"), QStringLiteral("ZL"), registered, QStringLiteral("贵宾"),
                         QStringLiteral("男"), QString(), QString(), 0.0, QStringLiteral("正常")});
            run(member, {kQian, QStringLiteral("钱七"), QStringLiteral("QQ"), registered, QStringLiteral("全价"),
                         QStringLiteral("女"), QString(), QString(), 80.0, QStringLiteral("正常")});
            run(member, {kSun, QStringLiteral("孙八"), QStringLiteral("SB"), registered, QStringLiteral("普通"),
                         QStringLiteral("男"), QString(), QString(), 5.0, QStringLiteral("正常")});
            const QString book =
                QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,书名拼音,类型,入库日期,定价,备注,拥有数量) "
                               "values(?,?,?,?,?,?,?,?,?)");
            const QDate stocked(2012, 5, 6);
            run(book, {kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), QStringLiteral("HLM"),
                       QStringLiteral("小说"), stocked, 35.5, QString(), 1});
            run(book, {kSanguo, QStringLiteral("B002"), QStringLiteral("三国演义"), QStringLiteral("SGYY"),
                       QStringLiteral("小说"), stocked, 25.0, QString(), 1});
            run(book, {kXiyou, QStringLiteral("B003a"), QStringLiteral("西游记上"), QStringLiteral("XYJS"),
                       QStringLiteral("漫画"), stocked, 20.0, QStringLiteral("套书系列"), 1});
            run(book, {kXiyou, QStringLiteral("B003b"), QStringLiteral("西游记下"), QStringLiteral("XYJX"),
                       QStringLiteral("漫画"), stocked, 30.0, QStringLiteral("套书系列"), 1});
            run(book, {kShuihu, QStringLiteral("B004"), QStringLiteral("水浒传"), QStringLiteral("SHZ"),
                       QStringLiteral("武侠"), stocked, 10.0, QString(), 1});
            run(book, {kCidian, QStringLiteral("B005"), QStringLiteral("词典"), QStringLiteral("CD"),
                       QStringLiteral("小说"), stocked, 33.33, QString(), 1});
            return valid;
        });
    }

    // An open rental of `barcode` (first row with that barcode) for a member.
    qint64 AddRental(const QString& memberCode, const QString& barcode, const QString& bookCode, double deposit,
                     double dailyRent, const QDate& borrowed) {
        if (connection.Execute(QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,"
                                              "借书日期,日租金) select ?,?,条形码,图书编号,图书名称,?,?,? from 图书表 "
                                              "where 条形码=? and 图书编号=?"),
                               {memberCode, QStringLiteral("某人"), deposit, borrowed, dailyRent, barcode, bookCode}) !=
            1)
            return -1;
        connection.Execute(QStringLiteral("update 图书表 set 是否借出=是否借出+1 where 条形码=? and 图书编号=?"),
                           {barcode, bookCode});
        return Real(QStringLiteral("select max(自动编号) as n from 租借表"), {}, QStringLiteral("n"));
    }

    // Gives every member the account ledger's opening row of the balance
    // it holds now, as the first opening of an older database does: for a
    // test that set balances directly and checks the whole database later.
    bool OpenLedger() {
        return connection.Execute(QStringLiteral("delete from 帐户明细表")) >= 0 &&
               connection.Execute(QStringLiteral("insert into 帐户明细表(发生时间,会员自动编号,会员编号,会员姓名,类别,"
                                                 "金额,余额,操作员) select ?,自动编号,会员编号,会员姓名,'期初',"
                                                 "帐户金额,帐户金额,'' from 会员表"),
                                  {vx::Now()}) > 0;
    }

    // One value of the first row of a query, as a real (or the integer).
    double Real(const QString& sql, const QVariantList& params, const QString& field) {
        DbRecordset rs;
        rs.Bind(&connection);
        if (!rs.OpenSql(sql, params) || rs.RecordCount() < 1)
            return -999999;
        double value = -999999;
        qint64 whole = 0;
        QString text;
        if (rs.ReadReal(field, value))
            return value;
        if (rs.ReadInt(field, whole))
            return static_cast<double>(whole);
        if (rs.ReadText(field, text))
            return vx::ReadNumber(text);
        return value;
    }
    QString Text(const QString& sql, const QVariantList& params, const QString& field) {
        DbRecordset rs;
        rs.Bind(&connection);
        QString value;
        if (rs.OpenSql(sql, params) && rs.RecordCount() > 0)
            rs.ReadText(field, value);
        return value;
    }
    double Balance(const QString& member) {
        return Real(QStringLiteral("select 帐户金额 from 会员表 where 会员编号=?"), {member},
                    QStringLiteral("帐户金额"));
    }
    int Count(const QString& sql, const QVariantList& params = {}) {
        return static_cast<int>(Real(sql, params, QStringLiteral("n")));
    }
    // Every row of a query in its order, the texts of its fields (as the
    // data layer reads them) joined by `fieldSep`, the rows by `rowSep`.
    QString Joined(const QString& sql, const QVariantList& params = {}, const QString& fieldSep = QString(),
                   const QString& rowSep = QStringLiteral(",")) {
        DbRecordset rs;
        rs.Bind(&connection);
        if (!rs.OpenSql(sql, params))
            return QStringLiteral("(failed)");
        QStringList rows;
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QStringList fields;
            for (int c = 0; c < rs.FieldCount(); ++c) {
                QString text;
                rs.ReadText(c, text);
                fields.append(text);
            }
            rows.append(fields.join(fieldSep));
        }
        return rows.join(rowSep);
    }
    // Everything a posting or a recharge can change, as one text.
    QString Snapshot() {
        return Joined(QStringLiteral("select 自动编号,是否归还,合计租金 from 租借表 order by 自动编号")) + u'/' +
               Joined(QStringLiteral("select 帐户金额,借书本数 from 会员表 order by 自动编号"), {}, QStringLiteral(","),
                      QStringLiteral(";")) +
               u'/' +
               Joined(QStringLiteral("select 是否借出,被借次数 from 图书表 order by 自动编号"), {}, QStringLiteral(","),
                      QStringLiteral(";"));
    }
    // Writes `price` into the 定价 of a book row as an older database may
    // hold it (a negative, absurd or missing price, or no finite number),
    // past the checks of a newer file's schema.
    bool PlantPrice(const QString& bookCode, const QVariant& price) {
        const QString sql = QStringLiteral("update 图书表 set 定价=? where 图书编号=?");
        {
            vx::ErrorCollector quiet;
            if (connection.Execute(sql, {price, bookCode}) == 1)
                return true;
        }
        if (db.onServer())
            return vxtest::AllowOutOfRangeValues(connection) && connection.Execute(sql, {price, bookCode}) == 1;
        connection.Execute(QStringLiteral("PRAGMA ignore_check_constraints=ON"));
        const bool planted = connection.Execute(sql, {price, bookCode}) == 1;
        connection.Execute(QStringLiteral("PRAGMA ignore_check_constraints=OFF"));
        return planted;
    }

    // 是否借出 and 被借次数 of one book row, as "out/lent".
    QString Counters(const QString& bookCode) {
        return Text(QStringLiteral("select 是否借出||'/'||被借次数 as n from 图书表 where 图书编号=?"), {bookCode},
                    QStringLiteral("n"));
    }

    vxtest::TestDatabase db;
    DbConnection connection;
    bool valid = false;
};

inline QDateTime At(int y, int m, int d, int h = 0, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

inline void SetNow(const QDateTime& now) {
    vx::SetClock([now] { return now; });
}

// The member row of a number as the desk loads it (the first by key), with
// the balance the desk checked and the operator at the desk.
inline rentaldesk::MemberKey KeyOf(DbConnection& connection, const QString& code, double checkedBalance,
                                   const QString& op = QStringLiteral("柜台一")) {
    rentaldesk::MemberKey key;
    DbRecordset rs;
    rs.Bind(&connection);
    if (rs.OpenSql(QStringLiteral("select 自动编号,会员编号,会员状态 from 会员表 where 会员编号=? order by 自动编号"),
                   {code}) &&
        rs.RecordCount() > 0) {
        rs.ReadInt(QStringLiteral("自动编号"), key.id);
        rs.ReadText(QStringLiteral("会员编号"), key.code);
        rs.ReadText(QStringLiteral("会员状态"), key.state);
    }
    key.checkedBalance = checkedBalance;
    key.operatorName = op;
    return key;
}

// A ledger row as the tests compare it.
struct LedgerRow {
    qint64 key = 0;
    QString time, member, kind, op;
    double amount = 0, balance = 0;
    qint64 rental = 0;
};

// The ledger's rows (of one member number, when given), oldest first.
inline QList<LedgerRow> LedgerRows(DbConnection& connection, const QString& member = QString()) {
    QList<LedgerRow> out;
    DbRecordset rs;
    rs.Bind(&connection);
    const QString sql =
        QStringLiteral("select 自动编号,发生时间,会员编号,类别,金额,余额,操作员,租借编号 from 帐户明细表") +
        (member.isEmpty() ? QString() : QStringLiteral(" where 会员编号=?")) + QStringLiteral(" order by 自动编号");
    if (!rs.OpenSql(sql, member.isEmpty() ? QVariantList() : QVariantList{member}))
        return out;
    for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
        LedgerRow row;
        QDateTime time;
        rs.ReadInt(QStringLiteral("自动编号"), row.key);
        rs.ReadDate(QStringLiteral("发生时间"), time);
        row.time = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        rs.ReadText(QStringLiteral("会员编号"), row.member);
        rs.ReadText(QStringLiteral("类别"), row.kind);
        rs.ReadReal(QStringLiteral("金额"), row.amount);
        rs.ReadReal(QStringLiteral("余额"), row.balance);
        rs.ReadText(QStringLiteral("操作员"), row.op);
        rs.ReadInt(QStringLiteral("租借编号"), row.rental);
        out.append(row);
    }
    return out;
}

// The fixture's members as an older database holds them, given their
// opening rows (at `when`) as the first opening of the ledger does.
inline bool OpenLedger(Fixture& f, const QDateTime& when) {
    return f.connection.Execute(QStringLiteral("delete from 帐户明细表")) >= 0 &&
           f.connection.Execute(vx::store::LedgerOpeningRowsSql(), {when}) == 6;
}

// Each member's rows follow one another: every balance after is the one
// before plus the amount, and the last is the stored balance. Empty when so,
// else the first member and row that break it.
inline QString LedgerBroken(Fixture& f) {
    QHash<QString, double> last;
    for (const LedgerRow& row : LedgerRows(f.connection)) {
        const auto before = last.constFind(row.member);
        if (before != last.cend() && !vx::AmountEqual(*before + row.amount, row.balance))
            return QStringLiteral("%1 row %2: %3 + %4 != %5")
                .arg(row.member)
                .arg(row.key)
                .arg(*before)
                .arg(row.amount)
                .arg(row.balance);
        last[row.member] = row.balance;
    }
    for (auto it = last.cbegin(); it != last.cend(); ++it) {
        if (!vx::AmountEqual(f.Balance(it.key()), it.value()))
            return QStringLiteral("%1: stored %2, ledger %3").arg(it.key()).arg(f.Balance(it.key())).arg(it.value());
    }
    return {};
}

// What the database check says of balances the ledger does not explain.
inline QStringList LedgerFindings(DbConnection& connection) {
    QList<vx::store::CheckFinding> findings;
    QStringList out;
    if (!vx::store::CheckDatabase(connection, findings))
        return {QStringLiteral("check failed")};
    for (const vx::store::CheckFinding& finding : findings) {
        if (finding.kind == vx::store::CheckFinding::Kind::LedgerMismatch)
            out << finding.text;
    }
    return out;
}

} // namespace desktest

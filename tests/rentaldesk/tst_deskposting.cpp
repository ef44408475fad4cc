// The desk's postings on both engines (run as tst_deskposting_server against
// a PostgreSQL server): what a posting stores, that every statement changes
// exactly the member or book row it is meant for, what the desk session
// says and keeps when another workstation changed a row meanwhile, and two
// workstations posting for the same member and the same last copies at the
// same time.

#include "common/errorsink.h"
#include "deskfixture.h"
#include "rentaldesk/deskposting.h"
#include "rentaldesk/desksession.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstring>

using namespace desktest;
using rentaldesk::PendingItem;

namespace {

PendingItem Loan(const QString& member, const QString& barcode, const QString& code, const QString& name,
                 double deposit) {
    PendingItem item;
    item.memberCode = member;
    item.memberName = QStringLiteral("张三");
    item.barcode = barcode;
    item.bookCode = code;
    item.bookName = name;
    item.deposit = deposit;
    item.dailyRent = 0.4;
    item.borrowDate = QDateTime(QDate(2013, 2, 5), QTime(9, 30));
    return item;
}

// The member row of a number as the desk loads it (the first by key).
rentaldesk::MemberKey KeyOf(DbConnection& connection, const QString& code, double checkedBalance) {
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
    return key;
}

qint64 BookId(DbConnection& connection, const QString& bookCode) {
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 id = 0;
    if (rs.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 图书编号=?"), {bookCode}) && rs.RecordCount() > 0)
        rs.ReadInt(QStringLiteral("自动编号"), id);
    return id;
}

QList<PendingItem> TwoLoans(bool reversed) {
    QList<PendingItem> items = {Loan(kZhang, kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), 31.95),
                                Loan(kZhang, kSanguo, QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5)};
    if (reversed)
        std::swap(items[0], items[1]);
    return items;
}

// A second workstation: `rounds` postings of the two loans (in the given
// order) with a recharge after each. Prints how many recharges went in and
// exits with the number of failures.
int RunWorkstation(const QString& location, const QString& password, bool reversed, int rounds) {
    DbConnection connection;
    if (!connection.Connect(location, password)) {
        std::fprintf(stderr, "worker: %s\n", qPrintable(connection.LastError()));
        return 100;
    }
    vx::ErrorCollector errors;
    int failures = 0;
    int recharges = 0;
    QList<PendingItem> loans = TwoLoans(reversed);
    for (PendingItem& item : loans)
        item.bookId = BookId(connection, item.bookCode);
    // Each posting needs the member to hold at least its deposits.
    const rentaldesk::MemberKey member = KeyOf(connection, kZhang, 31.95 + 22.5);
    for (int i = 0; i < rounds; ++i) {
        if (!rentaldesk::PostBorrowItems(connection, member, loans).posted())
            ++failures;
        if (connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                               {1.0, kZhang}) == 1)
            ++recharges;
        else
            ++failures;
    }
    if (errors.hasError())
        std::fprintf(stderr, "worker: %s\n", qPrintable(errors.text()));
    std::printf("%d\n", recharges);
    return failures;
}

// The operator at a desk session: told things, answering every question No
// and confirming a borrow by collecting what must be recharged.
class Counter : public rentaldesk::DeskOperator {
public:
    void Tell(const QString& text, const QString&, Icon) override { told << text; }
    bool Ask(const QString&, const QString&) override { return false; }
    std::optional<double> ConfirmBorrow(const rentaldesk::ConfirmAmounts& amounts) override {
        confirmations << amounts;
        return vx::Round2(amounts.recharge);
    }
    QStringList told;
    QList<rentaldesk::ConfirmAmounts> confirmations;
};

// A desk session on the fixture's database with a member loaded.
struct DeskAt {
    DeskAt(const Fixture& f, rentaldesk::DeskMode mode, const QString& member) : session(state) {
        vx::Shared().dbPath = f.db.path();
        vx::Shared().dbPassword = f.db.password();
        session.SetOperator(&counter);
        loaded =
            session.StartUp() && session.SetMode(mode) && session.LookupMember(member) == rentaldesk::Outcome::Loaded;
    }
    rentaldesk::DeskState state;
    rentaldesk::DeskSession session;
    Counter counter;
    bool loaded = false;
};

// What a posting can change, for comparing before and after: the rentals,
// every member's money and loans, every book's counters.
QString Stored(Fixture& f) {
    QStringList parts;
    for (const char* sql : {"select count(*) as n from 租借表", "select count(*) as n from 租借表 where 是否归还='是'",
                            "select sum(合计租金) as n from 租借表", "select sum(帐户金额) as n from 会员表",
                            "select sum(借书本数) as n from 会员表", "select sum(是否借出) as n from 图书表",
                            "select sum(被借次数) as n from 图书表"})
        parts << vx::NumberText(vx::Round2(f.Real(QString::fromUtf8(sql), {}, QStringLiteral("n"))));
    DbRecordset rs;
    rs.Bind(&f.connection);
    if (rs.OpenSql(QStringLiteral("select 自动编号,帐户金额 from 会员表 order by 自动编号"))) {
        for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
            QString id, balance;
            rs.ReadText(QStringLiteral("自动编号"), id);
            rs.ReadText(QStringLiteral("帐户金额"), balance);
            parts << id + u':' + balance;
        }
    }
    return parts.join(u'/');
}

// The members, books and deposits the three-workstation test lends.
const QString kDeskMembers[] = {kZhang, kLi, kQian};
struct DeskBook {
    QString barcode, code, name;
    double deposit;
};
const DeskBook kDeskBooks[] = {{kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), 31.95},
                               {kSanguo, QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5},
                               {kCidian, QStringLiteral("B005"), QStringLiteral("词典"), 33.33}};

// One of three workstations: `rounds` times, lends a book to a member,
// credits the member 1, and takes back the member's oldest open rental
// (which another workstation may take back first: then nothing of the
// return is stored). Prints how many credits went in for each member and
// exits with the number of postings that failed otherwise.
int RunDesk(const QString& location, const QString& password, int desk, int rounds) {
    DbConnection connection;
    if (!connection.Connect(location, password)) {
        std::fprintf(stderr, "desk %d: %s\n", desk, qPrintable(connection.LastError()));
        return 100;
    }
    vx::ErrorCollector errors;
    int failures = 0;
    int credits[3] = {0, 0, 0};
    qint64 bookIds[3] = {0, 0, 0};
    for (int b = 0; b < 3; ++b)
        bookIds[b] = BookId(connection, kDeskBooks[b].code);
    for (int i = 0; i < rounds; ++i) {
        const int m = (desk + i) % 3;
        const QString& member = kDeskMembers[m];
        const int b = (desk * 2 + i) % 3;
        const DeskBook& book = kDeskBooks[b];
        PendingItem loan = Loan(member, book.barcode, book.code, book.name, book.deposit);
        loan.bookId = bookIds[b];
        // The member row as the desk loads it; every balance stays far above a deposit.
        const rentaldesk::MemberKey key = KeyOf(connection, member, book.deposit);
        if (!rentaldesk::PostBorrowItems(connection, key, {loan}).posted())
            ++failures;
        if (rentaldesk::Recharge(connection, key, 1.0) == rentaldesk::RechargeResult::Credited)
            ++credits[m];
        else
            ++failures;
        DbRecordset rs;
        rs.Bind(&connection);
        if (!rs.OpenSql(QStringLiteral("select 自动编号,条形码,图书编号,图书名称,本书押金 from 租借表 "
                                       "where 会员编号=? and 是否归还='否' order by 自动编号"),
                        {member}) ||
            rs.RecordCount() < 1) {
            ++failures;
            continue;
        }
        PendingItem back;
        QString id;
        rs.ReadText(QStringLiteral("自动编号"), id);
        rs.ReadText(QStringLiteral("条形码"), back.barcode);
        rs.ReadText(QStringLiteral("图书编号"), back.bookCode);
        rs.ReadText(QStringLiteral("图书名称"), back.bookName);
        rs.ReadReal(QStringLiteral("本书押金"), back.deposit);
        rs.Close();
        back.rentalId = id.toLongLong();
        back.totalRent = 0.1 * (1 + i % 4);
        if (i % 2 == 0)
            continue;
        const rentaldesk::PostingResult result = rentaldesk::PostReturnItems(connection, key, {back});
        // Refused only because another desk took it back meanwhile.
        if (!result.posted() && result.status != rentaldesk::PostingResult::Status::RentalClosed)
            ++failures;
    }
    if (errors.hasError() && failures > 0)
        std::fprintf(stderr, "desk %d: %s\n", desk, qPrintable(errors.text()));
    std::printf("%d %d %d\n", credits[0], credits[1], credits[2]);
    return failures;
}

} // namespace

class TestDeskPosting : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void borrowThenReturn() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QList<PendingItem> loans = TwoLoans(false);
        for (PendingItem& item : loans)
            item.bookId = BookId(f.connection, item.bookCode);
        QVERIFY(rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 100), loans).posted());
        QCOMPARE(vx::NumberText(f.Balance(kZhang)), vx::NumberText(100 - 31.95 - 22.5));
        QCOMPARE(f.Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kZhang}), 2);
        QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), 1);
        QCOMPARE(f.Count(QStringLiteral("select 被借次数 as n from 图书表 where 条形码=?"), {kSanguo}), 1);
        QCOMPARE(
            f.Text(QStringLiteral("select 借书日期 from 租借表 where 条形码=?"), {kSanguo}, QStringLiteral("借书日期")),
            QStringLiteral("2013年2月5日"));

        DbRecordset rs;
        rs.Bind(&f.connection);
        QVERIFY(rs.OpenSql(QStringLiteral("select * from 租借表 where 会员编号=? and 是否归还='否'"), {kZhang}));
        QCOMPARE(rs.RecordCount(), 2);
        QList<PendingItem> returns;
        for (int i = 0; i < rs.RecordCount(); ++i, rs.MoveNext()) {
            PendingItem item;
            QString id;
            rs.ReadText(QStringLiteral("自动编号"), id);
            rs.ReadText(QStringLiteral("条形码"), item.barcode);
            rs.ReadText(QStringLiteral("图书编号"), item.bookCode);
            rs.ReadText(QStringLiteral("图书名称"), item.bookName);
            rs.ReadReal(QStringLiteral("本书押金"), item.deposit);
            item.rentalId = id.toLongLong();
            item.totalRent = 1.2;
            returns.append(item);
        }
        rs.Close();
        QVERIFY(rentaldesk::PostReturnItems(f.connection, KeyOf(f.connection, kZhang, 0), returns).posted());
        QCOMPARE(vx::NumberText(f.Balance(kZhang)), vx::NumberText(100 - 2 * 1.2));
        QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), 0);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='是'")), 2);
        // Returned already: a second return of the same rentals stores nothing.
        const rentaldesk::PostingResult again =
            rentaldesk::PostReturnItems(f.connection, KeyOf(f.connection, kZhang, 0), returns);
        QCOMPARE(again.status, rentaldesk::PostingResult::Status::RentalClosed);
        QCOMPARE(again.items, (QList<int>{0, 1}));
        QCOMPARE(vx::NumberText(f.Balance(kZhang)), vx::NumberText(100 - 2 * 1.2));
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
    }

    // A member renumbered at another workstation: the money statement finds
    // no row, and nothing of the posting is stored.
    void memberGoneMeanwhile() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        const rentaldesk::MemberKey loaded = KeyOf(f.connection, kZhang, 100);
        QList<PendingItem> loans = TwoLoans(false);
        for (PendingItem& item : loans)
            item.bookId = BookId(f.connection, item.bookCode);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 会员编号='9999999999999' where 会员编号=?"),
                                      {kZhang}),
                 qint64(1));
        QCOMPARE(rentaldesk::PostBorrowItems(f.connection, loaded, loans).status,
                 rentaldesk::PostingResult::Status::MemberChanged);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 0);
        QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), 0);
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
        // The connection works on.
        PendingItem loan =
            Loan(QStringLiteral("9999999999999"), kSanguo, QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5);
        loan.bookId = BookId(f.connection, loan.bookCode);
        QVERIFY(
            rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, QStringLiteral("9999999999999"), 100), {loan})
                .posted());
    }

    // A lost card's number registered again: two rows hold one number. The
    // loan and the return move money on the row the desk loaded, never on
    // the lost card's.
    void memberOwnRowOnly() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QCOMPARE(f.connection.Execute(
                     QStringLiteral("insert into 会员表(会员编号,会员姓名,会员类型,帐户金额,会员状态) "
                                    "values(?,?,?,?,?)"),
                     {kZhang, QStringLiteral("张三旧卡"), QStringLiteral("普通"), 500.0, QStringLiteral("挂失")}),
                 qint64(1));
        const QString lostCard = QStringLiteral("select %1 as n from 会员表 where 会员状态='挂失' and 会员编号=?");
        SetNow(At(2013, 2, 5, 9));
        {
            DeskAt desk(f, rentaldesk::DeskMode::Borrow, kZhang);
            QVERIFY(desk.loaded);
            QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
            desk.session.Checkout();
            QCOMPARE(desk.counter.told, QStringList());
        }
        QCOMPARE(f.Real(lostCard.arg(QStringLiteral("帐户金额")), {kZhang}, QStringLiteral("n")), 500.0);
        QCOMPARE(f.Count(lostCard.arg(QStringLiteral("借书本数")), {kZhang}), 0);
        QCOMPARE(vx::NumberText(
                     f.Real(QStringLiteral("select 帐户金额 as n from 会员表 where 会员状态='正常' and 会员编号=?"),
                            {kZhang}, QStringLiteral("n"))),
                 QStringLiteral("68.05"));

        SetNow(At(2013, 2, 5, 18));
        {
            DeskAt desk(f, rentaldesk::DeskMode::Return, kZhang);
            QVERIFY(desk.loaded);
            QCOMPARE(desk.session.Member().state, QStringLiteral("正常"));
            QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
            desk.session.Checkout();
            QCOMPARE(desk.counter.told.size(), 1);
            QVERIFY2(desk.counter.told[0].startsWith(QStringLiteral("该次还书业务顺利完成!")),
                     qPrintable(desk.counter.told[0]));
        }
        QCOMPARE(f.Real(lostCard.arg(QStringLiteral("帐户金额")), {kZhang}, QStringLiteral("n")), 500.0);
        QCOMPARE(vx::NumberText(
                     f.Real(QStringLiteral("select 帐户金额 as n from 会员表 where 会员状态='正常' and 会员编号=?"),
                            {kZhang}, QStringLiteral("n"))),
                 QStringLiteral("99.6")); // 31.95 back, one day at 0.4 taken
        QVERIFY(dialogs.requests.isEmpty());
        vx::SetClock({});
    }

    // Another workstation changes the member row while the list waits: the
    // posting is refused, nothing is stored, the operator is told which
    // member, and the desk starts again.
    void memberChangedMeanwhile_data() {
        QTest::addColumn<bool>("returning");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("failed");
        const QString borrowFailed = QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!");
        const QString returnFailed = QStringLiteral("系统出错,业务失败,请重新尝试!");
        const QString renumber = QStringLiteral("update 会员表 set 会员编号='9999999999999' where 会员编号=?");
        const QString lost = QStringLiteral("update 会员表 set 会员状态='挂失' where 会员编号=?");
        const QString removed = QStringLiteral("delete from 会员表 where 会员编号=?");
        QTest::newRow("borrow, renumbered") << false << renumber << borrowFailed;
        QTest::newRow("borrow, card reported lost") << false << lost << borrowFailed;
        QTest::newRow("borrow, deleted") << false << removed << borrowFailed;
        QTest::newRow("return, renumbered") << true << renumber << returnFailed;
        QTest::newRow("return, card reported lost") << true << lost << returnFailed;
    }

    void memberChangedMeanwhile() {
        QFETCH(bool, returning);
        QFETCH(QString, change);
        QFETCH(QString, failed);
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        if (returning)
            QVERIFY(f.AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5)) > 0);
        DeskAt desk(f, returning ? rentaldesk::DeskMode::Return : rentaldesk::DeskMode::Borrow, kZhang);
        QVERIFY(desk.loaded);
        QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
        QCOMPARE(f.connection.Execute(change, {kZhang}), qint64(1));
        const QString changed = Stored(f);

        desk.session.Checkout();
        QCOMPARE(desk.counter.told.size(), 1);
        const QString told = desk.counter.told[0];
        QVERIFY2(told.startsWith(failed + u'\n') &&
                     told.contains(QStringLiteral("会员编号%1的会员资料已在其他工作站修改").arg(kZhang)),
                 qPrintable(told));
        QCOMPARE(Stored(f), changed);
        QVERIFY(!desk.session.MemberLoaded());
        QVERIFY(desk.session.Pending().isEmpty());
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
    }

    // The member's balance changes at another workstation between the
    // confirmation and the posting: less than was checked refuses the loan
    // (nothing stored, the balance now stored told and shown, the list kept
    // for a new confirmation); more lets it through.
    void balanceChangedMeanwhile_data() {
        QTest::addColumn<double>("change");
        QTest::addColumn<bool>("refused");
        QTest::newRow("spent") << -80.0 << true;
        QTest::newRow("a cent spent") << -0.01 << true;
        QTest::newRow("recharged") << 5.0 << false;
    }

    void balanceChangedMeanwhile() {
        QFETCH(double, change);
        QFETCH(bool, refused);
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        DeskAt desk(f, rentaldesk::DeskMode::Borrow, kZhang); // balance 100
        QVERIFY(desk.loaded);
        QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added); // 31.95
        QCOMPARE(desk.session.LookupBarcode(kSanguo), rentaldesk::Outcome::Added);      // 22.5
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 会员编号=?"),
                                      {change, kZhang}),
                 qint64(1));
        const QString changed = Stored(f);
        const QString now = vx::NumberText(vx::Round2(100 + change));

        desk.session.Checkout();
        QCOMPARE(desk.counter.confirmations.size(), 1);
        QCOMPARE(desk.counter.confirmations[0].recharge, 0.0);
        if (!refused) {
            QCOMPARE(desk.counter.told, QStringList());
            QCOMPARE(vx::NumberText(vx::Round2(f.Balance(kZhang))), vx::NumberText(vx::Round2(100 + change - 54.45)));
            QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 2);
            return;
        }
        QCOMPARE(desk.counter.told.size(), 1);
        const QString told = desk.counter.told[0];
        QVERIFY2(told.startsWith(QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!\n")) &&
                     told.contains(QStringLiteral("帐户金额现为%1元").arg(now)) &&
                     told.contains(QStringLiteral("确认时的100元")),
                 qPrintable(told));
        QCOMPARE(Stored(f), changed);
        QCOMPARE(desk.session.Pending().size(), 2);
        QVERIFY(desk.session.MemberLoaded());
        QCOMPARE(vx::NumberText(desk.session.Member().balance), now);

        // Confirmed again against the balance stored: the member pays in what
        // is missing, and the loan goes through.
        desk.counter.told.clear();
        desk.session.Checkout();
        QCOMPARE(desk.counter.confirmations.size(), 2);
        QCOMPARE(vx::NumberText(desk.counter.confirmations[1].recharge),
                 vx::NumberText(std::max(0.0, vx::Round2(54.45 - (100 + change)))));
        QCOMPARE(desk.counter.told, QStringList());
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 2);
        QVERIFY2(vx::AmountEqual(f.Balance(kZhang), std::max(0.0, 100 + change - 54.45)),
                 qPrintable(vx::NumberText(f.Balance(kZhang))));
        QCOMPARE(f.Counters(QStringLiteral("B001")), QStringLiteral("1/1"));
        QVERIFY(desk.session.Pending().isEmpty());
        QVERIFY(dialogs.requests.isEmpty());
    }

    // Two books wait to be returned; another counter takes one of them back
    // meanwhile. Nothing is stored, the operator is told which book, and the
    // list stays: without that row the other book is returned.
    void returnClosedElsewhere() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        const qint64 first = f.AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
        const qint64 second = f.AddRental(kZhang, kSanguo, QStringLiteral("B002"), 20, 0.5, QDate(2013, 2, 5));
        QVERIFY(first > 0 && second > first);
        SetNow(At(2013, 2, 5, 18)); // one day's rent each
        DeskAt desk(f, rentaldesk::DeskMode::Return, kZhang);
        QVERIFY(desk.loaded);
        QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
        QCOMPARE(desk.session.LookupBarcode(kSanguo), rentaldesk::Outcome::Added);

        QCOMPARE(f.connection.Execute(QStringLiteral("update 租借表 set 是否归还='是',合计租金=0.5 where 自动编号=?"),
                                      {second}),
                 qint64(1));
        QCOMPARE(
            f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+19.5 where 会员编号=?"), {kZhang}),
            qint64(1));
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 是否借出=是否借出-1 where 图书编号='B002'")),
                 qint64(1));
        const QString closed = Stored(f);

        desk.session.Checkout();
        QCOMPARE(desk.counter.told.size(), 1);
        const QString told = desk.counter.told[0];
        QVERIFY2(told.startsWith(QStringLiteral("系统出错,业务失败,请重新尝试!\n")) &&
                     told.contains(QStringLiteral("条形码%1《三国演义》").arg(kSanguo)) && !told.contains(kHongloumeng),
                 qPrintable(told));
        QCOMPARE(Stored(f), closed);
        QCOMPARE(desk.session.Pending().size(), 2);
        QVERIFY(desk.session.MemberLoaded());

        QVERIFY(desk.session.RemovePending(1));
        desk.counter.told.clear();
        desk.session.Checkout();
        QCOMPARE(desk.counter.told.size(), 1);
        QCOMPARE(desk.counter.told[0], QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： 149"));
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='否'")), 0);
        QCOMPARE(f.Counters(QStringLiteral("B001")), QStringLiteral("0/0"));
        QCOMPARE(f.Counters(QStringLiteral("B002")), QStringLiteral("0/0"));
        QVERIFY(dialogs.requests.isEmpty());
        vx::SetClock({});
    }

    // The book row of a list item is no longer the one row it was: changed
    // or deleted at another workstation, or (for a return, which finds the
    // book by its barcode, number and title) held twice. Nothing is stored
    // and the operator is told which book; the list stays.
    void bookChangedMeanwhile_data() {
        QTest::addColumn<bool>("returning");
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("rows");
        const QString renamed = QStringLiteral("update 图书表 set 图书名称='红楼梦（新版）' where 图书编号='B001'");
        const QString removed = QStringLiteral("delete from 图书表 where 图书编号='B001'");
        const QString doubled =
            QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量,是否借出) "
                           "select 条形码,图书编号,图书名称,类型,定价,拥有数量,是否借出 from 图书表 "
                           "where 图书编号='B001'");
        QTest::newRow("borrow, renamed") << false << renamed << 0;
        QTest::newRow("borrow, deleted") << false << removed << 0;
        QTest::newRow("return, renamed") << true << renamed << 0;
        QTest::newRow("return, held twice") << true << doubled << 2;
    }

    void bookChangedMeanwhile() {
        QFETCH(bool, returning);
        QFETCH(QString, change);
        QFETCH(int, rows);
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        if (returning)
            QVERIFY(f.AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5)) > 0);
        SetNow(At(2013, 2, 6, 9));
        DeskAt desk(f, returning ? rentaldesk::DeskMode::Return : rentaldesk::DeskMode::Borrow, kZhang);
        QVERIFY(desk.loaded);
        QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
        QCOMPARE(desk.session.LookupBarcode(kSanguo),
                 returning ? rentaldesk::Outcome::NotFound : rentaldesk::Outcome::Added);
        QCOMPARE(f.connection.Execute(change), qint64(1));
        const QString changed = Stored(f);

        desk.session.Checkout();
        QCOMPARE(desk.counter.told.size(), 1);
        const QString told = desk.counter.told[0];
        QVERIFY2(
            told.contains(QStringLiteral("条形码%1《红楼梦》（图书编号B001）：%2条").arg(kHongloumeng).arg(rows)) &&
                !told.contains(kSanguo),
            qPrintable(told));
        QCOMPARE(Stored(f), changed);
        QCOMPARE(desk.session.Pending().size(), returning ? 1 : 2);
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
        vx::SetClock({});
    }

    // Two workstations (two processes) post loans of the same two books,
    // the only copies, for the same member at the same time, in opposite
    // order, each recharging in between: every posting and every recharge
    // is stored, none fails on a lock, and the money and counters add up.
    void twoWorkstationsAtOnce() {
        Fixture f;
        QVERIFY(f.valid);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=10000 where 会员编号=?"), {kZhang}),
                 qint64(1));
        constexpr int kRounds = 40;
        QProcess first, second;
        for (QProcess* p : {&first, &second}) {
            p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            p->start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--workstation"), f.db.path(), f.db.password(),
                      p == &second ? QStringLiteral("reversed") : QStringLiteral("straight"),
                      QString::number(kRounds)});
        }
        int recharges = 0;
        for (QProcess* p : {&first, &second}) {
            QVERIFY(p->waitForFinished(300000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            recharges += p->readAllStandardOutput().trimmed().toInt();
        }
        QCOMPARE(recharges, 2 * kRounds);
        const int loans = 2 * kRounds;
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 2 * loans);
        QCOMPARE(f.Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kZhang}), 2 * loans);
        for (const QString& barcode : {kHongloumeng, kSanguo}) {
            QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {barcode}), loans);
            QCOMPARE(f.Count(QStringLiteral("select 被借次数 as n from 图书表 where 条形码=?"), {barcode}), loans);
        }
        QCOMPARE(vx::NumberText(vx::Round2(f.Balance(kZhang))),
                 vx::NumberText(vx::Round2(10000 + recharges - loans * (31.95 + 22.5))));
        QCOMPARE(vx::NumberText(vx::Round2(
                     f.Real(QStringLiteral("select sum(本书押金) as n from 租借表"), {}, QStringLiteral("n")))),
                 vx::NumberText(vx::Round2(loans * (31.95 + 22.5))));
    }

    // Three workstations (three processes) lend, credit and take back for
    // the same three members and books at once, a fixed number of rounds
    // each. Afterwards every book's copies on loan equal its open rentals
    // and its loans its rentals, every member's count of books borrowed
    // equals the member's rentals, and every balance equals its start plus
    // the credits less the deposits still out and the rents paid.
    void threeWorkstationsReconcile() {
        Fixture f;
        QVERIFY(f.valid);
        constexpr double kStart = 1000;
        for (const QString& member : kDeskMembers)
            QCOMPARE(
                f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=? where 会员编号=?"), {kStart, member}),
                qint64(1));
        constexpr int kRounds = 24;
        QProcess desks[3];
        for (int d = 0; d < 3; ++d) {
            desks[d].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            desks[d].start(
                QCoreApplication::applicationFilePath(),
                {QStringLiteral("--desk"), f.db.path(), f.db.password(), QString::number(d), QString::number(kRounds)});
        }
        int credits[3] = {0, 0, 0};
        for (QProcess& p : desks) {
            QVERIFY(p.waitForFinished(300000));
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QCOMPARE(p.exitCode(), 0);
            const QList<QByteArray> counts = p.readAllStandardOutput().trimmed().split(' ');
            QCOMPARE(counts.size(), 3);
            for (int m = 0; m < 3; ++m)
                credits[m] += counts[m].toInt();
        }
        QCOMPARE(credits[0] + credits[1] + credits[2], 3 * kRounds);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 3 * kRounds);
        for (const DeskBook& book : kDeskBooks) {
            QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {book.barcode}),
                     f.Count(QStringLiteral("select count(*) as n from 租借表 where 条形码=? and 是否归还='否'"),
                             {book.barcode}));
            QCOMPARE(f.Count(QStringLiteral("select 被借次数 as n from 图书表 where 条形码=?"), {book.barcode}),
                     f.Count(QStringLiteral("select count(*) as n from 租借表 where 条形码=?"), {book.barcode}));
        }
        for (int m = 0; m < 3; ++m) {
            const QString& member = kDeskMembers[m];
            QCOMPARE(f.Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {member}),
                     f.Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {member}));
            const double out = f.Real(QStringLiteral("select coalesce(sum(本书押金),0) as n from 租借表 "
                                                     "where 会员编号=? and 是否归还='否'"),
                                      {member}, QStringLiteral("n"));
            const double rents = f.Real(QStringLiteral("select coalesce(sum(合计租金),0) as n from 租借表 "
                                                       "where 会员编号=? and 是否归还='是'"),
                                        {member}, QStringLiteral("n"));
            QCOMPARE(vx::NumberText(vx::Round2(f.Balance(member))),
                     vx::NumberText(vx::Round2(kStart + credits[m] - out - rents)));
        }
        // Some rentals were taken back, some are still out.
        QVERIFY(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='是'")) > 0);
        QVERIFY(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='否'")) > 0);
    }
};

int main(int argc, char* argv[]) {
    if (argc == 6 && std::strcmp(argv[1], "--desk") == 0) {
        QCoreApplication app(argc, argv);
        return RunDesk(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    }
    if (argc == 6 && std::strcmp(argv[1], "--workstation") == 0) {
        QCoreApplication app(argc, argv);
        return RunWorkstation(QString::fromUtf8(argv[2]), QString::fromUtf8(argv[3]),
                              std::strcmp(argv[4], "reversed") == 0, std::atoi(argv[5]));
    }
    QApplication app(argc, argv);
    TestDeskPosting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deskposting.moc"

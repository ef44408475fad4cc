// The desk's postings on both engines (run as tst_deskposting_server against
// a PostgreSQL server): what a posting stores, that every statement changes
// exactly the member or book row it is meant for, what the desk session
// says and keeps when another workstation changed a row meanwhile, and
// workstations as processes of their own: posting for the same member and
// the last copies at the same time, returning the same rental at once,
// posting while a backup is taken, and killed in the middle of a posting.
// Each such test proves that the processes' work overlapped.

#include "common/errorsink.h"
#include "deskat.h"
#include "deskfixture.h"
#include "rentaldesk/deskposting.h"
#include "rentaldesk/desksession.h"
#include "store/backup.h"
#include "store/check.h"
#include "twoprocess.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <unistd.h>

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

qint64 BookId(DbConnection& connection, const QString& bookCode) {
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 id = 0;
    if (rs.OpenSql(QStringLiteral("select 自动编号 from 图书表 where 图书编号=?"), {bookCode}) && rs.RecordCount() > 0)
        rs.ReadInt(QStringLiteral("自动编号"), id);
    return id;
}

// The newest rental's key.
qint64 RentalKey(DbConnection& connection) {
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 id = 0;
    if (rs.OpenSql(QStringLiteral("select max(自动编号) as n from 租借表")) && rs.RecordCount() > 0)
        rs.ReadInt(QStringLiteral("n"), id);
    return id;
}

QList<PendingItem> TwoLoans(bool reversed) {
    QList<PendingItem> items = {Loan(kZhang, kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), 31.95),
                                Loan(kZhang, kSanguo, QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5)};
    if (reversed)
        std::swap(items[0], items[1]);
    return items;
}

// A second workstation, `who` ("straight" or "reversed"): `rounds`
// postings of the two loans (in its order) with a recharge after each. It
// starts at the barrier "start", meets the other at "middle" after its
// first round (both are then inside their work), and records its span.
// Prints how many recharges went in; fails when a posting or recharge did.
int RunWorkstation(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 4)
        return vxtest::ChildFails(QStringLiteral("workstation: location, password, order, rounds"), 2);
    const QString who = arguments.at(2);
    const int rounds = arguments.at(3).toInt();
    DbConnection connection;
    if (!connection.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("workstation: ") + connection.LastError(), 100);
    vx::ErrorCollector errors;
    int failures = 0;
    int recharges = 0;
    QList<PendingItem> loans = TwoLoans(who == QStringLiteral("reversed"));
    for (PendingItem& item : loans)
        item.bookId = BookId(connection, item.bookCode);
    // Each posting needs the member to hold at least its deposits.
    const rentaldesk::MemberKey member = KeyOf(connection, kZhang, 31.95 + 22.5);
    if (!meeting.Arrive(QStringLiteral("start"), who, 2))
        return vxtest::kMissedWait;
    vxtest::Span span;
    span.Begin();
    for (int i = 0; i < rounds; ++i) {
        if (!rentaldesk::PostBorrowItems(connection, member, loans).posted())
            ++failures;
        if (rentaldesk::Recharge(connection, member, 1.0) == rentaldesk::RechargeResult::Credited)
            ++recharges;
        else
            ++failures;
        if (i == 0 && !meeting.Arrive(QStringLiteral("middle"), who, 2))
            return vxtest::kMissedWait;
    }
    span.End();
    meeting.Record(who, span);
    std::printf("%d\n", recharges);
    if (failures > 0)
        return vxtest::ChildFails(
            QStringLiteral("workstation %1: %2 failed: %3").arg(who).arg(failures).arg(errors.text()));
    return 0;
}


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
// return is stored), as operator 柜台<desk>. Prints how many credits went in
// for each member and how many ledger rows its postings reported; exits with
// the number of postings that failed otherwise.
int RunDesk(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 4)
        return vxtest::ChildFails(QStringLiteral("desk: location, password, desk, rounds"), 2);
    const int desk = arguments.at(2).toInt();
    const int rounds = arguments.at(3).toInt();
    DbConnection connection;
    if (!connection.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("desk %1: %2").arg(desk).arg(connection.LastError()), 100);
    vx::ErrorCollector errors;
    int failures = 0;
    int credits[3] = {0, 0, 0};
    qint64 ledgerRows = 0;
    qint64 bookIds[3] = {0, 0, 0};
    for (int b = 0; b < 3; ++b)
        bookIds[b] = BookId(connection, kDeskBooks[b].code);
    if (!meeting.Arrive(QStringLiteral("start"), QString::number(desk), 3))
        return vxtest::kMissedWait;
    vxtest::Span span;
    span.Begin();
    for (int i = 0; i < rounds; ++i) {
        const int m = (desk + i) % 3;
        const QString& member = kDeskMembers[m];
        const int b = (desk * 2 + i) % 3;
        const DeskBook& book = kDeskBooks[b];
        PendingItem loan = Loan(member, book.barcode, book.code, book.name, book.deposit);
        loan.bookId = bookIds[b];
        // The member row as the desk loads it; every balance stays far above a deposit.
        rentaldesk::MemberKey key = KeyOf(connection, member, book.deposit);
        key.operatorName = QStringLiteral("柜台%1").arg(desk);
        const rentaldesk::PostingResult lent = rentaldesk::PostBorrowItems(connection, key, {loan});
        if (lent.posted())
            ledgerRows += lent.ledgerKeys.size();
        else
            ++failures;
        qint64 rechargeKey = 0;
        if (rentaldesk::Recharge(connection, key, 1.0, &rechargeKey) == rentaldesk::RechargeResult::Credited &&
            rechargeKey > 0) {
            ++credits[m];
            ++ledgerRows;
        } else {
            ++failures;
        }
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
        if (result.posted())
            ledgerRows += result.ledgerKeys.size();
        else if (result.status != rentaldesk::PostingResult::Status::RentalClosed)
            ++failures;
    }
    span.End();
    meeting.Record(QString::number(desk), span);
    std::printf("%d %d %d %lld\n", credits[0], credits[1], credits[2], static_cast<long long>(ledgerRows));
    if (failures > 0)
        return vxtest::ChildFails(QStringLiteral("desk %1: %2 failed: %3").arg(desk).arg(failures).arg(errors.text()));
    return 0;
}

// The open rental of key `id` as the return desk reads it, with its rent.
bool ReadOpenRental(DbConnection& connection, qint64 id, double rent, PendingItem& item) {
    DbRecordset rs;
    rs.Bind(&connection);
    QString key;
    if (!rs.OpenSql(QStringLiteral("select 自动编号,会员编号,条形码,图书编号,图书名称,本书押金 from 租借表 "
                                   "where 自动编号=? and 是否归还='否'"),
                    {id}) ||
        rs.RecordCount() != 1)
        return false;
    rs.ReadText(QStringLiteral("自动编号"), key);
    rs.ReadText(QStringLiteral("会员编号"), item.memberCode);
    rs.ReadText(QStringLiteral("条形码"), item.barcode);
    rs.ReadText(QStringLiteral("图书编号"), item.bookCode);
    rs.ReadText(QStringLiteral("图书名称"), item.bookName);
    rs.ReadReal(QStringLiteral("本书押金"), item.deposit);
    item.rentalId = key.toLongLong();
    item.totalRent = rent;
    return true;
}

// A return desk, `who`: for each rental key given, reads the rental as
// open, meets the other desk (both have read it open before either posts),
// and posts its return. Prints one letter per rental: P posted, C refused
// as closed meanwhile, F failed otherwise.
int RunReturner(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 4)
        return vxtest::ChildFails(QStringLiteral("returner: location, password, who, rentals"), 2);
    const QString who = arguments.at(2);
    DbConnection connection;
    if (!connection.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("returner: ") + connection.LastError(), 100);
    vx::ErrorCollector errors;
    const QStringList rentals = arguments.at(3).split(u',');
    if (!meeting.Arrive(QStringLiteral("start"), who, 2))
        return vxtest::kMissedWait;
    QByteArray outcomes;
    vxtest::Span span;
    span.Begin();
    for (int i = 0; i < rentals.size(); ++i) {
        PendingItem item;
        if (!ReadOpenRental(connection, rentals.at(i).toLongLong(), 0.4, item))
            return vxtest::ChildFails(QStringLiteral("returner %1: rental %2 not open").arg(who, rentals.at(i)));
        const rentaldesk::MemberKey member = KeyOf(connection, item.memberCode, 0);
        if (!meeting.Arrive(QStringLiteral("loaded.%1").arg(i), who, 2))
            return vxtest::kMissedWait;
        const rentaldesk::PostingResult result = rentaldesk::PostReturnItems(connection, member, {item});
        outcomes += result.posted()                                                    ? 'P'
                    : result.status == rentaldesk::PostingResult::Status::RentalClosed ? 'C'
                                                                                       : 'F';
    }
    span.End();
    meeting.Record(who, span);
    std::printf("%s\n", outcomes.constData());
    return 0;
}

// A desk lending and taking back 红楼梦 for 张三 over and over, one posting
// each, until the backup is done ("backed-up") and three more lendings
// went in. Says "posting" after its third lending, records its span and
// prints its postings; fails when a posting did.
int RunPoster(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 2)
        return vxtest::ChildFails(QStringLiteral("poster: location, password"), 2);
    DbConnection connection;
    if (!connection.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("poster: ") + connection.LastError(), 100);
    vx::ErrorCollector errors;
    PendingItem loan = Loan(kZhang, kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), 31.95);
    loan.bookId = BookId(connection, loan.bookCode);
    int postings = 0;
    int after = 0;
    vxtest::Span span;
    span.Begin();
    const QDeadlineTimer deadline(vxtest::kMeetMillis);
    for (int i = 0; after < 3; ++i) {
        if (deadline.hasExpired())
            return vxtest::ChildFails(QStringLiteral("poster: no backup within the deadline"), vxtest::kMissedWait);
        const bool backedUp = meeting.Has(QStringLiteral("backed-up"));
        qint64 rental = 0;
        if (!rentaldesk::PostBorrowItems(connection, KeyOf(connection, kZhang, loan.deposit), {loan}).posted() ||
            (rental = RentalKey(connection)) <= 0)
            return vxtest::ChildFails(QStringLiteral("poster: lending %1 failed: %2").arg(i).arg(errors.text()));
        ++postings;
        if (i == 2 && !meeting.Mark(QStringLiteral("posting")))
            return 2;
        PendingItem back;
        if (!ReadOpenRental(connection, rental, 0.4, back) ||
            !rentaldesk::PostReturnItems(connection, KeyOf(connection, kZhang, 0), {back}).posted())
            return vxtest::ChildFails(QStringLiteral("poster: return %1 failed: %2").arg(i).arg(errors.text()));
        ++postings;
        if (backedUp)
            ++after;
    }
    span.End();
    meeting.Record(QStringLiteral("poster"), span);
    std::printf("%d\n", postings);
    return 0;
}

// A desk killed in the middle of lending two books to 张三: it says
// "posting" and posts; the test holds it inside the book statements and
// kills it there.
int RunCrasher(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 2)
        return vxtest::ChildFails(QStringLiteral("crasher: location, password"), 2);
    DbConnection connection;
    if (!connection.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("crasher: ") + connection.LastError(), 100);
    QList<PendingItem> loans = TwoLoans(false);
    for (PendingItem& item : loans)
        item.bookId = BookId(connection, item.bookCode);
    const rentaldesk::MemberKey member = KeyOf(connection, kZhang, 31.95 + 22.5);
    if (!meeting.Mark(QStringLiteral("posting")))
        return 2;
    rentaldesk::PostBorrowItems(connection, member, loans);
    // Reached only when the test did not kill it.
    return vxtest::ChildFails(QStringLiteral("crasher: the posting ended"));
}

// The files under a run directory (names relative to it), but the logs a
// connection keeps beside the database file while it is open.
QStringList RunFiles(const QString& runDir) {
    QStringList files;
    QDirIterator it(runDir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QDir(runDir).relativeFilePath(it.next());
        if (!name.endsWith(QStringLiteral("-wal")) && !name.endsWith(QStringLiteral("-shm")))
            files << name;
    }
    files.sort();
    return files;
}

// Tells whether another process holds the write lock of the database file:
// the engine takes it (a lock on the first lock byte of the shared-memory
// file beside the log) for the whole of a writing transaction. Its
// descriptor stays open until the probe goes: closing a descriptor of the
// file would drop the locks this process's own connection holds on it, so
// the probe must outlive that connection.
class WriteLockProbe {
public:
    explicit WriteLockProbe(const QString& dbPath)
        : m_fd(::open(QFile::encodeName(dbPath + QStringLiteral("-shm")).constData(), O_RDONLY | O_CLOEXEC)) {}
    ~WriteLockProbe() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    WriteLockProbe(const WriteLockProbe&) = delete;
    WriteLockProbe& operator=(const WriteLockProbe&) = delete;
    bool isValid() const { return m_fd >= 0; }
    bool Held() const {
        struct flock probe = {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = 120; // the write lock's byte
        probe.l_len = 1;
        return ::fcntl(m_fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    }

private:
    int m_fd;
};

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

    // A loan and its return at counters whose clocks are off by `*Skew`
    // hours (each counter's clock reads the true time plus its skew). On a
    // server the loan's date, the rent and the ledger's times follow the
    // server's clock, the true time; on the file the counter's own clock is
    // the time. Lent at 1:00 on 5 February, taken back at 12:00 on the 7th:
    // 2.5 days at 0.4 by the true time.
    void datedByTheDatabaseClock_data() {
        QTest::addColumn<int>("loanSkew");
        QTest::addColumn<int>("returnSkew");
        QTest::addColumn<QDate>("borrowedOnFile");
        QTest::addColumn<double>("rentOnFile");
        QTest::newRow("taken back at a counter a day ahead") << 0 << 24 << QDate(2013, 2, 5) << 1.4;
        QTest::newRow("lent at a counter a day ahead") << 24 << 0 << QDate(2013, 2, 6) << 0.6;
        QTest::newRow("lent and taken back at a counter 3 hours behind")
            << -3 << -3 << QDate(2013, 2, 4) << 1.35;
    }
    void datedByTheDatabaseClock() {
        QFETCH(int, loanSkew);
        QFETCH(int, returnSkew);
        QFETCH(QDate, borrowedOnFile);
        QFETCH(double, rentOnFile);
        struct TrueClocks {
            ~TrueClocks() {
                vx::SetClock({});
                vx::SetSystemClockSkew(0);
            }
        } restore;
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        const bool server = f.db.onServer();
        const QDateTime lent = At(2013, 2, 5, 1), returned = At(2013, 2, 7, 12);
        // The counter's clock: its own reading of the true moment, and the
        // skew its connection measures against the database's clock.
        const auto counterAt = [](const QDateTime& moment, int skew) {
            vx::SetSystemClockSkew(qint64(skew) * 3600 * 1000);
            SetNow(moment.addSecs(skew * 3600));
        };
        counterAt(lent, loanSkew);
        {
            DeskAt desk(f, rentaldesk::DeskMode::Borrow, kZhang);
            QVERIFY(desk.loaded);
            QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
            desk.session.Checkout();
            QCOMPARE(desk.counter.told, QStringList());
        }
        counterAt(returned, returnSkew);
        {
            DeskAt desk(f, rentaldesk::DeskMode::Return, kZhang);
            QVERIFY(desk.loaded);
            QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
            desk.session.Checkout();
            QCOMPARE(desk.counter.told.size(), 1);
        }
        QCOMPARE(f.Text(QStringLiteral("select 借书日期 from 租借表"), {}, QStringLiteral("借书日期")),
                 vx::DateText(server ? QDate(2013, 2, 5) : borrowedOnFile));
        const double rent = server ? 1.0 : rentOnFile;
        QCOMPARE(f.Real(QStringLiteral("select 合计租金 from 租借表"), {}, QStringLiteral("合计租金")), rent);
        const auto timeOf = [server](const QDateTime& moment, int skew) {
            return (server ? moment : moment.addSecs(skew * 3600)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        };
        QStringList ledger;
        for (const LedgerRow& row : LedgerRows(f.connection, kZhang))
            ledger << row.kind + u' ' + row.time + u' ' + vx::NumberText(row.amount);
        QCOMPARE(ledger, QStringList({QStringLiteral("押金 %1 -31.95").arg(timeOf(lent, loanSkew)),
                                      QStringLiteral("退押金 %1 31.95").arg(timeOf(returned, returnSkew)),
                                      QStringLiteral("租金 %1 %2").arg(timeOf(returned, returnSkew),
                                                                       vx::NumberText(-rent))}));
        QVERIFY(dialogs.requests.isEmpty());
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
                     told.contains(QStringLiteral("帐户金额现为%1元").arg(vx::MoneyText(100 + change))) &&
                     told.contains(QStringLiteral("确认时的100.00元")),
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

    // The posting itself refuses a loan the balance cannot cover, whoever
    // calls it (here with no confirmation and its recharge before it): the
    // account never goes below zero by a loan, and nothing is stored.
    void loanBeyondTheBalance_data() {
        QTest::addColumn<double>("balance");
        QTest::addColumn<bool>("posted");
        QTest::newRow("short by a fen") << 54.44 << false;
        QTest::newRow("the first deposit only") << 31.95 << false;
        QTest::newRow("nothing") << 0.0 << false;
        QTest::newRow("exactly the deposits") << 54.45 << true;
        QTest::newRow("in debt") << -0.4 << false;
    }
    void loanBeyondTheBalance() {
        QFETCH(double, balance);
        QFETCH(bool, posted);
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QCOMPARE(
            f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=? where 会员编号=?"), {balance, kZhang}),
            qint64(1));
        QVERIFY(f.OpenLedger());
        const QString before = Stored(f);
        QList<PendingItem> loans = TwoLoans(false); // 31.95 + 22.5
        for (PendingItem& item : loans)
            item.bookId = BookId(f.connection, item.bookCode);
        // The caller read the balance right, and posts more than it covers.
        const rentaldesk::PostingResult result =
            rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, balance), loans);
        QCOMPARE(result.posted(), posted);
        if (posted) {
            QCOMPARE(vx::MoneyText(f.Balance(kZhang)), QStringLiteral("0.00"));
            QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 2);
            return;
        }
        QCOMPARE(result.status, rentaldesk::PostingResult::Status::BalanceShort);
        QCOMPARE(Stored(f), before);
        QCOMPARE(f.Balance(kZhang), balance);
    }

    // A book of price 0 lent to a member holding 0 and returned the same day:
    // a day's rent is due and the balance goes below zero. That debt is
    // shown at the desk, told (not refused) by the check, and the next loan
    // collects it with the deposits, whatever their sum.
    void debtCollectedByNextLoan_data() {
        QTest::addColumn<QString>("next"); // the barcode lent next
        QTest::addColumn<double>("deposit");
        QTest::newRow("another book of price 0") << QStringLiteral("9787000000009") << 0.0;
        QTest::newRow("a book with a deposit") << kSanguo << 22.5;
    }
    void debtCollectedByNextLoan() {
        QFETCH(QString, next);
        QFETCH(double, deposit);
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=0 where 会员编号=?"), {kLi}),
                 qint64(1));
        QCOMPARE(f.connection.Execute(QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量) "
                                                     "values(?,'B009','赠书','小说',0,2)"),
                                      {QStringLiteral("9787000000009")}),
                 qint64(1));
        QVERIFY(f.OpenLedger());
        SetNow(At(2026, 3, 2, 9));
        {
            DeskAt lend(f, rentaldesk::DeskMode::Borrow, kLi);
            QVERIFY(lend.loaded);
            QCOMPARE(lend.session.LookupBarcode(QStringLiteral("9787000000009")), rentaldesk::Outcome::Added);
            lend.session.Checkout();
            QCOMPARE(lend.counter.confirmations.size(), 1);
            QCOMPARE(vx::MoneyText(lend.counter.confirmations.at(0).recharge), QStringLiteral("0.00"));
        }
        SetNow(At(2026, 3, 2, 15));
        {
            DeskAt back(f, rentaldesk::DeskMode::Return, kLi);
            QVERIFY(back.loaded);
            QCOMPARE(back.session.LookupBarcode(QStringLiteral("9787000000009")), rentaldesk::Outcome::Added);
            back.session.Checkout();
        }
        // A day's rent of 小说 at the full rate.
        QCOMPARE(vx::MoneyText(f.Balance(kLi)), QStringLiteral("-0.50"));
        QList<vx::store::CheckFinding> findings;
        QVERIFY(vx::store::CheckDatabase(f.connection, findings));
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.at(0).kind, vx::store::CheckFinding::Kind::Debt);
        QVERIFY(findings.at(0).IsInformation());

        DeskAt lend(f, rentaldesk::DeskMode::Borrow, kLi);
        QVERIFY(lend.loaded);
        QVERIFY2(lend.session.Status().contains(QStringLiteral("欠款0.50元")), qPrintable(lend.session.Status()));
        QCOMPARE(lend.session.LookupBarcode(next), rentaldesk::Outcome::Added);
        lend.session.Checkout();
        QCOMPARE(lend.counter.confirmations.size(), 1);
        QCOMPARE(vx::MoneyText(lend.counter.confirmations.at(0).recharge), vx::MoneyText(deposit + 0.5));
        QCOMPARE(vx::MoneyText(lend.counter.confirmations.at(0).debt), QStringLiteral("0.50"));
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='否'")), 1);
        QCOMPARE(vx::MoneyText(f.Balance(kLi)), QStringLiteral("0.00"));
        QVERIFY(vx::store::CheckDatabase(f.connection, findings));
        QVERIFY(findings.isEmpty());
        QCOMPARE(LedgerBroken(f), QString());
        vx::SetClock({});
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
        QCOMPARE(
            desk.counter.told[0],
            QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： 149.00\n  租金合计 ： 0.50元\n  实际退还 ： 29.50元"));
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

    // A loan keeps the book row it was lent from, and the return counts that
    // row back in while it still holds the rental's barcode, number and
    // title: a set entered twice (two rows alike in all three) is returned
    // on the row lent. A row deleted or renamed since still refuses. A
    // rental written before rentals kept their row finds it by the three
    // fields, and only when one row holds them.
    void returnFindsTheCopyLent_data() {
        QTest::addColumn<bool>("keyed");       // lent by this program: the rental holds its row
        QTest::addColumn<bool>("twice");       // a second row alike, with a copy of its own out
        QTest::addColumn<QString>("change");   // done to the row lent, after the loan
        QTest::addColumn<int>("rows");         // -1: posted; else the rows the refused statement matched
        QTest::addColumn<QString>("counters"); // 是否借出 of the rows of B001 by key, after the return
        const QString deleted = QStringLiteral("delete from 图书表 where 自动编号=?");
        const QString renamed = QStringLiteral("update 图书表 set 图书名称='红楼梦（新版）' where 自动编号=?");
        QTest::newRow("lent from one of two alike rows") << true << true << QString() << -1 << QStringLiteral("0,1");
        QTest::newRow("lent from the only row") << true << false << QString() << -1 << QStringLiteral("0");
        QTest::newRow("lent row deleted, an alike row left") << true << true << deleted << 0 << QStringLiteral("0");
        QTest::newRow("lent row renamed") << true << false << renamed << 0 << QStringLiteral("1");
        QTest::newRow("older rental, the only row") << false << false << QString() << -1 << QStringLiteral("0");
        QTest::newRow("older rental, two alike rows") << false << true << QString() << 2 << QStringLiteral("1,1");
    }

    void returnFindsTheCopyLent() {
        QFETCH(bool, keyed);
        QFETCH(bool, twice);
        QFETCH(QString, change);
        QFETCH(int, rows);
        QFETCH(QString, counters);
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        if (!keyed) // no row kept, as an older version wrote it
            QVERIFY(f.AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5)) > 0);
        if (twice)
            QCOMPARE(f.connection.Execute(
                         QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价,拥有数量,是否借出) "
                                        "select 条形码,图书编号,图书名称,类型,定价,拥有数量,1 from 图书表 "
                                        "where 图书编号='B001'")),
                     qint64(1));
        const QString rowsOfBook =
            QStringLiteral("select 是否借出 from 图书表 where 图书编号='B001' order by 自动编号");
        if (keyed) {
            // From the newest row alike: the lookup by the fields alone
            // would find the first as well.
            PendingItem loan = Loan(kZhang, kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"), 30);
            loan.bookId = qint64(f.Real(QStringLiteral("select max(自动编号) as n from 图书表 where 图书编号='B001'"),
                                        {}, QStringLiteral("n")));
            QVERIFY(rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 100), {loan}).posted());
            QCOMPARE(f.Joined(rowsOfBook), twice ? QStringLiteral("0,2") : QStringLiteral("1"));
            QCOMPARE(qint64(f.Real(QStringLiteral("select 图书自动编号 as n from 租借表"), {}, QStringLiteral("n"))),
                     loan.bookId);
            if (!change.isEmpty())
                QCOMPARE(f.connection.Execute(change, {loan.bookId}), qint64(1));
        }
        SetNow(At(2013, 2, 6, 9));
        DeskAt desk(f, rentaldesk::DeskMode::Return, kZhang);
        QVERIFY(desk.loaded);
        QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
        const QString before = Stored(f);

        desk.session.Checkout();
        if (rows < 0) {
            QCOMPARE(desk.counter.told.size(), 1);
            QVERIFY2(desk.counter.told[0].startsWith(QStringLiteral("该次还书业务顺利完成!")),
                     qPrintable(desk.counter.told[0]));
            QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='是'")), 1);
            QVERIFY(desk.session.Pending().isEmpty());
        } else {
            QCOMPARE(desk.counter.told.size(), 1);
            const QString told = desk.counter.told[0];
            QVERIFY2(
                told.contains(QStringLiteral("条形码%1《红楼梦》（图书编号B001）：%2条").arg(kHongloumeng).arg(rows)),
                qPrintable(told));
            QCOMPARE(Stored(f), before);
            QCOMPARE(desk.session.Pending().size(), 1);
        }
        QCOMPARE(f.Joined(rowsOfBook), counters);
        QVERIFY(!f.connection.InTransaction());
        QVERIFY(dialogs.requests.isEmpty());
        vx::SetClock({});
    }

    // Two workstations (two processes) post loans of the same two books for
    // the same member at the same time, in opposite order, each recharging
    // in between, until every copy of both books is out: the last copies go
    // out with both workstations at work. Every posting and every recharge
    // is stored, none fails on a lock, and the money and counters add up.
    void twoWorkstationsAtOnce() {
        Fixture f;
        QVERIFY(f.valid);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=10000 where 会员编号=?"), {kZhang}),
                 qint64(1));
        QVERIFY(f.OpenLedger());
        constexpr int kRounds = 40;
        const int loans = 2 * kRounds;
        // As many copies of each book as the two workstations lend.
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 拥有数量=? where 条形码 in (?,?)"),
                                      {loans, kHongloumeng, kSanguo}),
                 qint64(2));
        vxtest::Meeting meeting;
        const QStringList orders = {QStringLiteral("straight"), QStringLiteral("reversed")};
        std::vector<std::unique_ptr<vxtest::Child>> workstations;
        for (const QString& order : orders)
            workstations.push_back(std::make_unique<vxtest::Child>(
                meeting, QStringLiteral("workstation"),
                QStringList{f.db.path(), f.db.password(), order, QString::number(kRounds)}));
        int recharges = 0;
        for (auto& workstation : workstations) {
            QString why;
            QVERIFY2(workstation->Finish(&why), qPrintable(why));
            recharges += workstation->output().trimmed().toInt();
        }
        QVERIFY2(vxtest::Overlap(meeting.SpanOf(orders[0]), meeting.SpanOf(orders[1])),
                 "the two workstations did not work at the same time");
        QCOMPARE(recharges, 2 * kRounds);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 2 * loans);
        QCOMPARE(f.Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kZhang}), 2 * loans);
        for (const QString& barcode : {kHongloumeng, kSanguo}) {
            // Every copy is out, and no more than there are.
            QCOMPARE(f.Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {barcode}), loans);
            QCOMPARE(f.Count(QStringLiteral("select 拥有数量-是否借出 as n from 图书表 where 条形码=?"), {barcode}), 0);
            QCOMPARE(f.Count(QStringLiteral("select 被借次数 as n from 图书表 where 条形码=?"), {barcode}), loans);
        }
        QCOMPARE(vx::NumberText(vx::Round2(f.Balance(kZhang))),
                 vx::NumberText(vx::Round2(10000 + recharges - loans * (31.95 + 22.5))));
        QCOMPARE(vx::NumberText(vx::Round2(
                     f.Real(QStringLiteral("select sum(本书押金) as n from 租借表"), {}, QStringLiteral("n")))),
                 vx::NumberText(vx::Round2(loans * (31.95 + 22.5))));
        QList<vx::store::CheckFinding> findings;
        QVERIFY(vx::store::CheckDatabase(f.connection, findings));
        QCOMPARE(findings.size(), 0);
    }

    // Two return desks (two processes) take back the same rentals at once,
    // each having read every rental as open before either posts it: for
    // each rental one desk's return is posted and the other's refused, and
    // the deposit is paid back once.
    void twoDesksReturnOneRental() {
        Fixture f;
        QVERIFY(f.valid);
        constexpr int kRentals = 6;
        QStringList keys;
        for (int i = 0; i < kRentals; ++i) {
            const qint64 key = f.AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.4, QDate(2013, 2, 5));
            QVERIFY(key > 0);
            keys << QString::number(key);
        }
        QCOMPARE(
            f.connection.Execute(QStringLiteral("update 会员表 set 借书本数=? where 会员编号=?"), {kRentals, kZhang}),
            qint64(1));
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 拥有数量=?,被借次数=? where 图书编号='B001'"),
                                      {kRentals, kRentals}),
                 qint64(1));
        QVERIFY(f.OpenLedger());
        const double before = f.Balance(kZhang);
        vxtest::Meeting meeting;
        const QStringList desks = {QStringLiteral("east"), QStringLiteral("west")};
        std::vector<std::unique_ptr<vxtest::Child>> children;
        for (const QString& desk : desks)
            children.push_back(std::make_unique<vxtest::Child>(
                meeting, QStringLiteral("returner"), QStringList{f.db.path(), f.db.password(), desk, keys.join(u',')}));
        QList<QByteArray> outcomes;
        for (auto& child : children) {
            QString why;
            QVERIFY2(child->Finish(&why), qPrintable(why));
            outcomes << child->output().trimmed();
        }
        QVERIFY2(vxtest::Overlap(meeting.SpanOf(desks[0]), meeting.SpanOf(desks[1])),
                 "the two desks did not work at the same time");
        QCOMPARE(outcomes[0].size(), kRentals);
        QCOMPARE(outcomes[1].size(), kRentals);
        for (int i = 0; i < kRentals; ++i) {
            QByteArray pair = QByteArray(1, outcomes[0].at(i)) + outcomes[1].at(i);
            std::sort(pair.begin(), pair.end());
            QCOMPARE(pair, QByteArray("CP"));
        }
        // Each deposit of 30 back once, each rent of 0.4 taken once.
        QCOMPARE(vx::NumberText(vx::Round2(f.Balance(kZhang))), vx::NumberText(vx::Round2(before + kRentals * 29.6)));
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='是'")), kRentals);
        QCOMPARE(vx::NumberText(vx::Round2(
                     f.Real(QStringLiteral("select sum(合计租金) as n from 租借表"), {}, QStringLiteral("n")))),
                 vx::NumberText(vx::Round2(kRentals * 0.4)));
        QCOMPARE(f.Counters(QStringLiteral("B001")), QStringLiteral("0/%1").arg(kRentals));
        QList<vx::store::CheckFinding> findings;
        QVERIFY(vx::store::CheckDatabase(f.connection, findings));
        QCOMPARE(findings.size(), 0);
    }

    // A backup taken while another process lends and takes back: the
    // posting process worked before, through and after the backup without
    // one posting failing (its statements waited for the backup within
    // their busy time), and the backup holds one consistent state: it opens
    // with the password, passes the engine's integrity check, its counters
    // agree with its rentals and the member's balance with the deposits
    // out and the rents paid.
    void backupWhilePosting() {
        Fixture f;
        QVERIFY(f.valid);
        constexpr double kStart = 10000;
        QCOMPARE(
            f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=? where 会员编号=?"), {kStart, kZhang}),
            qint64(1));
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 拥有数量=1000 where 图书编号='B001'")),
                 qint64(1));
        QVERIFY(f.OpenLedger());
        vxtest::Meeting meeting;
        vxtest::Child poster(meeting, QStringLiteral("poster"), {f.db.path(), f.db.password()});
        QVERIFY2(meeting.WaitFor(QStringLiteral("posting")), "the poster did not post");
        const QString target = f.db.runDir() + QStringLiteral("/BACKUP/during.dbak");
        QString error;
        vxtest::Span backup;
        backup.Begin();
        QVERIFY2(vx::store::BackupDatabase(f.db.path(), f.db.password(), target, &error), qPrintable(error));
        backup.End();
        QVERIFY(meeting.Mark(QStringLiteral("backed-up")));
        QString why;
        QVERIFY2(poster.Finish(&why), qPrintable(why));
        const vxtest::Span posting = meeting.SpanOf(QStringLiteral("poster"));
        QVERIFY(posting.IsValid());
        QVERIFY2(posting.first < backup.first && backup.last < posting.last,
                 "the poster did not work through the backup");
        const int postings = poster.output().trimmed().toInt();
        QVERIFY(postings >= 12);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), postings / 2);

        DbConnection copy;
        QVERIFY(copy.Connect(target, f.db.password()));
        DbRecordset rs;
        rs.Bind(&copy);
        QString verdict;
        QVERIFY(rs.OpenSql(QStringLiteral("PRAGMA integrity_check")) && rs.ReadText(0, verdict));
        QCOMPARE(verdict, QStringLiteral("ok"));
        rs.Close();
        QList<vx::store::CheckFinding> findings;
        QVERIFY(vx::store::CheckDatabase(copy, findings));
        QCOMPARE(findings.size(), 0);
        const auto real = [&copy](const QString& sql) {
            DbRecordset r;
            r.Bind(&copy);
            double value = -1;
            if (r.OpenSql(sql, {kZhang}) && r.RecordCount() > 0)
                r.ReadReal(QStringLiteral("n"), value);
            return value;
        };
        const double balance = real(QStringLiteral("select 帐户金额 as n from 会员表 where 会员编号=?"));
        const double out = real(QStringLiteral("select coalesce(sum(本书押金),0)*1.0 as n from 租借表 "
                                               "where 会员编号=? and 是否归还='否'"));
        const double rents = real(QStringLiteral("select coalesce(sum(合计租金),0)*1.0 as n from 租借表 "
                                                 "where 会员编号=? and 是否归还='是'"));
        QVERIFY(real(QStringLiteral("select count(*)*1.0 as n from 租借表 where 会员编号=?")) >= 3);
        QCOMPARE(vx::NumberText(vx::Round2(balance)), vx::NumberText(vx::Round2(kStart - out - rents)));
    }

    // A workstation killed (SIGKILL) in the middle of a posting, inside its
    // transaction (held in its book statements by a trigger that waits):
    // no part of the posting is visible, to a connection open
    // through the crash or to one opened afterwards; the integrity check
    // passes, counters and balances agree with the rentals, and the folder
    // holds no file the crash left behind.
    void workstationKilledMidPosting() {
        Fixture f;
        QVERIFY(f.valid);
        const QStringList filesBefore = RunFiles(f.db.runDir());
        const QString before = Stored(f);
        // The book statements wait inside the engine: on the file a trigger
        // that reads for a very long time, on the server a trigger that
        // waits for a lock this process holds.
        if (f.db.onServer()) {
            QVERIFY(f.connection.Execute(
                        QStringLiteral("create function 暂停() returns trigger language plpgsql as "
                                       "$$ begin perform pg_advisory_xact_lock(4242); return new; end $$")) >= 0);
            QVERIFY(f.connection.Execute(QStringLiteral("create trigger 暂停 after update on 图书表 for each row "
                                                        "execute function 暂停()")) >= 0);
            QCOMPARE(f.Count(QStringLiteral("select 1 as n from (select pg_advisory_lock(4242)) as held")), 1);
        } else {
            QVERIFY(f.connection.Execute(QStringLiteral("create table 填充(x integer)")) >= 0);
            QVERIFY(f.connection.Execute(QStringLiteral("insert into 填充(x) select 自动编号 from 会员表")) > 0);
            for (int i = 0; i < 9; ++i)
                QVERIFY(f.connection.Execute(QStringLiteral("insert into 填充(x) select x from 填充")) > 0);
            QVERIFY(f.connection.Execute(QStringLiteral("create trigger 暂停 after update on 图书表 begin select "
                                                        "count(*) from 填充 a, 填充 b, 填充 c; end")) >= 0);
        }
        std::unique_ptr<WriteLockProbe> probe;
        if (!f.db.onServer()) {
            probe = std::make_unique<WriteLockProbe>(f.db.path());
            QVERIFY(probe->isValid());
        }
        vxtest::Meeting meeting;
        vxtest::Child crasher(meeting, QStringLiteral("crasher"), {f.db.path(), f.db.password()});
        QVERIFY2(meeting.WaitFor(QStringLiteral("posting")), "the workstation did not start its posting");
        // Inside the posting: the server shows its wait for the lock, the
        // file its write lock.
        if (f.db.onServer())
            QTRY_COMPARE_WITH_TIMEOUT(
                f.Count(QStringLiteral("select count(*) as n from pg_locks where locktype='advisory' and not granted")),
                1, vxtest::kMeetMillis);
        else
            QTRY_VERIFY_WITH_TIMEOUT(probe->Held(), vxtest::kMeetMillis);
        QVERIFY(crasher.Kill());
        if (f.db.onServer()) {
            QCOMPARE(f.Count(QStringLiteral("select 1 as n from (select pg_advisory_unlock(4242)) as freed")), 1);
            // The server ends the killed workstation's session and rolls it back.
            QTRY_COMPARE_WITH_TIMEOUT(f.Count(QStringLiteral("select count(*) as n from pg_stat_activity where "
                                                             "datname=current_database() and pid<>pg_backend_pid()")),
                                      0, vxtest::kMeetMillis);
        }
        QCOMPARE(Stored(f), before);
        QVERIFY(f.connection.Execute(QStringLiteral("drop trigger 暂停") +
                                     (f.db.onServer() ? QStringLiteral(" on 图书表") : QString())) >= 0);
        f.connection.Close();
        probe.reset();
        // Every connection closed: the files are the database's own again.
        QCOMPARE(RunFiles(f.db.runDir()), filesBefore);
        for (const char* log : {"-wal", "-shm", "-journal"})
            QVERIFY2(!QFileInfo::exists(f.db.path() + QLatin1String(log)), log);

        QVERIFY(f.connection.Connect(f.db.path(), f.db.password()));
        QCOMPARE(Stored(f), before);
        if (!f.db.onServer())
            QCOMPARE(f.Text(QStringLiteral("PRAGMA integrity_check"), {}, QStringLiteral("integrity_check")),
                     QStringLiteral("ok"));
        QList<vx::store::CheckFinding> findings;
        QVERIFY(vx::store::CheckDatabase(f.connection, findings));
        QCOMPARE(findings.size(), 0);
        // The desk works on: the same loans post.
        QList<PendingItem> loans = TwoLoans(false);
        for (PendingItem& item : loans)
            item.bookId = BookId(f.connection, item.bookCode);
        QVERIFY(rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 54.45), loans).posted());
    }

    // Three workstations (three processes) lend, credit and take back for
    // the same three members and books at once, a fixed number of rounds
    // each. Afterwards every book's copies on loan equal its open rentals
    // and its loans its rentals, every member's count of books borrowed
    // equals the member's rentals, every balance equals its start plus the
    // credits less the deposits still out and the rents paid, and the
    // account ledger explains every balance.
    void threeWorkstationsReconcile() {
        Fixture f;
        QVERIFY(f.valid);
        constexpr double kStart = 1000;
        for (const QString& member : kDeskMembers)
            QCOMPARE(
                f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=? where 会员编号=?"), {kStart, member}),
                qint64(1));
        QVERIFY(OpenLedger(f, At(2013, 2, 5)));
        const qsizetype opening = LedgerRows(f.connection).size();
        constexpr int kRounds = 24;
        vxtest::Meeting meeting;
        std::vector<std::unique_ptr<vxtest::Child>> desks;
        for (int d = 0; d < 3; ++d)
            desks.push_back(std::make_unique<vxtest::Child>(
                meeting, QStringLiteral("desk"),
                QStringList{f.db.path(), f.db.password(), QString::number(d), QString::number(kRounds)}));
        int credits[3] = {0, 0, 0};
        qint64 ledgerRows = 0;
        for (auto& desk : desks) {
            QString why;
            QVERIFY2(desk->Finish(&why), qPrintable(why));
            const QList<QByteArray> counts = desk->output().trimmed().split(' ');
            QCOMPARE(counts.size(), 4);
            for (int m = 0; m < 3; ++m)
                credits[m] += counts[m].toInt();
            ledgerRows += counts[3].toLongLong();
        }
        for (int d = 1; d < 3; ++d)
            QVERIFY2(vxtest::Overlap(meeting.SpanOf(QStringLiteral("0")), meeting.SpanOf(QString::number(d))),
                     "the desks did not work at the same time");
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
        // Every ledger row a desk was told of is there, each member's rows
        // follow one another in the order the balance changed up to the
        // stored balance, and the check finds every balance explained.
        const QList<LedgerRow> rows = LedgerRows(f.connection);
        QCOMPARE(rows.size() - opening, ledgerRows);
        QCOMPARE(LedgerBroken(f), QString());
        QCOMPARE(LedgerFindings(f.connection), QStringList());
        QSet<QString> operators;
        for (const LedgerRow& row : rows)
            operators.insert(row.op);
        for (int d = 0; d < 3; ++d)
            QVERIFY(operators.contains(QStringLiteral("柜台%1").arg(d)));
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (vxtest::IsChildRole())
        return vxtest::RunChildRole({{QStringLiteral("workstation"), &RunWorkstation},
                                     {QStringLiteral("desk"), &RunDesk},
                                     {QStringLiteral("returner"), &RunReturner},
                                     {QStringLiteral("poster"), &RunPoster},
                                     {QStringLiteral("crasher"), &RunCrasher}});
    TestDeskPosting test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_deskposting.moc"

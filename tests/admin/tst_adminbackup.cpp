// Backup, restore and the resets of the administration window, on a real
// database that another workstation (a process of its own) may be writing
// or holding locked meanwhile.

#include "adminfixture.h"
#include "common/clock.h"
#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/check.h"
#include "store/ledger.h"
#include "store/schema.h"
#include "twoprocess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QDeadlineTimer>

#include <libpq-fe.h>

using namespace admintest;

namespace {

const QString kMarker = QStringLiteral("备份明文标记Marker");

QStringList BackupFiles(const QString& runDir) {
    return QDir(runDir + QStringLiteral("/BACKUP")).entryList({QStringLiteral("*.dbak")}, QDir::Files, QDir::Name);
}

// The member numbers of a database file, read from a copy so the file
// itself is never opened (opening may change it).
QStringList MemberCodesOf(const QString& path, const QString& password) {
    QTemporaryDir dir;
    const QString copy = dir.path() + QStringLiteral("/copy.db");
    if (!QFile::copy(path, copy))
        return {QStringLiteral("<no copy>")};
    DbConnection connection;
    if (!connection.Connect(copy, password))
        return {QStringLiteral("<no connection>")};
    DbRecordset rs;
    rs.Bind(&connection);
    QStringList codes;
    if (!rs.OpenSql(QStringLiteral("select 会员编号 from 会员表 order by 自动编号")))
        return {QStringLiteral("<no table>")};
    for (int i = 0, n = rs.RecordCount(); i < n; ++i) {
        QString code;
        rs.ReadText(0, code);
        codes.append(code);
        rs.MoveNext();
    }
    return codes;
}

// The answers that lead a restore to its file dialog and choose `file`
// (empty: the dialog is cancelled).
void QueueRestore(vxtest::DialogRecorder& dialogs, const QString& file) {
    dialogs.queueText(kAdminPassword);
    dialogs.queueButton(QMessageBox::Ok);
    dialogs.queueText(file, !file.isEmpty());
}

// How many pairs the second workstation commits before it says it is
// "running", and after it learns that the backup is done.
constexpr int kPairsAround = 20;

// A second workstation: commits pairs of members, one transaction each; says
// "running" after kPairsAround of them and goes on until the backup is done
// ("backed-up") and kPairsAround more went in. Records the span of its work
// and prints the pairs committed; fails at once when a statement failed.
int RunPairWriter(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 2)
        return vxtest::ChildFails(QStringLiteral("pairs: location, password"), 2);
    DbConnection second;
    if (!second.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("pairs: ") + second.LastError());
    const QString insert = QStringLiteral("insert into 会员表(会员编号,会员姓名) values(?,?)");
    const QDeadlineTimer deadline(vxtest::kMeetMillis);
    int after = 0;
    int committed = 0;
    vxtest::Span span;
    span.Begin();
    for (int i = 0; after < kPairsAround; ++i) {
        if (deadline.hasExpired())
            return vxtest::ChildFails(QStringLiteral("pairs: no backup within the deadline"), vxtest::kMissedWait);
        const bool backedUp = meeting.Has(QStringLiteral("backed-up"));
        if (!second.BeginTrans() || second.Execute(insert, {QStringLiteral("A%1").arg(i), kMarker}) != 1 ||
            second.Execute(insert, {QStringLiteral("B%1").arg(i), kMarker}) != 1 || !second.CommitTrans())
            return vxtest::ChildFails(QStringLiteral("pairs: pair %1 failed: %2").arg(i).arg(second.LastError()));
        ++committed;
        if (committed == kPairsAround && !meeting.Mark(QStringLiteral("running")))
            return 2;
        if (backedUp)
            ++after;
    }
    span.End();
    meeting.Record(QStringLiteral("pairs"), span);
    std::printf("%d\n", committed);
    return 0;
}

// A workstation holding the write lock: it opens a transaction and writes
// a member, says "locked", and rolls back when told ("release").
int RunLockHolder(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 2)
        return vxtest::ChildFails(QStringLiteral("locker: location, password"), 2);
    DbConnection holder;
    if (!holder.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("locker: ") + holder.LastError());
    if (!holder.BeginTrans() ||
        holder.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名) values('锁住','锁住')")) != 1)
        return vxtest::ChildFails(QStringLiteral("locker: ") + holder.LastError());
    if (!meeting.Mark(QStringLiteral("locked")) || !meeting.WaitFor(QStringLiteral("release")))
        return vxtest::kMissedWait;
    return holder.RollbackTrans() ? 0 : vxtest::ChildFails(QStringLiteral("locker: no rollback"));
}

// A workstation that keeps the database open and has only read: it folds
// the log into the file and empties it, reads, says "open", and closes when
// told ("release").
int RunReader(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 2)
        return vxtest::ChildFails(QStringLiteral("reader: location, password"), 2);
    DbConnection reader;
    if (!reader.Connect(arguments.at(0), arguments.at(1)))
        return vxtest::ChildFails(QStringLiteral("reader: ") + reader.LastError());
    DbRecordset rs;
    rs.Bind(&reader);
    if (!rs.OpenSql(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")) ||
        !rs.OpenSql(QStringLiteral("select count(*) as n from 会员表")))
        return vxtest::ChildFails(QStringLiteral("reader: ") + reader.LastError());
    rs.Close();
    if (!meeting.Mark(QStringLiteral("open")) || !meeting.WaitFor(QStringLiteral("release")))
        return vxtest::kMissedWait;
    reader.Close();
    return 0;
}

// The pair writer as the test drives it: started at once, its backup
// announced, its end awaited.
struct PairWriter {
    PairWriter(const QString& path, const QString& password)
        : child(meeting, QStringLiteral("pairs"), {path, password}) {}
    vxtest::Meeting meeting;
    vxtest::Child child;
};

const QString kResetQuestionText =
    QStringLiteral("注意：\r\n\r\n您确实要清空数据库吗？清空后所有数据将无法恢复，请慎重使用些操作，"
                   "最好备份一下数据库！您备份数据库吗？确实要清空吗？");

double Real(DbConnection& connection, const QString& sql) {
    DbRecordset rs;
    rs.Bind(&connection);
    double value = -1;
    if (rs.OpenSql(sql))
        rs.ReadReal(QStringLiteral("v"), value);
    return value;
}

qint64 MemberKey(DbConnection& connection, const QString& code) {
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 key = 0;
    if (rs.OpenSql(QStringLiteral("select 自动编号 from 会员表 where 会员编号=?"), {code}))
        rs.ReadInt(QStringLiteral("自动编号"), key);
    return key;
}

// A balance change as every path makes it: the update, then its ledger row.
bool Move(DbConnection& c, const QString& member, const QString& kind, double amount, qint64 rental = 0) {
    const qint64 key = MemberKey(c, member);
    return key > 0 &&
           c.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+? where 自动编号=?"), {amount, key}) == 1 &&
           vx::store::WriteLedgerRow(c, {key, kind, amount, QStringLiteral("甲"), rental, QString()}) > 0;
}

// One copy lent as the desk lends it (the rental, the deposit taken with
// its ledger row, the counters), and returned without rent unless `open`.
bool Lend(DbConnection& c, const QString& member, const QString& barcode, const QString& code, const QString& name,
          double deposit, bool open) {
    qint64 rental = 0;
    if (c.Execute(
            QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金) "
                           "values(?,'',?,?,?,?,?,0.5)"),
            {member, barcode, code, name, deposit, QDate(2024, 3, 1)}, &rental) != 1 ||
        c.Execute(QStringLiteral("update 会员表 set 借书本数=借书本数+1 where 会员编号=?"), {member}) != 1 ||
        !Move(c, member, vx::store::kLedgerDeposit, -deposit, rental))
        return false;
    if (open)
        return c.Execute(QStringLiteral("update 图书表 set 是否借出=是否借出+1 where 条形码=?"), {barcode}) == 1;
    return c.Execute(QStringLiteral("update 租借表 set 是否归还='是' where 自动编号=?"), {rental}) == 1 &&
           Move(c, member, vx::store::kLedgerDepositBack, deposit, rental);
}

// 张三 (100 yuan) and 李四 (50 yuan), every balance matched by its ledger;
// three rentals: 张三's 红楼梦 (deposit 31.95) and 李四's 三国演义 (22.5) out
// when `out`, 张三's 三国演义 (22.5) returned.
bool SeedRentals(Fixture& f, bool out) {
    DbConnection& c = f.connection;
    return vxtest::SeedInOneTransaction(c, [&] {
        const QString zhang = QStringLiteral("0000000000001");
        const QString li = QStringLiteral("0000000000002");
        return c.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名,会员类型) values(?,'李四','普通会员')"),
                         {li}) == 1 &&
               Move(c, zhang, vx::store::kLedgerRegistration, 100) && Move(c, li, vx::store::kLedgerRegistration, 50) &&
               Lend(c, zhang, QStringLiteral("9787000000001"), QStringLiteral("B001"), QStringLiteral("红楼梦"), 31.95,
                    out) &&
               Lend(c, zhang, QStringLiteral("9787000000002"), QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5,
                    false) &&
               Lend(c, li, QStringLiteral("9787000000002"), QStringLiteral("B002"), QStringLiteral("三国演义"), 22.5,
                    out);
    });
}

// What `vornlex-db check` prints: nothing when it exits 0.
QStringList CheckFindings(DbConnection& connection) {
    QList<vx::store::CheckFinding> findings;
    QString error;
    if (!vx::store::CheckDatabase(connection, findings, &error))
        return {QStringLiteral("<no check: %1>").arg(error)};
    QStringList texts;
    for (const vx::store::CheckFinding& finding : findings)
        texts.append(finding.text);
    return texts;
}

QString Balances(Fixture& f) {
    DbRecordset rs;
    rs.Bind(&f.connection);
    QStringList out;
    if (!rs.OpenSql(QStringLiteral("select 会员编号, 帐户金额 from 会员表 order by 自动编号")))
        return QStringLiteral("<no members>");
    for (; !rs.AtEnd(); rs.MoveNext())
        out.append(rs.TextOf(QStringLiteral("会员编号")) + u' ' + vx::MoneyText(rs.RealOf(QStringLiteral("帐户金额"))));
    return out.join(u'/');
}

// Every row of the tables a reset may change, in one text each.
QStringList State(Fixture& f) {
    QStringList state;
    for (const QString& table : {QStringLiteral("图书表"), QStringLiteral("会员表"), QStringLiteral("图书类型表"),
                                 QStringLiteral("租借表"), QStringLiteral("帐户明细表")}) {
        DbRecordset rs;
        rs.Bind(&f.connection);
        if (!rs.OpenSql(QStringLiteral("select * from ") + table + QStringLiteral(" order by 自动编号")))
            return {QStringLiteral("<no %1>").arg(table)};
        for (; !rs.AtEnd(); rs.MoveNext()) {
            QStringList fields;
            for (int i = 0; i < rs.FieldCount(); ++i) {
                QString text;
                rs.ReadText(i, text);
                fields.append(text);
            }
            state.append(table + u':' + fields.join(u'|'));
        }
    }
    return state;
}

// A second workstation that gives up on a lock after a moment instead of
// the usual busy time.
bool ShortLockWait(DbConnection& connection) {
    DbRecordset rs;
    rs.Bind(&connection);
    return rs.OpenSql(connection.backend()->IsServer()
                          ? QStringLiteral("select set_config('lock_timeout', '300ms', false)")
                          : QStringLiteral("PRAGMA busy_timeout=300"));
}

// A writer outside the program on the server (a tool of the site's own):
// it takes none of the program's locks, only the server's on the table it
// writes, and gives up on a lock after a moment. Empty when `sql` ran.
QString OutsideWriter(const QString& location, const QString& password, const QByteArray& sql) {
    const QByteArray where = location.toUtf8();
    const QByteArray secret = password.toUtf8();
    const char* keys[] = {"dbname", "password", "connect_timeout", nullptr};
    const char* values[] = {where.constData(), secret.constData(), "10", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    QString error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    } else {
        const QByteArray statements = QByteArrayLiteral("set lock_timeout = '300ms'; ") + sql;
        PGresult* res = PQexec(conn, statements.constData());
        if (PQresultStatus(res) != PGRES_COMMAND_OK)
            error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        PQclear(res);
    }
    PQfinish(conn);
    return error;
}

} // namespace

class TestAdminBackup : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    // Against a server (tst_adminbackup_server) only serverDatabase and the
    // resets with rentals run: the others are about the database file.
    void init() {
        const QByteArrayView test(QTest::currentTestFunction());
        if (vxtest::ServerMode() && test != "serverDatabase" && test != "resetWithRentals" &&
            test != "resetRentalsWithoutItsMember" && test != "resetQuestionHoldsTheLock")
            QSKIP("about the database file");
    }
    void cleanup() { vx::SetClock({}); }

    // On a server the same buttons: the backup is a database file with the
    // password holding one moment of the server while another workstation
    // commits pairs of members (it is not held up); the restore proves the
    // file and puts exactly its rows on the server, which a workstation still
    // connected reads at once; 初始化全部 empties the four tables there.
    void serverDatabase() {
        if (!vxtest::ServerMode())
            QSKIP("runs against a server (tst_adminbackup_server)");
        {
            Fixture f;
            QVERIFY(f.valid);
            auto* w = f.Open();
            ChoosePage(w, 3);
            PairWriter writer(f.db.path(), f.db.password());
            QVERIFY2(writer.meeting.WaitFor(QStringLiteral("running")), "the second workstation did not start");
            const int before = kPairsAround;
            vxtest::DialogRecorder dialogs;
            vxtest::Span backupSpan;
            backupSpan.Begin();
            Click(w, QStringLiteral("备份数据"));
            backupSpan.End();
            QVERIFY(writer.meeting.Mark(QStringLiteral("backed-up")));
            QString why;
            QVERIFY2(writer.child.Finish(&why), qPrintable(why));
            const vxtest::Span writing = writer.meeting.SpanOf(QStringLiteral("pairs"));
            QVERIFY2(writing.IsValid() && writing.first < backupSpan.first && backupSpan.last < writing.last,
                     "the second workstation did not write through the backup");
            QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("备份数据库完成！")});
            const QStringList files = BackupFiles(f.db.runDir());
            QCOMPARE(files.size(), 1);
            const QString backup = f.db.runDir() + QStringLiteral("/BACKUP/") + files.first();
            QFile file(backup);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains(kMarker.toUtf8()));
            file.close();
            const QStringList held = MemberCodesOf(backup, f.db.password());
            QVERIFY(held.size() >= 1 + 2 * before);
            QCOMPARE(held.size() % 2, 1);
            const QString order = QStringLiteral("select 会员编号 from 会员表 order by 自动编号");
            const QStringList live = f.Names(order);
            QVERIFY(live.size() > held.size());
            QCOMPARE(live.mid(0, held.size()), held);

            DbConnection workstation;
            QVERIFY(workstation.Connect(f.db.path(), f.db.password()));
            dialogs.clear();
            QueueRestore(dialogs, backup);
            Click(w, QStringLiteral("数据还原"));
            QCOMPARE(dialogs.messages().size(), 2);
            QCOMPARE(dialogs.messages().at(0), QStringLiteral("你确实要恢复数据库吗？建议你恢复前先备份一下！"));
            QVERIFY(dialogs.messages().at(1).startsWith(
                QStringLiteral("数据库恢复成功！请重新启动你的程序！\n恢复前的数据库已保存为 ")));
            QCOMPARE(f.exitCodes, QList<int>{0});
            DbRecordset rs;
            rs.Bind(&workstation);
            QVERIFY(rs.OpenSql(order));
            QStringList restored;
            for (QString code; !rs.AtEnd(); rs.MoveNext()) {
                rs.ReadText(0, code);
                restored.append(code);
            }
            QCOMPARE(restored, held);
            // New members get keys after the restored ones.
            QCOMPARE(workstation.Execute(QStringLiteral("insert into 会员表(会员编号) values('新')")), 1);
            QVERIFY(rs.OpenSql(QStringLiteral("select 会员编号 from 会员表 order by 自动编号 desc")));
            QString newest;
            rs.ReadText(0, newest);
            QCOMPARE(newest, QStringLiteral("新"));
        }
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 2);
        vxtest::DialogRecorder dialogs;
        dialogs.queueText(kAdminPassword);
        dialogs.queueButton(QMessageBox::Yes);
        Click(w, QStringLiteral("按钮5"));
        QCOMPARE(dialogs.messages().last(), QStringLiteral("初始化完毕！"));
        for (const QString& table : {QStringLiteral("会员表"), QStringLiteral("图书表"), QStringLiteral("图书类型表"),
                                     QStringLiteral("租借表")})
            QCOMPARE(f.Count(table), 0);
        QVERIFY(f.Count(QStringLiteral("会员类型表")) > 0);
    }

    // A backup taken through the window while a second connection commits
    // pairs of members: the copy opens with the password, holds no plain
    // text, and holds whole transactions only; restoring it gives exactly
    // its rows, and the program ends with exit code 0.
    void backupAndRestoreOfLiveDatabase() {
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(!QFileInfo::exists(f.db.runDir() + QStringLiteral("/BACKUP")));
        auto* w = f.Open();
        ChoosePage(w, 3);

        PairWriter writer(f.db.path(), f.db.password());
        QVERIFY2(writer.meeting.WaitFor(QStringLiteral("running")), "the second workstation did not start");
        const int before = kPairsAround;
        vxtest::DialogRecorder dialogs;
        vxtest::Span backupSpan;
        backupSpan.Begin();
        Click(w, QStringLiteral("备份数据"));
        backupSpan.End();
        QVERIFY(writer.meeting.Mark(QStringLiteral("backed-up")));
        QString why;
        QVERIFY2(writer.child.Finish(&why), qPrintable(why));
        // It wrote before, through and after the backup, every statement
        // done within its busy time.
        const vxtest::Span writing = writer.meeting.SpanOf(QStringLiteral("pairs"));
        QVERIFY2(writing.IsValid() && writing.first < backupSpan.first && backupSpan.last < writing.last,
                 "the second workstation did not write through the backup");
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("备份数据库完成！")});
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("信息："));

        const QStringList files = BackupFiles(f.db.runDir());
        QCOMPARE(files.size(), 1);
        const QString backup = f.db.runDir() + QStringLiteral("/BACKUP/") + files.first();
        QFile file(backup);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QVERIFY(!bytes.contains(kMarker.toUtf8()));
        QVERIFY(!bytes.contains(QStringLiteral("红楼梦").toUtf8()));
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        const QStringList held = MemberCodesOf(backup, f.db.password());
        QVERIFY(held.size() >= 1 + 2 * before);
        QCOMPARE(held.size() % 2, 1); // 张三 and whole pairs
        const QStringList live = f.Names(QStringLiteral("select 会员编号 from 会员表 order by 自动编号"));
        QCOMPARE(live.mid(0, held.size()), held); // the copy is the database as it was at one moment

        dialogs.clear();
        QueueRestore(dialogs, backup);
        Click(w, QStringLiteral("数据还原"));
        QCOMPARE(dialogs.messages().size(), 2);
        QCOMPARE(dialogs.messages().at(0), QStringLiteral("你确实要恢复数据库吗？建议你恢复前先备份一下！"));
        // The success message names the backup the replaced database was kept as.
        const QStringList keptFiles =
            QDir(f.db.runDir() + QStringLiteral("/BACKUP")).entryList({QStringLiteral("恢复前-*.dbak")}, QDir::Files);
        QCOMPARE(keptFiles.size(), 1);
        QCOMPARE(dialogs.messages().at(1),
                 QStringLiteral("数据库恢复成功！请重新启动你的程序！\n恢复前的数据库已保存为 %1")
                     .arg(QDir::toNativeSeparators(f.db.runDir() + QStringLiteral("/BACKUP/") + keptFiles.at(0))));
        QCOMPARE(MemberCodesOf(f.db.runDir() + QStringLiteral("/BACKUP/") + keptFiles.at(0), f.db.password()), live);
        const vx::DialogRequest& chooser = dialogs.requests.at(2);
        QCOMPARE(chooser.kind, vx::DialogRequest::OpenFile);
        QCOMPARE(chooser.dir, f.db.runDir() + QStringLiteral("/BACKUP"));
        QVERIFY(chooser.value.contains(QStringLiteral("*.dbak")));
        QCOMPARE(f.exitCodes, QList<int>{0});
        QVERIFY(!f.connection.IsOpen());
        QVERIFY(!QFileInfo::exists(f.db.path() + QStringLiteral("-wal")) ||
                QFileInfo(f.db.path() + QStringLiteral("-wal")).size() == 0);
        QCOMPARE(MemberCodesOf(f.db.path(), f.db.password()), held);
        // The backup itself is as it was taken.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

    void backupNames_data() {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("name");
        QTest::newRow("seconds") << QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)) << "2024年3月5日14时7分9秒.dbak";
    }
    // Named by the date-time text of the moment (the store's own table has the
    // name's forms); two backups in one second leave one file, the later copy.
    void backupNames() {
        QFETCH(QDateTime, when);
        QFETCH(QString, name);
        Fixture f;
        QVERIFY(f.valid);
        vx::SetClock([when] { return when; });
        auto* w = f.Open();
        ChoosePage(w, 3);
        vxtest::DialogRecorder dialogs;
        Click(w, QStringLiteral("备份数据"));
        QVERIFY(f.connection.Execute(QStringLiteral("insert into 会员表(会员编号) values('后来的会员')")) == 1);
        Click(w, QStringLiteral("备份数据"));
        QCOMPARE(dialogs.messages(),
                 (QStringList{QStringLiteral("备份数据库完成！"), QStringLiteral("备份数据库完成！")}));
        QCOMPARE(BackupFiles(f.db.runDir()), QStringList{name});
        QVERIFY(MemberCodesOf(f.db.runDir() + QStringLiteral("/BACKUP/") + name, f.db.password())
                    .contains(QStringLiteral("后来的会员")));
    }

    // A backup that cannot be written is told in words, never as done.
    void backupFails() {
        Fixture f;
        QVERIFY(f.valid);
        QFile blocker(f.db.runDir() + QStringLiteral("/BACKUP"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
        blocker.close();
        auto* w = f.Open();
        ChoosePage(w, 3);
        vxtest::DialogRecorder dialogs;
        Click(w, QStringLiteral("备份数据"));
        QCOMPARE(dialogs.requests.size(), 1);
        QVERIFY(dialogs.requests.at(0).text.startsWith(QStringLiteral("备份数据库失败！")));
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("失败"));
        QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::Critical);
    }

    void restoreRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("told");
        QTest::newRow("garbage") << "garbage" << true;
        QTest::newRow("the database itself") << "itself" << true;
        QTest::newRow("cancelled dialog") << "cancel" << false;
        QTest::newRow("second workstation connected") << "busy" << true;
        QTest::newRow("open in another process, log empty") << "open elsewhere" << true;
        QTest::newRow("wrong admin password") << "password" << false;
    }
    // How the window answers each kind of refusal: a file the store refuses
    // (its own table has every kind of unusable file), the window's own guard
    // against the database itself, a cancelled dialog, a database still in
    // use elsewhere (written by another connection, or only held open by
    // another process) or a wrong password: the database stays as it was, the
    // main connection works, the program goes on.
    void restoreRefused() {
        QFETCH(QString, kind);
        QFETCH(bool, told);
        Fixture f;
        QVERIFY(f.valid);
        const QString folder = f.db.runDir() + QStringLiteral("/BACKUP");
        QVERIFY(QDir().mkpath(folder));
        QString chosen = folder + QStringLiteral("/chosen.dbak");
        std::unique_ptr<DbConnection> workstation;
        vxtest::Meeting meeting;
        std::unique_ptr<vxtest::Child> reader;
        if (kind == QStringLiteral("garbage")) {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(64 * 1024, '\x5a'));
        } else if (kind == QStringLiteral("itself")) {
            chosen = f.db.path();
        } else if (kind == QStringLiteral("cancel")) {
            chosen.clear();
        } else if (kind == QStringLiteral("busy")) {
            vx::SetClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
            vx::records::AdminSession session(f.connection);
            QString error;
            QVERIFY(session.Backup(&chosen, &error));
            workstation = std::make_unique<DbConnection>();
            QVERIFY(workstation->Connect(f.db.path(), f.db.password()));
            QVERIFY(workstation->Execute(QStringLiteral("insert into 会员表(会员编号) values('在用')")) == 1);
        } else if (kind == QStringLiteral("open elsewhere")) {
            vx::SetClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
            vx::records::AdminSession session(f.connection);
            QString error;
            QVERIFY(session.Backup(&chosen, &error));
            reader = std::make_unique<vxtest::Child>(meeting, QStringLiteral("reader"),
                                                     QStringList{f.db.path(), f.db.password()});
            QVERIFY2(meeting.WaitFor(QStringLiteral("open")), "the other workstation did not open the database");
            QCOMPARE(QFileInfo(f.db.path() + QStringLiteral("-wal")).size(), qint64(0));
        }
        const QStringList before = f.Names(QStringLiteral("select 会员编号 from 会员表 order by 自动编号"));
        auto* w = f.Open();
        ChoosePage(w, 3);
        vxtest::DialogRecorder dialogs;
        if (kind == QStringLiteral("password"))
            dialogs.queueText(QStringLiteral("guess"));
        else
            QueueRestore(dialogs, chosen);
        Click(w, QStringLiteral("数据还原"));

        QVERIFY(f.exitCodes.isEmpty());
        QVERIFY(f.connection.IsOpen());
        QCOMPARE(f.Names(QStringLiteral("select 会员编号 from 会员表 order by 自动编号")), before);
        QCOMPARE(f.Count(QStringLiteral("图书表")), 2);
        const QStringList messages = dialogs.messages();
        if (kind == QStringLiteral("password")) {
            QCOMPARE(dialogs.requests.size(), 1);
        } else if (!told) {
            QCOMPARE(messages, QStringList{QStringLiteral("你确实要恢复数据库吗？建议你恢复前先备份一下！")});
        } else {
            QCOMPARE(messages.size(), 2);
            QVERIFY(messages.at(1).contains(QStringLiteral("数据库没有改变")));
            QCOMPARE(dialogs.requests.last().title, QStringLiteral("失败"));
            QCOMPARE(dialogs.requests.last().icon, QMessageBox::Critical);
        }
        if (workstation)
            QCOMPARE(workstation->Execute(QStringLiteral("delete from 会员表 where 会员编号='在用'")), 1);
        if (reader) {
            QVERIFY(meeting.Mark(QStringLiteral("release")));
            QString why;
            QVERIFY2(reader->Finish(&why), qPrintable(why));
        }
    }

    void reset_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("emptied");
        const QStringList all = {"图书表", "会员表", "图书类型表", "会员类型表", "租借表"};
        QTest::newRow("books") << "按钮3"
                               << "初始化图书表（慎用）" << QStringList{"图书表"};
        QTest::newRow("members") << "按钮1"
                                 << "初始化会员表（慎用）" << QStringList{"会员表", "帐户明细表"};
        QTest::newRow("book types") << "按钮2"
                                    << "初始化类型表（慎用）" << QStringList{"图书类型表"};
        QTest::newRow("rentals") << "按钮4"
                                 << "初始化租借表（慎用）" << QStringList{"租借表"};
        QTest::newRow("all") << "按钮5"
                             << "初始化全部（慎用）"
                             << QStringList{"会员表", "图书表", "图书类型表", "租借表", "帐户明细表"};
    }
    // Each button empties its tables and no other; 会员类型表 is emptied by
    // none; the account ledger goes with the members, and the question says
    // so. No to the question, or a wrong password, empties nothing.
    void reset() {
        QFETCH(QString, button);
        QFETCH(QString, text);
        QFETCH(QStringList, emptied);
        Fixture f;
        QVERIFY(f.valid);
        // A rental returned long ago: none is out.
        QCOMPARE(f.connection.Execute(QStringLiteral("insert into 租借表(会员编号,条形码,本书押金,日租金,是否归还) "
                                                     "values('0000000000001','9787000000001',35.5,0.5,'是')")),
                 1);
        QCOMPARE(f.connection.Execute(QStringLiteral("insert into 帐户明细表(会员自动编号,会员编号,类别,金额,余额) "
                                                     "select 自动编号,会员编号,'期初',帐户金额,帐户金额 from 会员表")),
                 f.Count(QStringLiteral("会员表")));
        const QStringList tables = {QStringLiteral("图书表"),     QStringLiteral("会员表"),
                                    QStringLiteral("图书类型表"), QStringLiteral("会员类型表"),
                                    QStringLiteral("租借表"),     QStringLiteral("帐户明细表")};
        QHash<QString, qint64> counts;
        for (const QString& table : tables)
            counts[table] = f.Count(table);
        auto* w = f.Open();
        ChoosePage(w, 2);
        QCOMPARE(Find<QPushButton>(w, button)->text(), text);
        vxtest::DialogRecorder dialogs;

        dialogs.queueText(QStringLiteral("wrong"));
        Click(w, button);
        dialogs.queueText(kAdminPassword);
        dialogs.queueButton(QMessageBox::No);
        Click(w, button);
        for (const QString& table : tables)
            QCOMPARE(f.Count(table), counts[table]);

        dialogs.clear();
        dialogs.queueText(kAdminPassword);
        dialogs.queueButton(QMessageBox::Yes);
        Click(w, button);
        const QString question =
            QStringLiteral("注意：\r\n\r\n您确实要清空数据库吗？清空后所有数据将无法恢复，"
                           "请慎重使用些操作，最好备份一下数据库！您备份数据库吗？确实要清空吗？") +
            (emptied.contains(QStringLiteral("帐户明细表"))
                 ? QStringLiteral("\r\n\r\n会员表清空时，帐户明细表（会员帐户每一笔收支的记录）也一并清空。")
                 : QString());
        QCOMPARE(dialogs.messages(), (QStringList{question, QStringLiteral("初始化完毕！")}));
        QCOMPARE(dialogs.requests.at(1).title, QStringLiteral("警告："));
        QCOMPARE(dialogs.requests.at(1).buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(dialogs.requests.at(1).icon, QMessageBox::Warning);
        for (const QString& table : tables)
            QCOMPARE(f.Count(table), emptied.contains(table) ? 0 : counts[table]);
        QVERIFY(f.Count(QStringLiteral("会员类型表")) > 0);
    }

    void resetWithRentals_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("out");
        QTest::addColumn<QString>("refusedAs"); // empty: emptied
        QTest::addColumn<QStringList>("emptied");
        const struct {
            const char* name;
            const char* button;
            const char* refusedAs;
            QStringList emptied;
        } resets[] = {
            {"books", "按钮3", "图书表", {"图书表"}},
            {"members", "按钮1", "会员表", {"会员表", "帐户明细表"}},
            {"book types", "按钮2", "", {"图书类型表"}},
            {"rentals", "按钮4", "", {"租借表"}},
            {"all", "按钮5", "全部数据", {"会员表", "图书表", "图书类型表", "租借表", "帐户明细表"}},
        };
        for (const auto& r : resets) {
            QTest::addRow("%s, none out", r.name) << r.button << false << QString() << r.emptied;
            QTest::addRow("%s, two out", r.name) << r.button << true << QString::fromUtf8(r.refusedAs) << r.emptied;
        }
    }
    // Every reset on a database whose balances match their ledger, with the
    // rentals all returned or two of them out. With rentals out, emptying
    // the books, the members or everything is refused before any question,
    // naming the copies out and their deposits, and changes nothing; emptying
    // the rentals pays each open deposit back to its member (one 退押金 row
    // each, as many as the question names, no rent) in the transaction that
    // empties the table. After every reset the check finds nothing.
    void resetWithRentals() {
        QFETCH(QString, button);
        QFETCH(bool, out);
        QFETCH(QString, refusedAs);
        QFETCH(QStringList, emptied);
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(SeedRentals(f, out));
        QCOMPARE(CheckFindings(f.connection), QStringList());
        const QStringList before = State(f);
        const qint64 ledgerBefore = f.Count(QStringLiteral("帐户明细表"));
        const QStringList openKeys =
            f.Names(QStringLiteral("select cast(自动编号 as text) from 租借表 where 是否归还='否' order by 自动编号"));
        QCOMPARE(openKeys.size(), out ? 2 : 0);
        auto* w = f.Open();
        ChoosePage(w, 2);
        vxtest::DialogRecorder dialogs;
        dialogs.queueText(kAdminPassword);
        dialogs.queueButton(QMessageBox::Yes);
        Click(w, button);

        if (!refusedAs.isEmpty()) {
            QCOMPARE(dialogs.messages(),
                     QStringList{QStringLiteral("还有2本图书借出未还（押金合计54.45元），不能初始化%1。请先办理还书。")
                                     .arg(refusedAs)});
            QCOMPARE(dialogs.requests.last().icon, QMessageBox::Warning);
            QCOMPARE(State(f), before);
            QCOMPARE(CheckFindings(f.connection), QStringList());
            return;
        }
        const bool paysBack = out && button == QStringLiteral("按钮4");
        QString question = kResetQuestionText;
        if (paysBack)
            question += QStringLiteral("\r\n\r\n租借表中有3条租借记录，其中2本图书借出未还，将先把押金合计54.45元退还"
                                       "到会员帐户（每笔记入帐户明细），再清空租借表。");
        if (emptied.contains(QStringLiteral("帐户明细表")))
            question += QStringLiteral("\r\n\r\n会员表清空时，帐户明细表（会员帐户每一笔收支的记录）也一并清空。");
        QCOMPARE(dialogs.messages(), (QStringList{question, QStringLiteral("初始化完毕！")}));
        for (const QString& table : emptied)
            QCOMPARE(f.Count(table), 0);
        QCOMPARE(CheckFindings(f.connection), QStringList());
        if (button != QStringLiteral("按钮4"))
            return;
        // The deposits of the copies out, each back to the member who paid
        // it, with its ledger row naming the rental; the returned one gave
        // its deposit back long ago.
        QCOMPARE(Balances(f), QStringLiteral("0000000000001 100.00/0000000000002 50.00"));
        const QStringList rows =
            f.Names(QStringLiteral("select 会员编号 || ' ' || 类别 || ' ' || cast(租借编号 as text) from 帐户明细表 "
                                   "where 备注 = '初始化租借表' order by 自动编号"));
        QCOMPARE(rows, paysBack ? (QStringList{QStringLiteral("0000000000001 退押金 ") + openKeys.value(0),
                                               QStringLiteral("0000000000002 退押金 ") + openKeys.value(1)})
                                : QStringList());
        QCOMPARE(f.Count(QStringLiteral("帐户明细表")), ledgerBefore + (paysBack ? 2 : 0));
        QCOMPARE(f.Count(QStringLiteral("图书表 where 是否借出<>0")), 0);
        QCOMPARE(f.Count(QStringLiteral("会员表 where 借书本数<>0")), 0);
        QCOMPARE(f.Count(QStringLiteral("图书表")), 2);
        QCOMPARE(f.Count(QStringLiteral("会员表")), 2);
    }

    void resetRentalsWithoutItsMember_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("why");
        QTest::newRow("member gone") << "delete from 会员表 where 会员编号='0000000000002'"
                                     << "没有对应的会员";
        QTest::newRow("number held twice") << "insert into 会员表(会员编号,会员姓名) values('0000000000002','李四二')"
                                           << "对应2个会员";
    }
    // A deposit out whose member is not exactly one row cannot be paid
    // back: emptying the rentals is refused, naming the rental, before any
    // question, and nothing changes.
    void resetRentalsWithoutItsMember() {
        QFETCH(QString, change);
        QFETCH(QString, why);
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(SeedRentals(f, true));
        QCOMPARE(f.connection.Execute(change), qint64(1));
        const QString rental =
            f.Names(QStringLiteral("select cast(自动编号 as text) from 租借表 where 会员编号='0000000000002' and "
                                   "是否归还='否'"))
                .value(0);
        const QStringList before = State(f);
        auto* w = f.Open();
        ChoosePage(w, 2);
        vxtest::DialogRecorder dialogs;
        dialogs.queueText(kAdminPassword);
        dialogs.queueButton(QMessageBox::Yes);
        Click(w, QStringLiteral("按钮4"));
        QCOMPARE(
            dialogs.messages(),
            QStringList{QStringLiteral("借出未还的租借记录（自动编号 %1）的会员编号 0000000000002 %2，押金无法退还，"
                                       "不能初始化租借表。")
                            .arg(rental, why)});
        QCOMPARE(State(f), before);
    }

    void resetQuestionHoldsTheLock_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("yes");
        QTest::newRow("rentals, yes") << "按钮4" << true;
        QTest::newRow("rentals, no") << "按钮4" << false;
        QTest::newRow("book types, yes") << "按钮2" << true;
    }
    // The question is asked inside the reset's transaction, which holds the
    // write lock from before the count: while it is open another
    // workstation can neither start a posting nor write a rental on its own,
    // so the rentals named are exactly the ones paid back. The answer, yes
    // or no, lets the other workstation write again.
    void resetQuestionHoldsTheLock() {
        QFETCH(QString, button);
        QFETCH(bool, yes);
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(SeedRentals(f, true));
        const QStringList before = State(f);
        DbConnection other;
        QVERIFY(other.Connect(f.db.path(), f.db.password()));
        QVERIFY(ShortLockWait(other));
        const QString lend = QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称,本书押金,日租金) "
                                            "values('0000000000002','9787000000001','B001','红楼梦',31.95,0.5)");
        auto* w = f.Open();
        ChoosePage(w, 2);
        QStringList messages;
        bool began = true;
        qint64 lent = 0;
        QString outside = QStringLiteral("refused");
        int answered = 0;
        vx::SetDialogResponder([&](const vx::DialogRequest& request) {
            vx::DialogAnswer answer;
            if (request.kind == vx::DialogRequest::Input) {
                answer.text = kAdminPassword;
                return answer;
            }
            messages.append(request.text);
            if (answered++ == 0) {
                vx::ErrorCollector refused;
                began = other.BeginTrans();
                if (began)
                    other.RollbackTrans();
                lent = other.Execute(lend);
                if (f.db.onServer())
                    outside = OutsideWriter(f.db.path(), f.db.password(), lend.toUtf8());
                answer.button = yes ? QMessageBox::Yes : QMessageBox::No;
            }
            return answer;
        });
        Click(w, button);
        vx::SetDialogResponder({});
        QVERIFY(!messages.isEmpty());
        QVERIFY2(!began, "another workstation began a posting while the question was open");
        QCOMPARE(lent, qint64(-1));
        // On a server the tables are locked too: a writer that does not take
        // the program's lock waits as well.
        QVERIFY2(!outside.isEmpty(), "a writer outside the program wrote a rental while the question was open");
        if (!yes) {
            QCOMPARE(messages.size(), 1);
            QCOMPARE(State(f), before);
        } else {
            QCOMPARE(messages.last(), QStringLiteral("初始化完毕！"));
            QCOMPARE(CheckFindings(f.connection), QStringList());
        }
        if (button == QStringLiteral("按钮4") && yes) {
            // What the question named is what went back: two rows, 54.45.
            QVERIFY(messages.first().contains(QStringLiteral("其中2本图书借出未还，将先把押金合计54.45元退还")));
            QCOMPARE(f.Count(QStringLiteral("帐户明细表 where 类别='退押金' and 备注='初始化租借表'")), 2);
            QCOMPARE(vx::MoneyText(Real(f.connection, QStringLiteral("select sum(金额) as v from 帐户明细表 "
                                                                     "where 备注='初始化租借表'"))),
                     QStringLiteral("54.45"));
            QCOMPARE(Balances(f), QStringLiteral("0000000000001 100.00/0000000000002 50.00"));
            QCOMPARE(f.Count(QStringLiteral("租借表")), 0);
        }
        // Once answered, the other workstation writes again.
        QCOMPARE(other.Execute(lend), qint64(1));
    }

    void resetFails_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("locked");
        // Another workstation (a process of its own) holds the write lock
        // for longer than a connection waits, or the main connection is
        // lost: the reset cannot take the lock it counts under, so nothing
        // is asked.
        QTest::newRow("books, write lock held elsewhere") << "按钮3" << true;
        QTest::newRow("all, write lock held elsewhere") << "按钮5" << true;
        QTest::newRow("books, connection lost") << "按钮3" << false;
        QTest::newRow("all, connection lost") << "按钮5" << false;
    }
    // A reset that cannot run says so, in one message, and empties nothing.
    void resetFails() {
        QFETCH(QString, button);
        QFETCH(bool, locked);
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 2);
        vxtest::Meeting meeting;
        std::unique_ptr<vxtest::Child> holder;
        if (locked) {
            holder = std::make_unique<vxtest::Child>(meeting, QStringLiteral("locker"),
                                                     QStringList{f.db.path(), f.db.password()});
            QVERIFY2(meeting.WaitFor(QStringLiteral("locked")), "the other workstation did not take the lock");
        } else {
            f.connection.Close();
        }
        vxtest::DialogRecorder dialogs;
        dialogs.queueText(kAdminPassword);
        Click(w, button);
        if (holder) {
            // Held through the whole reset: it lets go only now.
            QVERIFY(meeting.Mark(QStringLiteral("release")));
            QString why;
            QVERIFY2(holder->Finish(&why), qPrintable(why));
        }
        QCOMPARE(dialogs.messages().size(), 1);
        // With the connection lost the administrator's password cannot be
        // checked: that is what is told, before anything is asked.
        QVERIFY2(dialogs.messages().last().startsWith(locked ? QStringLiteral("初始化失败，数据没有改变。")
                                                             : QStringLiteral("无法核对管理密码：")),
                 qPrintable(dialogs.messages().last()));
        QCOMPARE(dialogs.requests.last().title, QStringLiteral("失败"));
        if (!locked)
            QVERIFY(f.connection.Connect(f.db.path(), f.db.password()));
        QCOMPARE(f.Count(QStringLiteral("图书表")), 2);
        QCOMPARE(f.Count(QStringLiteral("会员表")), 1);
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (vxtest::IsChildRole())
        return vxtest::RunChildRole({{QStringLiteral("pairs"), &RunPairWriter},
                                     {QStringLiteral("locker"), &RunLockHolder},
                                     {QStringLiteral("reader"), &RunReader}});
    TestAdminBackup test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_adminbackup.moc"

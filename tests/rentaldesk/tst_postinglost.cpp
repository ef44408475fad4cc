// A posting whose connection to the server is lost at its commit (run as
// tst_postinglost_server against a PostgreSQL server): the desk and the
// member window ask after the posting's number instead of guessing, and
// tell the clerk what the server holds. Lost before the commit was stored
// (the server ends the posting's session at its commit): not posted, the
// list kept and posted once more. Lost after the server committed (the
// connection shut down once the commit was sent): posted, the list done
// with. Lost with the server out of reach afterwards: not known, the list
// kept with the warning not to post it again. On the file engine each
// posting writes its number all the same, and a file made before the
// numbers were kept gets their table when it is opened.

#include "common/errorsink.h"
#include "deskat.h"
#include "deskfixture.h"
#include "records/membersession.h"
#include "rentaldesk/desksession.h"
#include "store/backup.h"
#include "store/postingrecord.h"
#include "store/testseams.h"

#include <QCoreApplication>
#include <QTest>

using namespace desktest;
using vx::records::MemberSession;
using vx::records::Outcome;

namespace {

class Teller : public vx::Prompter {
public:
    void Tell(const vx::Notice& notice) override { told << notice.text; }
    bool Ask(const vx::Notice&) override { return true; }
    QStringList told;
};

// How the connection is lost.
enum class Loss {
    BeforeCommit, // the server ends the session at the commit: nothing stored
    AfterCommit,  // the commit sent and stored, its answer never read
    Unreachable,  // as AfterCommit, and the database then takes no connection
};

// What the rows of the money and the loans hold, for comparing.
QString Stored(Fixture& f) {
    return f.Joined(QStringLiteral("select 会员编号,帐户金额,借书本数 from 会员表 order by 自动编号"), {},
                    QStringLiteral(" ")) +
           u'|' +
           f.Joined(QStringLiteral("select 条形码,是否归还,合计租金 from 租借表 order by 自动编号"), {},
                    QStringLiteral(" ")) +
           u'|' +
           f.Joined(QStringLiteral("select 会员编号,类别,金额 from 帐户明细表 order by 自动编号"), {},
                    QStringLiteral(" ")) +
           u'|' +
           f.Joined(QStringLiteral("select 图书编号,是否借出 from 图书表 order by 自动编号"), {}, QStringLiteral(" "));
}

QString DatabaseName(Fixture& f) {
    return f.Text(QStringLiteral("select current_database() as n"), {}, QStringLiteral("n"));
}

// Makes the database end the session of the next posting at its commit: a
// deferred trigger on the account ledger (each posting writes it) that
// ends its own session.
bool EndSessionAtCommit(Fixture& f) {
    return f.connection.Execute(QStringLiteral("create function 断开() returns trigger language plpgsql as $$ begin "
                                               "perform pg_terminate_backend(pg_backend_pid()); perform pg_sleep(30); "
                                               "return null; end $$")) >= 0 &&
           f.connection.Execute(QStringLiteral("create constraint trigger 断开 after insert on 帐户明细表 deferrable "
                                               "initially deferred for each row execute function 断开()")) >= 0;
}

bool KeepSessionAtCommit(Fixture& f) {
    return f.connection.Execute(QStringLiteral("drop trigger 断开 on 帐户明细表")) >= 0;
}

// Lets the test's database take new connections or not, from the server's
// maintenance database (a database cannot shut itself).
bool AllowConnections(Fixture& f, bool allow) {
    DbConnection maintenance;
    return maintenance.Connect(QStringLiteral("postgresql:///postgres"), f.db.password()) &&
           maintenance.Execute(QStringLiteral("alter database \"%1\" with allow_connections %2")
                                   .arg(DatabaseName(f), allow ? QStringLiteral("true") : QStringLiteral("false"))) >=
               0;
}

// Arms the loss before the posting; true when it is in place.
bool Arm(Fixture& f, Loss loss) {
    switch (loss) {
    case Loss::BeforeCommit:
        return EndSessionAtCommit(f);
    case Loss::AfterCommit:
        vx::store::testing::DropConnectionAfterNextCommit();
        return true;
    case Loss::Unreachable:
        // The open connections stay; only a new one is refused. Shut before
        // the posting, so the commit's answer is lost exactly as above.
        if (!AllowConnections(f, false))
            return false;
        vx::store::testing::DropConnectionAfterNextCommit();
        return true;
    }
    return false;
}

bool Disarm(Fixture& f, Loss loss) {
    return loss == Loss::BeforeCommit ? KeepSessionAtCommit(f) : AllowConnections(f, true);
}

} // namespace

Q_DECLARE_METATYPE(Loss)

class TestPostingLost : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // Every posting of the desk and of the member window writes one number
    // of its own, on either engine; a refused posting none.
    void eachPostingWritesItsNumber() {
        Fixture f;
        QVERIFY(f.valid);
        const QString count = QStringLiteral("select count(*) as n from 过账记录");
        QCOMPARE(f.Count(count), 0);
        {
            DeskAt desk(f, rentaldesk::DeskMode::Borrow, kLi); // 10 in the account: a recharge first
            QVERIFY(desk.loaded);
            QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
            desk.session.Checkout();
            QVERIFY2(desk.session.Pending().isEmpty(), qPrintable(desk.counter.told.join(u'\n')));
        }
        QCOMPARE(f.Count(count), 2);
        QCOMPARE(f.Count(QStringLiteral("select count(distinct 编号) as n from 过账记录 where 操作员 is not null")), 2);
        Teller teller;
        MemberSession members(f.connection, teller);
        members.currentRecordId =
            QString::number(f.Count(QStringLiteral("select 自动编号 as n from 会员表 where 会员编号=?"), {kZhang}));
        members.memberFound = true;
        QCOMPARE(members.Recharge(kZhang, QStringLiteral("50"), QStringLiteral("50")).kind, Outcome::Kind::ClearWindow);
        QCOMPARE(f.Count(count), 3);
        {
            vx::ErrorCollector quiet;
            QVERIFY(vxtest::RefuseStatement(f.connection, QStringLiteral("帐户明细表"), QStringLiteral("insert")));
            members.currentRecordId =
                QString::number(f.Count(QStringLiteral("select 自动编号 as n from 会员表 where 会员编号=?"), {kZhang}));
            QCOMPARE(members.Recharge(kZhang, QStringLiteral("50"), QStringLiteral("50")).kind, Outcome::Kind::Refused);
        }
        QCOMPARE(f.Count(count), 3);
    }

    // A database made before the postings were numbered gets the table
    // when it is opened (on a server, by the tables' owner, as the test's
    // role is), and a restore's proof takes a file with or without it.
    void olderDatabaseGetsTheTable() {
        Fixture f;
        QVERIFY(f.valid && f.OpenLedger());
        QVERIFY(f.connection.Execute(QStringLiteral("drop table 过账记录")) >= 0);
        f.connection.Close();
        QString why;
        if (!vxtest::ServerMode())
            QVERIFY2(vx::store::VerifyBackupFile(f.db.path(), f.db.password(), &why) == vx::store::Proof::Good,
                     qPrintable(why));
        QVERIFY(f.connection.Connect(f.db.path(), f.db.password()));
        QCOMPARE(f.Count(vxtest::ServerMode()
                             ? QStringLiteral("select count(*) as n from pg_class where relname='过账记录' and "
                                              "relnamespace = current_schema()::regnamespace")
                             : QStringLiteral("select count(*) as n from sqlite_master where name='过账记录'")),
                 1);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 过账记录")), 0);
        f.connection.Close();
        if (!vxtest::ServerMode())
            QVERIFY2(vx::store::VerifyBackupFile(f.db.path(), f.db.password(), &why) == vx::store::Proof::Good,
                     qPrintable(why));
    }

    void lostAtCommit_data() {
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<QString>("what"); // borrow, return, recharge
        for (const QString& what : {QStringLiteral("borrow"), QStringLiteral("return"), QStringLiteral("recharge")}) {
            QTest::addRow("%s, lost before the commit", qPrintable(what)) << Loss::BeforeCommit << what;
            QTest::addRow("%s, lost after the commit", qPrintable(what)) << Loss::AfterCommit << what;
            QTest::addRow("%s, server out of reach", qPrintable(what)) << Loss::Unreachable << what;
        }
    }

    // The desk's posting loses its connection at the commit: the clerk is
    // told what the server holds, the rows are stored once or not at all,
    // and the list is kept exactly when it may (or must be checked before
    // it is) posted again.
    void lostAtCommit() {
        QFETCH(Loss, loss);
        QFETCH(QString, what);
        if (!vxtest::ServerMode())
            QSKIP("a connection is lost on a server only");
        Fixture f;
        QVERIFY(f.valid);
        const bool returning = what == QStringLiteral("return");
        const bool recharge = what == QStringLiteral("recharge");
        if (returning)
            QVERIFY(f.AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5)) > 0);
        // 李四 holds 10: the loan needs a recharge at the checkout first.
        DeskAt desk(f, returning ? rentaldesk::DeskMode::Return : rentaldesk::DeskMode::Borrow,
                    recharge ? kLi : kZhang);
        QVERIFY(desk.loaded);
        QCOMPARE(desk.session.LookupBarcode(kHongloumeng), rentaldesk::Outcome::Added);
        const QString before = Stored(f);
        const QString kind = returning ? QStringLiteral("还书") : QStringLiteral("借书");

        QVERIFY(Arm(f, loss));
        desk.session.Checkout();
        QVERIFY(Disarm(f, loss));
        const QString told = desk.counter.told.join(u'\n');
        QVERIFY2(!desk.counter.told.isEmpty(), "nothing told");
        const QString rows = QStringLiteral("select count(*) as n from 帐户明细表 where 类别=?");
        const QString ledgerKind = recharge    ? vx::store::kLedgerCheckoutRecharge
                                   : returning ? vx::store::kLedgerDepositBack
                                               : vx::store::kLedgerDeposit;
        switch (loss) {
        case Loss::BeforeCommit:
            // Nothing stored, and said so; the list stays for a new posting,
            // which then goes through once.
            QVERIFY2(told.contains(recharge ? QStringLiteral("已重新连接核实：收取的21.95元没有入帐")
                                            : QStringLiteral("已重新连接核实：本次%1没有保存任何记录").arg(kind)),
                     qPrintable(told));
            QCOMPARE(Stored(f), before);
            QCOMPARE(desk.session.Pending().size(), 1);
            QVERIFY(desk.session.MemberLoaded());
            desk.counter.told.clear();
            desk.session.Checkout();
            QVERIFY2(desk.session.Pending().isEmpty(), qPrintable(desk.counter.told.join(u'\n')));
            QCOMPARE(f.Count(rows, {ledgerKind}), 1);
            break;
        case Loss::AfterCommit:
            // Stored once, said so, and the list is done with: a second
            // checkout has nothing to post.
            QVERIFY2(told.contains(recharge ? QStringLiteral("已重新连接核实：收取的21.95元已经入帐")
                                            : QStringLiteral("已重新连接核实：本次%1已经保存").arg(kind)),
                     qPrintable(told));
            QCOMPARE(f.Count(rows, {ledgerKind}), 1);
            QVERIFY(desk.session.Pending().isEmpty());
            QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 1);
            desk.counter.told.clear();
            desk.session.Checkout();
            QCOMPARE(desk.counter.told, QStringList{QStringLiteral("你还没有选择租借的图书！")});
            QCOMPARE(f.Count(rows, {ledgerKind}), 1);
            QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 租借表")), 1);
            break;
        case Loss::Unreachable:
            // The desk cannot know: it says so, keeps the list and warns
            // against posting it again.
            QVERIFY2(told.contains(QStringLiteral("无法重新连接服务器")) &&
                         told.contains(QStringLiteral("不要重新办理")) &&
                         told.contains(QStringLiteral("会员编号%1的帐户明细").arg(recharge ? kLi : kZhang)),
                     qPrintable(told));
            // Whether the server took the commit is what cannot be known:
            // stored at most once.
            QVERIFY(f.Count(rows, {ledgerKind}) <= 1);
            QCOMPARE(desk.session.Pending().size(), 1);
            break;
        }
        QVERIFY(!told.contains(QStringLiteral("交易作废")));
    }

    void memberWindowLostAtCommit_data() {
        QTest::addColumn<Loss>("loss");
        QTest::addColumn<QString>("what"); // 充值, 退款, 销户
        for (const QString& what : {QStringLiteral("充值"), QStringLiteral("退款"), QStringLiteral("销户")}) {
            QTest::addRow("%s, lost before the commit", qPrintable(what)) << Loss::BeforeCommit << what;
            QTest::addRow("%s, lost after the commit", qPrintable(what)) << Loss::AfterCommit << what;
            QTest::addRow("%s, server out of reach", qPrintable(what)) << Loss::Unreachable << what;
        }
    }

    // The member window's money postings the same way: done when the
    // server holds them, not done (and said so) when it does not, and a
    // warning against doing them again when it cannot be asked.
    void memberWindowLostAtCommit() {
        QFETCH(Loss, loss);
        QFETCH(QString, what);
        if (!vxtest::ServerMode())
            QSKIP("a connection is lost on a server only");
        Fixture f;
        QVERIFY(f.valid);
        DbConnection connection;
        QVERIFY(connection.Connect(f.db.path(), f.db.password()));
        Teller teller;
        MemberSession members(connection, teller);
        const auto hold = [&] {
            members.currentRecordId =
                QString::number(f.Count(QStringLiteral("select 自动编号 as n from 会员表 where 会员编号=?"), {kZhang}));
            members.memberFound = true;
        };
        const auto post = [&] {
            hold();
            if (what == QStringLiteral("充值"))
                return members.Recharge(kZhang, QStringLiteral("50"), QStringLiteral("50"));
            if (what == QStringLiteral("退款"))
                return members.Refund(kZhang, QStringLiteral("40"), QStringLiteral("40"), QStringLiteral("100"));
            return members.CloseAccount();
        };
        const QString ledgerKind = what == QStringLiteral("充值")   ? vx::store::kLedgerRecharge
                                   : what == QStringLiteral("退款") ? vx::store::kLedgerRefund
                                                                    : vx::store::kLedgerCloseRefund;
        const QString rows = QStringLiteral("select count(*) as n from 帐户明细表 where 类别=?");
        const QString before = Stored(f);

        QVERIFY(Arm(f, loss));
        Outcome outcome;
        {
            vx::ErrorCollector quiet;
            outcome = post();
        }
        QVERIFY(Disarm(f, loss));
        switch (loss) {
        case Loss::BeforeCommit:
            QCOMPARE(outcome.kind, Outcome::Kind::Refused);
            QVERIFY2(outcome.notice.text.contains(QStringLiteral("已重新连接核实：本次%1没有保存任何记录").arg(what)),
                     qPrintable(outcome.notice.text));
            QCOMPARE(Stored(f), before);
            // Done again, it goes through once.
            QVERIFY(post().kind != Outcome::Kind::Refused);
            QCOMPARE(f.Count(rows, {ledgerKind}), 1);
            break;
        case Loss::AfterCommit:
            QVERIFY2(outcome.kind == Outcome::Kind::ClearWindow || outcome.kind == Outcome::Kind::Done,
                     qPrintable(outcome.notice.text));
            QCOMPARE(f.Count(rows, {ledgerKind}), 1);
            break;
        case Loss::Unreachable:
            QCOMPARE(outcome.kind, Outcome::Kind::Refused);
            QVERIFY2(outcome.notice.text.contains(QStringLiteral("无法重新连接服务器")) &&
                         outcome.notice.text.contains(QStringLiteral("请不要重新办理")) &&
                         outcome.notice.text.contains(kZhang),
                     qPrintable(outcome.notice.text));
            QVERIFY(f.Count(rows, {ledgerKind}) <= 1);
            break;
        }
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TestPostingLost test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_postinglost.moc"

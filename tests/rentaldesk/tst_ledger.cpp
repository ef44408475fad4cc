// The account ledger on both engines (run as tst_ledger_server against a
// PostgreSQL server): each kind of movement written by the path that changes
// the balance (the desk's postings and checkout recharge, the member
// window's registration, recharge and refund), nothing of a posting that is
// rolled back, an older database given its opening rows, the resets that
// empty the members, "vornlex-db ledger" and the reconciliation of
// "vornlex-db check". Workstations posting at once in their own processes
// are reconciled with the ledger in tst_deskposting.

#include "admin/adminsession.h"
#include "common/errorsink.h"
#include "common/notice.h"
#include "common/settings.h"
#include "deskfixture.h"
#include "staff/staff.h"
#include "records/membersession.h"
#include "rentaldesk/deskposting.h"
#include "store/check.h"
#include "store/ledger.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace desktest;
using rentaldesk::PendingItem;

namespace {

const QDateTime kNow(QDate(2013, 3, 8), QTime(14, 5, 9));

PendingItem Loan(Fixture& f, const QString& member, const QString& barcode, const QString& code, double deposit) {
    PendingItem item;
    item.memberCode = member;
    item.memberName = QStringLiteral("张三");
    item.barcode = barcode;
    item.bookCode = code;
    item.bookName =
        f.Text(QStringLiteral("select 图书名称 from 图书表 where 图书编号=?"), {code}, QStringLiteral("图书名称"));
    item.bookId = static_cast<qint64>(
        f.Real(QStringLiteral("select 自动编号 from 图书表 where 图书编号=?"), {code}, QStringLiteral("自动编号")));
    item.deposit = deposit;
    item.dailyRent = 0.4;
    item.borrowDate = kNow;
    return item;
}

QString Kinds(const QList<LedgerRow>& rows) {
    QStringList kinds;
    for (const LedgerRow& row : rows)
        kinds << row.kind + u' ' + vx::MoneyText(row.amount) + u' ' + vx::MoneyText(row.balance);
    return kinds.join(u'/');
}

bool OpenLedger(Fixture& f) {
    return desktest::OpenLedger(f, kNow);
}

struct Tool {
    int code = -1;
    QStringList out;
};

Tool RunTool(const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"), arguments);
    Tool result;
    if (!tool.waitForFinished(120000) || tool.exitStatus() != QProcess::NormalExit)
        return result;
    result.code = tool.exitCode();
    const QString text = QString::fromLocal8Bit(tool.readAllStandardOutput());
    result.out = text.split(u'\n', Qt::SkipEmptyParts);
    return result;
}

class SilentPrompter : public vx::Prompter {
public:
    void Tell(const vx::Notice& notice) override { told << notice.text; }
    bool Ask(const vx::Notice&) override { return true; }
    QStringList told;
};

} // namespace

class TestLedger : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
        vx::SetClock([] { return kNow; });
    }
    void cleanupTestCase() { vx::SetClock({}); }

    // The desk: a borrow of two books writes a deposit row per item with its
    // rental's key, a return the deposit back and the rent per item, the
    // checkout recharge its own row; each row holds the balance stored
    // right after its change and the operator of the posting.
    void deskPostingsWriteTheirRows() {
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(OpenLedger(f));
        const QList<PendingItem> loans = {Loan(f, kZhang, kHongloumeng, QStringLiteral("B001"), 31.95),
                                          Loan(f, kZhang, kSanguo, QStringLiteral("B002"), 22.5)};
        qint64 rechargeKey = 0;
        QCOMPARE(rentaldesk::Recharge(f.connection, KeyOf(f.connection, kZhang, 0), 4.996, &rechargeKey),
                 rentaldesk::RechargeResult::Credited);
        const rentaldesk::PostingResult lent =
            rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 105), loans);
        QVERIFY(lent.posted());
        QCOMPARE(lent.ledgerKeys.size(), 2);

        DbRecordset rs;
        rs.Bind(&f.connection);
        QVERIFY(rs.OpenSql(QStringLiteral("select 自动编号,条形码,本书押金 from 租借表 order by 自动编号")));
        QCOMPARE(rs.RecordCount(), 2);
        PendingItem back;
        QList<qint64> rentalKeys;
        for (int i = 0; i < 2; ++i, rs.MoveNext()) {
            qint64 id = 0;
            rs.ReadInt(QStringLiteral("自动编号"), id);
            rentalKeys << id;
        }
        rs.Close();
        back = loans[1];
        back.rentalId = rentalKeys[1];
        back.totalRent = 1.2;
        const rentaldesk::PostingResult returned =
            rentaldesk::PostReturnItems(f.connection, KeyOf(f.connection, kZhang, 0), {back});
        QVERIFY(returned.posted());
        QCOMPARE(returned.ledgerKeys.size(), 2);

        const QList<LedgerRow> rows = LedgerRows(f.connection, kZhang);
        QCOMPARE(Kinds(rows), QStringLiteral("期初 100.00 100.00/结账充值 5.00 105.00/押金 -31.95 73.05/"
                                             "押金 -22.50 50.55/退押金 22.50 73.05/租金 -1.20 71.85"));
        QCOMPARE(rows[1].key, rechargeKey);
        QCOMPARE(QList<qint64>({rows[2].key, rows[3].key}), lent.ledgerKeys);
        QCOMPARE(QList<qint64>({rows[4].key, rows[5].key}), returned.ledgerKeys);
        QCOMPARE(QList<qint64>({rows[2].rental, rows[3].rental, rows[4].rental, rows[5].rental}),
                 QList<qint64>({rentalKeys[0], rentalKeys[1], rentalKeys[1], rentalKeys[1]}));
        QCOMPARE(rows[1].rental, qint64(0));
        for (int i = 1; i < rows.size(); ++i) {
            QCOMPARE(rows[i].op, QStringLiteral("柜台一"));
            QCOMPARE(rows[i].time, QStringLiteral("2013-03-08 14:05:09"));
        }
        QCOMPARE(LedgerBroken(f), QString());
        QCOMPARE(LedgerFindings(f.connection), QStringList());
    }

    // The member window: a new member's account opens with a row of its
    // balance, a recharge and a refund write theirs, with the member of
    // staff logged in (soft.ini's old 操作员 is nobody), and the session gives
    // the key for the receipt.
    void memberWindowWritesItsRows() {
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(OpenLedger(f));
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, QStringLiteral("操作员"),
                                   QStringLiteral("张经理")));
        vx::staff::StaffMember clerk;
        clerk.key = 42;
        clerk.name = QStringLiteral("前台小王");
        clerk.role = vx::staff::Role::Supervisor; // the refund is a 主管's
        vx::staff::SetCurrent(clerk);
        const auto restore = qScopeGuard([] { vx::staff::SetCurrent(vxtest::OnDuty()); });
        SilentPrompter prompter;
        vx::records::MemberSession session(f.connection, prompter);
        vx::records::MemberFields member;
        member.code = QStringLiteral("0000000000077");
        member.name = QStringLiteral("周九");
        member.pinyin = QStringLiteral("ZJ");
        member.registered = kNow.date();
        member.type = QStringLiteral("普通");
        member.sex = QStringLiteral("男");
        member.phone = QStringLiteral("555");
        member.address = QStringLiteral("南京路9号");
        QCOMPARE(session.Add(member).kind, vx::records::Outcome::Kind::ClearWindow);
        QString code;
        vx::records::MemberRecord found;
        QCOMPARE(session.LookupMember(member.code, code, found), vx::records::MemberSession::Lookup::Found);
        session.currentRecordId = found.id;
        QCOMPARE(session.Recharge(code, QStringLiteral("50"), QStringLiteral("50")).kind,
                 vx::records::Outcome::Kind::ClearWindow);
        const qint64 rechargeKey = session.lastLedgerKey();
        QCOMPARE(session.LookupMember(member.code, code, found), vx::records::MemberSession::Lookup::Found);
        session.currentRecordId = found.id;
        QCOMPARE(session.Refund(code, QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("50")).kind,
                 vx::records::Outcome::Kind::ClearWindow);
        const qint64 refundKey = session.lastLedgerKey();

        const QList<LedgerRow> rows = LedgerRows(f.connection, member.code);
        QCOMPARE(Kinds(rows), QStringLiteral("开户 0.00 0.00/充值 50.00 50.00/退款 -20.00 30.00"));
        QCOMPARE(rows[1].key, rechargeKey);
        QCOMPARE(rows[2].key, refundKey);
        for (const LedgerRow& row : rows)
            QCOMPARE(row.op, QStringLiteral("前台小王"));
        QCOMPARE(f.Joined(QStringLiteral("select distinct 操作员编号 from 帐户明细表 where 会员编号=?"), {member.code}),
                 QStringLiteral("42"));
        // A refund refused (more than the balance) writes nothing, and says so.
        QCOMPARE(session.LookupMember(member.code, code, found), vx::records::MemberSession::Lookup::Found);
        session.currentRecordId = found.id;
        QVERIFY(session.Refund(code, QStringLiteral("40"), QStringLiteral("40"), QStringLiteral("50")).kind !=
                vx::records::Outcome::Kind::ClearWindow);
        QCOMPARE(session.lastLedgerKey(), qint64(0));
        QCOMPARE(LedgerRows(f.connection, member.code).size(), 3);
        QCOMPARE(LedgerBroken(f), QString());
    }

    // A posting that fails part way (a statement rejected after the balance
    // and its ledger rows were written, or a rental taken back meanwhile)
    // leaves neither the balance nor any ledger row.
    void failedPostingLeavesNoRow_data() {
        QTest::addColumn<bool>("borrow");
        QTest::newRow("borrow: the second book's update rejected") << true;
        QTest::newRow("return: the rental taken back elsewhere") << false;
    }
    void failedPostingLeavesNoRow() {
        QFETCH(bool, borrow);
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(OpenLedger(f));
        QList<PendingItem> items = {Loan(f, kZhang, kHongloumeng, QStringLiteral("B001"), 31.95),
                                    Loan(f, kZhang, kSanguo, QStringLiteral("B002"), 22.5)};
        if (borrow) {
            // The copy counter at its upper limit: the posting's count of the
            // second copy breaks the book's range check.
            QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 是否借出=1000000 where 图书编号='B002'")),
                     qint64(1));
        } else {
            QVERIFY(rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 100), items).posted());
            for (int i = 0; i < 2; ++i) {
                items[i].rentalId =
                    static_cast<qint64>(f.Real(QStringLiteral("select 自动编号 from 租借表 where 条形码=?"),
                                               {items[i].barcode}, QStringLiteral("自动编号")));
                items[i].totalRent = 0.8;
            }
            QCOMPARE(f.connection.Execute(QStringLiteral("update 租借表 set 是否归还='是' where 自动编号=?"),
                                          {items[1].rentalId}),
                     qint64(1));
        }
        const double balance = f.Balance(kZhang);
        const QList<LedgerRow> before = LedgerRows(f.connection);
        rentaldesk::PostingResult result;
        {
            vx::ErrorCollector quiet;
            result = borrow ? rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 100), items)
                            : rentaldesk::PostReturnItems(f.connection, KeyOf(f.connection, kZhang, 0), items);
        }
        QVERIFY(!result.posted());
        QCOMPARE(result.status,
                 borrow ? rentaldesk::PostingResult::Status::Failed : rentaldesk::PostingResult::Status::RentalClosed);
        QVERIFY(result.ledgerKeys.isEmpty());
        QCOMPARE(LedgerRows(f.connection).size(), before.size());
        QCOMPARE(f.Balance(kZhang), balance);
        QCOMPARE(LedgerBroken(f), QString());
        // The next posting's rows follow on.
        QVERIFY(rentaldesk::Recharge(f.connection, KeyOf(f.connection, kZhang, 0), 1) ==
                rentaldesk::RechargeResult::Credited);
        QCOMPARE(LedgerRows(f.connection).size(), before.size() + 1);
        QCOMPARE(LedgerBroken(f), QString());
    }

    // A database made before the ledger was kept gets the table on its
    // first opening, with one opening row per member holding the balance
    // of that moment; the postings then write theirs after them.
    void olderDatabaseGetsOpeningRows() {
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(f.connection.Execute(QStringLiteral("drop table 帐户明细表")) >= 0);
        f.connection.Close();
        QVERIFY(f.connection.Connect(f.db.path(), f.db.password()));
        const QList<LedgerRow> rows = LedgerRows(f.connection);
        QCOMPARE(rows.size(), 6);
        QCOMPARE(Kinds(rows), QStringLiteral("期初 100.00 100.00/期初 10.00 10.00/期初 50.00 50.00/期初 0.00 0.00/"
                                             "期初 80.00 80.00/期初 5.00 5.00"));
        for (const LedgerRow& row : rows) {
            QCOMPARE(row.time, QStringLiteral("2013-03-08 14:05:09"));
            QCOMPARE(row.op, QString());
        }
        QCOMPARE(rows[0].member, kZhang);
        // A second opening adds nothing.
        DbConnection again;
        QVERIFY(again.Connect(f.db.path(), f.db.password()));
        again.Close();
        QCOMPARE(LedgerRows(f.connection).size(), 6);
        QVERIFY(rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kZhang, 100),
                                            {Loan(f, kZhang, kHongloumeng, QStringLiteral("B001"), 31.95)})
                    .posted());
        QCOMPARE(Kinds(LedgerRows(f.connection, kZhang)), QStringLiteral("期初 100.00 100.00/押金 -31.95 68.05"));
        QCOMPARE(LedgerFindings(f.connection), QStringList());
    }

    // The resets that empty the members empty the ledger in the same
    // transaction; the others leave it.
    void resetsEmptyTheLedgerWithTheMembers_data() {
        QTest::addColumn<int>("set");
        QTest::addColumn<bool>("emptied");
        QTest::newRow("members") << int(vx::records::AdminSession::ResetSet::Members) << true;
        QTest::newRow("all") << int(vx::records::AdminSession::ResetSet::All) << true;
        QTest::newRow("rentals") << int(vx::records::AdminSession::ResetSet::Rentals) << false;
        QTest::newRow("books") << int(vx::records::AdminSession::ResetSet::Books) << false;
    }
    void resetsEmptyTheLedgerWithTheMembers() {
        QFETCH(int, set);
        QFETCH(bool, emptied);
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(OpenLedger(f));
        vx::records::AdminSession admin(f.connection);
        QString error;
        QVERIFY2(admin.Reset(static_cast<vx::records::AdminSession::ResetSet>(set), &error), qPrintable(error));
        QCOMPARE(LedgerRows(f.connection).size(), emptied ? 0 : 6);
        QCOMPARE(f.Count(QStringLiteral("select count(*) as n from 会员表")), emptied ? 0 : 6);
    }

    // "vornlex-db ledger": one movement a line, oldest first, amounts with
    // two decimals, the rental's key as the reference; by member and by days.
    void ledgerCommand() {
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(OpenLedger(f));
        vx::SetClock([] { return QDateTime(QDate(2013, 3, 9), QTime(9, 0, 1)); });
        const rentaldesk::PostingResult lent =
            rentaldesk::PostBorrowItems(f.connection, KeyOf(f.connection, kLi, 10, QStringLiteral("甲")),
                                        {Loan(f, kLi, kSanguo, QStringLiteral("B002"), 7.5)});
        vx::SetClock([] { return kNow; });
        QVERIFY(lent.posted());
        const QString rental = f.Text(QStringLiteral("select 自动编号 from 租借表"), {}, QStringLiteral("自动编号"));
        const QString location = f.db.path();
        const Tool all = RunTool({QStringLiteral("ledger"), location, QStringLiteral("--password"), f.db.password()});
        QCOMPARE(all.code, 0);
        QCOMPARE(all.out.size(), 7);
        QCOMPARE(all.out.first(), QStringLiteral("2013-03-08 14:05:09|0000000000001|期初|100.00|100.00||"));
        const Tool one = RunTool({QStringLiteral("ledger"), location, QStringLiteral("--password"), f.db.password(),
                                  QStringLiteral("--member"), kLi});
        QCOMPARE(one.code, 0);
        QCOMPARE(one.out,
                 QStringList({QStringLiteral("2013-03-08 14:05:09|0000000000002|期初|10.00|10.00||"),
                              QStringLiteral("2013-03-09 09:00:01|0000000000002|押金|-7.50|2.50|甲|") + rental}));
        const Tool day = RunTool({QStringLiteral("ledger"), location, QStringLiteral("--password"), f.db.password(),
                                  QStringLiteral("--from"), QStringLiteral("2013-03-09"), QStringLiteral("--to"),
                                  QStringLiteral("2013-03-09")});
        QCOMPARE(day.code, 0);
        QCOMPARE(day.out, QStringList({one.out.value(1)}));
        const Tool before = RunTool({QStringLiteral("ledger"), location, QStringLiteral("--password"), f.db.password(),
                                     QStringLiteral("--to"), QStringLiteral("2013-03-08")});
        QCOMPARE(before.out.size(), 6);
        QCOMPARE(RunTool({QStringLiteral("ledger"), location, QStringLiteral("--password"), f.db.password(),
                          QStringLiteral("--from"), QStringLiteral("3.9.2013")})
                     .code,
                 2);

        // A member whose number changed is found by the new number, with the
        // rows written under the old one; the old number, given to another
        // member, finds that member's rows.
        const QString renamed = QStringLiteral("0000000000099");
        const auto byMember = [&](const QString& number) {
            return RunTool({QStringLiteral("ledger"), location, QStringLiteral("--password"), f.db.password(),
                            QStringLiteral("--member"), number});
        };
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 会员编号=? where 会员编号=?"), {renamed, kLi}),
                 qint64(1));
        QCOMPARE(byMember(renamed).out, one.out);
        QCOMPARE(byMember(kLi).out, one.out); // no member holds it: the rows kept under it
        QCOMPARE(f.connection.Execute(QStringLiteral("update 会员表 set 会员编号=? where 会员编号=?"), {kLi, kZhang}),
                 qint64(1));
        QCOMPARE(byMember(kLi).out,
                 QStringList({QStringLiteral("2013-03-08 14:05:09|0000000000001|期初|100.00|100.00||")}));
        QCOMPARE(byMember(QStringLiteral("0000000000077")).out, QStringList());
    }

    // "vornlex-db check" names each member whose balance was changed without
    // its ledger row, or whose ledger rows were changed.
    void checkReportsWhatTheLedgerDoesNotExplain() {
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(OpenLedger(f));
        QVERIFY(rentaldesk::Recharge(f.connection, KeyOf(f.connection, kZhang, 0), 20) ==
                rentaldesk::RechargeResult::Credited);
        const QStringList check = {QStringLiteral("check"), f.db.path(), QStringLiteral("--password"), f.db.password()};
        QCOMPARE(RunTool(check).code, 0);
        // Behind the program's back.
        QCOMPARE(
            f.connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+5 where 会员编号=?"), {kZhang}),
            qint64(1));
        QCOMPARE(f.connection.Execute(QStringLiteral("update 帐户明细表 set 金额=9 where 会员编号=? and 类别='期初'"),
                                      {kLi}),
                 qint64(1));
        const Tool found = RunTool(check);
        QCOMPARE(found.code, 1);
        QCOMPARE(found.out, QStringList({QStringLiteral("会员（会员编号 0000000000001，姓名 张三）：帐户金额为 125，"
                                                        "帐户明细的最后余额为 120，帐户明细的收支合计为 120"),
                                         QStringLiteral("会员（会员编号 0000000000002，姓名 李四）：帐户金额为 10，"
                                                        "帐户明细的收支合计为 9")}));
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    TestLedger test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_ledger.moc"

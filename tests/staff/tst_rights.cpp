// Who may do what, asked by the sessions that act (not only by the windows
// that hide a button): every guarded action as a 店员, a 主管 and a 管理员,
// on a real encrypted database (and, as tst_rights_server, on a server).
// Refused, the action says why and changes nothing; allowed, it gets past
// the question of rights. And the postings carry whoever is logged in when
// they are made, name and key, also after another clerk took over.

#include "admin/adminsession.h"
#include "admin/databasecheck.h"
#include "admin/typesdata.h"
#include "common/notice.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "deskat.h"
#include "deskfixture.h"
#include "records/booksession.h"
#include "records/membersession.h"
#include "staff/staff.h"
#include "staff/staffsession.h"
#include "stats/takings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <future>

using namespace desktest;
using vx::staff::Right;
using vx::staff::Role;

namespace {

// Answers every question Yes and keeps what it was told.
class YesPrompter : public vx::Prompter {
public:
    void Tell(const vx::Notice& notice) override { told << notice.text; }
    bool Ask(const vx::Notice&) override { return true; }
    QStringList told;
};

// World bundles what each action needs. It holds the fixture with its connection and one prompter
// that the member, book and type sessions all share. It also holds the backup path that the 恢复
// action restores from, filled in before the staff member of the test row logs in.
struct World {
    Fixture& f;
    YesPrompter prompter;
    QString restoreFrom; // a backup made before the role changed
};

// KeyOf reads the 自动编号 of the member whose 会员编号 is `code` through Fixture::Real and casts the
// value to qint64. Hold and the 删除会员 action pass that key on as decimal text.
qint64 KeyOf(Fixture& f, const QString& code) {
    return static_cast<qint64>(f.Real(QStringLiteral("select 自动编号 from 会员表 where 会员编号=?"), {code},
                                      QStringLiteral("自动编号")));
}

// A member session holding `code`, as the window holds it after a lookup.
void Hold(vx::records::MemberSession& session, Fixture& f, const QString& code) {
    // The session takes the key as text, so a key of 3 is stored as "3". Setting memberFound lets
    // the session act as though the window had found the member itself.
    session.currentRecordId = QString::number(KeyOf(f, code));
    session.memberFound = true;
}

using Action = std::function<QString(World&)>;

// Each action returns the text it refused with, or what it said otherwise.
QHash<QString, Action> Actions() {
    using vx::records::MemberSession;
    // The map is built anew on each call, so every data row runs fresh lambdas that carry no state
    // from an earlier row.
    QHash<QString, Action> a;
    // Borrows kSanguo at a desk opened for kZhang. Checkout's own result is not read, so the
    // answer is every message the desk counter was told, joined by newlines.
    a[QStringLiteral("借书")] = [](World& w) {
        DeskAt desk(w.f, rentaldesk::DeskMode::Borrow, kZhang);
        desk.session.LookupBarcode(kSanguo);
        desk.session.Checkout();
        return desk.counter.told.join(u'\n');
    };
    a[QStringLiteral("会员登记")] = [](World& w) {
        MemberSession s(w.f.connection, w.prompter);
        // A new member whose 会员编号 ends in 777. Only the notice text of Add comes back, refusal or
        // not.
        vx::records::MemberFields m{QStringLiteral("0000000000777"), QStringLiteral("新会员"), QStringLiteral("XHY"),
                                    QDate(2026, 12, 1), QStringLiteral("普通"), QStringLiteral("女"),
                                    QStringLiteral("555"), QStringLiteral("南京路")};
        return s.Add(m).notice.text;
    };
    a[QStringLiteral("充值")] = [](World& w) {
        MemberSession s(w.f.connection, w.prompter);
        Hold(s, w.f, kZhang);
        // Recharges kZhang with both amounts at 10, after Hold makes the session think it looked
        // kZhang up.
        return s.Recharge(kZhang, QStringLiteral("10"), QStringLiteral("10")).notice.text;
    };
    a[QStringLiteral("退款")] = [](World& w) {
        MemberSession s(w.f.connection, w.prompter);
        Hold(s, w.f, kZhang);
        // Refunds kZhang: two amounts of 10 and a further value of 100, on the held member.
        return s.Refund(kZhang, QStringLiteral("10"), QStringLiteral("10"), QStringLiteral("100")).notice.text;
    };
    // DeleteListRow is static and takes the row's cells as key, member code and name. It therefore
    // needs no lookup first, only kZhao's key from KeyOf.
    a[QStringLiteral("删除会员")] = [](World& w) {
        return MemberSession::DeleteListRow(w.f.connection, w.prompter,
                                            {QString::number(KeyOf(w.f, kZhao)), kZhao, QStringLiteral("赵六")})
            .notice.text;
    };
    // Modify is given kLi's fields with a new 会员编号 ending in 888, which makes the change a
    // renumbering, the case RightOf guards with RenumberMember.
    a[QStringLiteral("修改会员编号")] = [](World& w) {
        MemberSession s(w.f.connection, w.prompter);
        Hold(s, w.f, kLi);
        vx::records::MemberFields m{QStringLiteral("0000000000888"), QStringLiteral("李四"), QStringLiteral("LS"),
                                    QDate(2012, 3, 1), QStringLiteral("全价"), QStringLiteral("女"),
                                    QStringLiteral("1"), QStringLiteral("1")};
        return s.Modify(m).notice.text;
    };
    // Closes kSun's account on a session that holds kSun.
    a[QStringLiteral("销户")] = [](World& w) {
        MemberSession s(w.f.connection, w.prompter);
        Hold(s, w.f, kSun);
        return s.CloseAccount().notice.text;
    };
    // Lifts the loss of kWang's card. RightOf guards this with NewCard.
    a[QStringLiteral("解除挂失")] = [](World& w) {
        MemberSession s(w.f.connection, w.prompter);
        Hold(s, w.f, kWang);
        return s.CancelLost().notice.text;
    };
    a[QStringLiteral("删除图书")] = [](World& w) {
        // The book key is read by SQL with B005 written into the query, then passed as text like
        // the member keys.
        const QString id = QString::number(static_cast<qint64>(w.f.Real(
            QStringLiteral("select 自动编号 from 图书表 where 图书编号='B005'"), {}, QStringLiteral("自动编号"))));
        return vx::records::BookSession::DeleteListRow(
                   w.f.connection, w.prompter, {id, kCidian, QStringLiteral("B005"), QStringLiteral("词典")})
            .notice.text;
    };
    // Adds book type T9 through a TypesPage. AddMessage turns Add's result into the text the page
    // would show, and a refusal appears in that text.
    a[QStringLiteral("修改类型")] = [](World& w) {
        QStringList names;
        vx::records::TypesPage page(w.f.connection, vx::records::TypeKind::Book, &names);
        return page.AddMessage(page.Add(QStringLiteral("T9"), QStringLiteral("期刊"), QStringLiteral("0.3")));
    };
    a[QStringLiteral("押金折扣")] = [](World& w) {
        // SaveDiscount only returns a bool. A false result is therefore given back as the Discount
        // refusal text, so any failure here counts as that refusal.
        return vx::records::AdminSession(w.f.connection).SaveDiscount(QStringLiteral("9"))
                   ? QString()
                   : vx::staff::RefusalText(Right::Discount);
    };
    a[QStringLiteral("收款上限")] = [](World& w) {
        QString error;
        // The return value of SaveCollectLimit is not read. The error text it fills is the
        // action's whole answer, and it stays empty when the limit is allowed through.
        vx::records::AdminSession(w.f.connection).SaveCollectLimit(QStringLiteral("500"), &error);
        return error;
    };
    a[QStringLiteral("备份")] = [](World& w) {
        QString error;
        // A null first argument asks for no path of the new backup; only the error text matters
        // here.
        vx::records::AdminSession(w.f.connection).Backup(nullptr, &error);
        return error;
    };
    a[QStringLiteral("恢复")] = [](World& w) {
        QString error;
        vx::records::AdminSession session(w.f.connection);
        // Restore is given the path made at the start of the row and an empty callback.
        session.Restore(w.restoreFrom, &error, [] {});
        // A restore that went ahead closed the connection: open it again.
        if (!w.f.connection.IsOpen())
            w.f.connection.Connect(w.f.db.path(), w.f.db.password());
        return error;
    };
    a[QStringLiteral("初始化")] = [](World& w) {
        QString error;
        vx::records::AdminSession(w.f.connection)
            .Reset(vx::records::AdminSession::ResetSet::BookTypes, [](const auto&) { return true; }, &error);
        return error;
    };
    a[QStringLiteral("修复")] = [](World& w) {
        // The repair reports through a callback, and the promise turns that report into a value
        // the test can wait on.
        std::promise<vx::records::DatabaseCheckRun::Result> done;
        {
            // The run lives only inside this block, so it is gone before get() below. get() then
            // waits until the callback has set a Result, and that Result's error is the answer.
            vx::records::DatabaseCheckRun run(w.f.db.path(), w.f.db.password(),
                                              vx::records::DatabaseCheckRun::Mode::Repair,
                                              [&done](vx::records::DatabaseCheckRun::Result r) { done.set_value(r); });
        }
        return done.get_future().get().error;
    };
    return a;
}

// RightOf maps each action name to the Right that guards it. Its keys alone make the data rows.
// Every key needs a lambda in Actions, because the test calls the Action it looks up directly.
const QHash<QString, Right>& RightOf() {
    static const QHash<QString, Right> rights = {
        {QStringLiteral("借书"), Right::DeskPostings},       {QStringLiteral("会员登记"), Right::Registration},
        {QStringLiteral("充值"), Right::Recharge},           {QStringLiteral("退款"), Right::Refund},
        {QStringLiteral("删除会员"), Right::DeleteMember},   {QStringLiteral("修改会员编号"), Right::RenumberMember},
        {QStringLiteral("销户"), Right::CloseAccount},       {QStringLiteral("解除挂失"), Right::NewCard},
        {QStringLiteral("删除图书"), Right::DeleteRecords},  {QStringLiteral("修改类型"), Right::Types},
        {QStringLiteral("押金折扣"), Right::Discount},       {QStringLiteral("收款上限"), Right::Settings},
        {QStringLiteral("备份"), Right::Backup},             {QStringLiteral("恢复"), Right::Restore},
        {QStringLiteral("初始化"), Right::Resets},           {QStringLiteral("修复"), Right::Repair},
    };
    return rights;
}

QString ReadFile(const QString& path) {
    QFile file(path);
    // A file that cannot be opened reads as an empty string, so a soft.ini that does not exist
    // compares equal before and after.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// LogInAs adds a member named 职员 plus the role's text, with the password pw- plus that name, and
// logs in as them. For Role::Supervisor this gives 职员主管, the name clerkSeesOwnTakings expects.
// Add's result is not checked; callers check the key or name of the member returned.
vx::staff::StaffMember LogInAs(DbConnection& connection, Role role) {
    const QString name = QStringLiteral("职员") + vx::staff::RoleText(role);
    vx::staff::StaffSession staff(connection);
    staff.Add(name, role, QStringLiteral("pw-") + name);
    const vx::staff::LogInResult result = staff.LogIn(name, QStringLiteral("pw-") + name);
    return result.member;
}

} // namespace

class TestRights : public QObject {
    Q_OBJECT
private slots:
    // Each test starts with the OnDuty member current and the clock at 2026-12-14 10:00, the day
    // clerkSeesOwnTakings reads its takings for.
    void init() {
        vx::staff::SetCurrent(vxtest::OnDuty());
        SetNow(At(2026, 12, 14, 10));
    }
    // Putting OnDuty back keeps a log-in or log-out made by one test from carrying into the next.
    void cleanup() { vx::staff::SetCurrent(vxtest::OnDuty()); }

    void eachRoleAtEachGuardedAction_data();
    void eachRoleAtEachGuardedAction();
    void clerkSeesOwnTakings();
    void postingsCarryWhoeverIsLoggedIn();

private:
    vxtest::CheapAdminPasswordHash m_cheapHash;
};

// Each action in RightOf gets one row per role, named like 借书 plus a slash and the role's text.
// QHash gives its keys in no fixed order, so the order of the rows can change between runs.
void TestRights::eachRoleAtEachGuardedAction_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("role");
    for (const QString& action : RightOf().keys()) {
        for (Role role : {Role::Clerk, Role::Supervisor, Role::Administrator}) {
            const QString row = action + u'/' + vx::staff::RoleText(role);
            QTest::newRow(row.toUtf8().constData()) << action << static_cast<int>(role);
        }
    }
    // A role of -1 means nobody is logged in. Only 借书 and 充值 are tried that way.
    QTest::newRow("借书/nobody") << QStringLiteral("借书") << -1;
    QTest::newRow("充值/nobody") << QStringLiteral("充值") << -1;
}

void TestRights::eachRoleAtEachGuardedAction() {
    QFETCH(QString, action);
    QFETCH(int, role);
    Fixture f;
    QVERIFY(f.valid);
    // OpenLedger must succeed first, because several actions post to or read the ledger.
    QVERIFY(f.OpenLedger());
    vx::SharedState& shared = vx::Shared();
    // The shared state points at this fixture's database, password and soft.ini, so code that
    // reads the shared state acts on this database.
    shared.dbPath = f.db.path();
    shared.dbPassword = f.db.password();
    shared.iniPath = f.db.runDir() + QStringLiteral("/soft.ini");
    World world{f, {}, {}};
    // A backup to restore, made by the administrator before the test's
    // member of staff logs in.
    QVERIFY(vxtest::LogInAdministrator(f.connection, QStringLiteral("管理员密码")));
    // The administrator's backup stores its path in world.restoreFrom, which the 恢复 action
    // restores.
    QVERIFY(vx::records::AdminSession(f.connection).Backup(&world.restoreFrom, nullptr));
    // Logging out gives the nobody rows no current staff member, so May is never asked for them.
    if (role < 0)
        vx::staff::LogOut();
    else
        QVERIFY(LogInAs(f.connection, static_cast<Role>(role)).key > 0);
    const Right right = RightOf().value(action);
    // Nobody may do anything, whatever the right.
    const bool may = role >= 0 && vx::staff::May(static_cast<Role>(role), right);
    // RefusalText takes only the right, so it must judge by whoever is logged in now. It is empty
    // when they may, and otherwise it is the text a refused action gives. The comparison checks
    // this for every row.
    const QString refusal = vx::staff::RefusalText(right);
    QCOMPARE(refusal.isEmpty(), may);

    // The state before the action joins the fixture snapshot, the counts of ledger rows, book
    // types and books, and each member's code and state in key order. Together these cover what
    // the guarded actions change in the database.
    const QString before = f.Snapshot() + u'|' + f.Joined(QStringLiteral("select count(*) from 帐户明细表")) + u'|' +
                           f.Joined(QStringLiteral("select count(*) from 图书类型表")) + u'|' +
                           f.Joined(QStringLiteral("select 会员编号,会员状态 from 会员表 order by 自动编号")) + u'|' +
                           f.Joined(QStringLiteral("select count(*) from 图书表"));
    // The ini text and the list of files in the backup folder cover 收款上限 and 备份, which change
    // files rather than rows.
    const QString ini = ReadFile(shared.iniPath);
    const QStringList backups = QDir(vx::records::AdminSession::BackupFolder()).entryList(QDir::Files);

    const QString said = Actions().value(action)(world);
    // An allowed action only has to get past the rights question. Its answer may report another
    // failure, and the database is not compared afterwards.
    if (may) {
        QVERIFY2(!said.contains(QStringLiteral("无权")) && !said.contains(QStringLiteral("没有职员登录")),
                 qPrintable(said));
        return;
    }
    // A refused action must answer with the refusal text and leave the connection open for the
    // comparisons below.
    QVERIFY2(said.contains(refusal), qPrintable(said));
    QVERIFY(f.connection.IsOpen());
    const QString after = f.Snapshot() + u'|' + f.Joined(QStringLiteral("select count(*) from 帐户明细表")) + u'|' +
                          f.Joined(QStringLiteral("select count(*) from 图书类型表")) + u'|' +
                          f.Joined(QStringLiteral("select 会员编号,会员状态 from 会员表 order by 自动编号")) + u'|' +
                          f.Joined(QStringLiteral("select count(*) from 图书表"));
    // Nothing may have changed: not the rows, not the ini and not the backup folder.
    QCOMPARE(after, before);
    QCOMPARE(ReadFile(shared.iniPath), ini);
    QCOMPARE(QDir(vx::records::AdminSession::BackupFolder()).entryList(QDir::Files), backups);
}

// 日结: a 店员 sees the takings of their own postings, a 主管 everybody's.
void TestRights::clerkSeesOwnTakings() {
    Fixture f;
    QVERIFY(f.valid);
    QVERIFY(f.OpenLedger());
    YesPrompter prompter;
    // The clerk stays logged in for the first recharge, so that posting carries the clerk's name.
    const vx::staff::StaffMember clerk = LogInAs(f.connection, Role::Clerk);
    {
        vx::records::MemberSession s(f.connection, prompter);
        Hold(s, f, kZhang);
        // Either the Recharge result reports done or a ledger key was recorded. The test accepts
        // either as proof that the posting was made.
        QVERIFY(s.Recharge(kZhang, QStringLiteral("30"), QStringLiteral("30")).done() ||
                s.lastLedgerKey() > 0);
    }
    // Logging in as the supervisor replaces the clerk as the current member.
    LogInAs(f.connection, Role::Supervisor);
    {
        vx::records::MemberSession s(f.connection, prompter);
        Hold(s, f, kLi);
        // A new session has posted nothing yet, so its last ledger key starts at 0.
        QVERIFY(s.lastLedgerKey() == 0);
        s.Recharge(kLi, QStringLiteral("50"), QStringLiteral("50"));
        QVERIFY(s.lastLedgerKey() > 0);
    }
    vx::stats::Takings everybody;
    QVERIFY(vx::stats::ReadTakings(f.connection, QDate(2026, 12, 14), QDate(2026, 12, 14), everybody));
    // The total is 30 from the clerk plus 50 from the supervisor, which makes 80.
    QCOMPARE(everybody.cashIn, 80.0);
    // The two clerks, and nobody for the opening rows of the ledger.
    QStringList names;
    for (const vx::stats::OperatorTotal& o : everybody.operators)
        names << o.op;
    names.sort();
    // The opening rows of the ledger carry no operator, which is the empty QString here. Both
    // lists are sorted so that the order of operators does not matter.
    QStringList expected{QString(), clerk.name, QStringLiteral("职员主管")};
    expected.sort();
    QCOMPARE(names, expected);
    // onlyOf stays empty while the current member is the supervisor, who sees everybody's takings.
    QVERIFY(everybody.onlyOf.isEmpty());

    // SetCurrent switches back to the clerk without a password, for the view of the takings that
    // only the clerk may see.
    vx::staff::SetCurrent(clerk);
    vx::stats::Takings own;
    QVERIFY(vx::stats::ReadTakings(f.connection, QDate(2026, 12, 14), QDate(2026, 12, 14), own));
    // Only the clerk's own recharge of 30 is counted, under a single operator.
    QCOMPARE(own.onlyOf, clerk.name);
    QCOMPARE(own.cashIn, 30.0);
    QCOMPARE(own.operators.size(), 1);
    QCOMPARE(own.operators.first().op, clerk.name);
}

// Every ledger row names who posted it, by name and 职员表 key, as they are
// logged in at that moment: a desk left open across a change of clerk posts
// the next borrow as the new clerk; soft.ini's old 操作员 is nobody.
void TestRights::postingsCarryWhoeverIsLoggedIn() {
    Fixture f;
    QVERIFY(f.valid);
    QVERIFY(f.OpenLedger());
    vx::Shared().iniPath = f.db.runDir() + QStringLiteral("/soft.ini");
    // Writes 张经理 as 操作员 in the system section of soft.ini. The expected rows below show that no
    // posting takes this name.
    QVERIFY(vx::IniFile::Write(vx::Shared().iniPath, vx::kSystemSection, QStringLiteral("操作员"),
                               QStringLiteral("张经理")));
    const vx::staff::StaffMember first = LogInAs(f.connection, Role::Clerk);
    // The desk is opened while the first clerk is logged in and stays open across the change of
    // clerk.
    DeskAt desk(f, rentaldesk::DeskMode::Borrow, kZhang);
    QVERIFY(desk.loaded);
    desk.session.LookupBarcode(kSanguo);
    desk.session.Checkout();
    // The second log-in happens while the desk is still open. The keys must differ so the rows can
    // tell the two members apart.
    const vx::staff::StaffMember second = LogInAs(f.connection, Role::Supervisor);
    QVERIFY(second.key != first.key);
    // The desk looks kZhang up again before the second borrow.
    QVERIFY(desk.session.LookupMember(kZhang) == rentaldesk::Outcome::Loaded);
    desk.session.LookupBarcode(kHongloumeng);
    desk.session.Checkout();
    YesPrompter prompter;
    vx::records::MemberSession s(f.connection, prompter);
    Hold(s, f, kLi);
    s.Recharge(kLi, QStringLiteral("20"), QStringLiteral("20"));
    QVERIFY(s.lastReceipt().has_value());
    // The recharge receipt names the member logged in now, not the one who opened the desk.
    QCOMPARE(s.lastReceipt()->operatorName, second.name);

    // The 期初 opening rows are left out. The columns are joined by ":" and the rows by ",", in key
    // order.
    const QString rows = f.Joined(QStringLiteral("select 类别,操作员,操作员编号 from 帐户明细表 where 类别<>'期初' "
                                                 "order by 自动编号"),
                                  {}, QStringLiteral(":"));
    // There are two deposit rows, one from each borrow, then the recharge. With first at key 4 and
    // second at key 5, the expected text would be 押金:职员店员:4,押金:职员主管:5,充值:职员主管:5.
    const QString expected = QStringLiteral("押金:%1:%2,押金:%3:%4,充值:%3:%4")
                                 .arg(first.name)
                                 .arg(first.key)
                                 .arg(second.name)
                                 .arg(second.key);
    QCOMPARE(rows, expected);
}

QTEST_MAIN(TestRights)
#include "tst_rights.moc"

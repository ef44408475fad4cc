// "数据校验" in the administration window: the check of the whole database
// after the administrator password, its findings in a list, and the repair
// of the copy counters.

#include "adminfixture.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>

using namespace admintest;

namespace {

QStringList Items(QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items.append(list->item(i)->text());
    return items;
}

} // namespace

// Each test builds its own Fixture, opens the window on page 3, and queues the password answer on
// a DialogRecorder before clicking 数据校验, so the prompt finds its reply ready.
class TestAdminCheck : public QObject {
    Q_OBJECT

private slots:
    // A non-empty reason from vxtest::ServerUnavailable skips every test here and becomes the skip
    // message.
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    // A copy counted out with no rental, a member's 借书本数 without its loans
    // and a negative balance: all three listed; the repair sets the two
    // counters and leaves the money to a person.
    void findingsListedAndCountersRepaired() {
        Fixture f;
        QVERIFY(f.valid);
        // Each update must touch exactly one row, which proves book B002 and member 0000000000001
        // exist before any finding about them is expected.
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 是否借出=1 where 图书编号='B002'")), 1);
        QCOMPARE(f.connection.Execute(
                     QStringLiteral("update 会员表 set 借书本数=3, 帐户金额=-7.5 where 会员编号='0000000000001'")),
                 1);
        vxtest::DialogRecorder dialogs;
        QWidget* window = f.Open();
        ChoosePage(window, 3);
        dialogs.queueText(kAdminPassword);
        Click(window, QStringLiteral("数据校验"));

        auto* list = window->findChild<QListWidget*>(QStringLiteral("校验结果"));
        QVERIFY(list);
        // The findings may arrive after the click returns, so the count is polled for up to 60 s
        // instead of read at once.
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 3, 60000);
        // Joining the rows lets each key be searched without asserting which row holds it or in
        // what order the rows appear.
        const QString all = Items(list).join(u'\n');
        for (const char* named : {"B002", "0000000000001", "-7.5"})
            QVERIFY2(all.contains(QLatin1String(named)), qPrintable(all));
        QCOMPARE(Find<QLabel>(window, QStringLiteral("校验摘要"))->text(),
                 QStringLiteral("数据校验完成，发现 3 个问题，其中 2 个计数可以按租借记录修正。"));
        QVERIFY(Find<QPushButton>(window, QStringLiteral("修正计数"))->isEnabled());
        // The check itself raised no dialog, so the only request so far is the password prompt.
        QCOMPARE(dialogs.requests.size(), 1); // the password only

        dialogs.queueButton(QMessageBox::Yes);
        Click(window, QStringLiteral("修正计数"));
        // The repair asks first and then reports, which gives two messages: the question and the
        // result.
        QTRY_COMPARE_WITH_TIMEOUT(dialogs.messages().size(), 2, 60000);
        QVERIFY2(dialogs.messages().at(0).startsWith(QStringLiteral("将按租借记录修正 2 个计数")),
                 qPrintable(dialogs.messages().at(0)));
        QVERIFY2(dialogs.messages().at(1).startsWith(QStringLiteral("已按租借记录修正 2 个计数。")),
                 qPrintable(dialogs.messages().at(1)));
        // Only the balance finding remains, and with no counter left to fix the repair button
        // turns off.
        QCOMPARE(list->count(), 1);
        QVERIFY(list->item(0)->text().contains(QStringLiteral("-7.5")));
        QVERIFY(!Find<QPushButton>(window, QStringLiteral("修正计数"))->isEnabled());

        DbRecordset rs;
        rs.Bind(&f.connection);
        // Three scalar subqueries return all three values in one row, under the aliases a, b and
        // c.
        QVERIFY(rs.OpenSql(QStringLiteral("select (select 是否借出 from 图书表 where 图书编号='B002') as a, "
                                          "(select 借书本数 from 会员表 where 会员编号='0000000000001') as b, "
                                          "(select 帐户金额 from 会员表 where 会员编号='0000000000001') as c")));
        // Both start at -1 so that a read which leaves them untouched cannot pass as a repaired 0.
        qint64 out = -1;
        qint64 lent = -1;
        double balance = 0;
        QVERIFY(rs.ReadInt(QStringLiteral("a"), out) && rs.ReadInt(QStringLiteral("b"), lent) &&
                rs.ReadReal(QStringLiteral("c"), balance));
        QCOMPARE(out, qint64(0));
        QCOMPARE(lent, qint64(0));
        // An exact double comparison works because -7.5 is representable in binary.
        QCOMPARE(balance, -7.5);
    }

    // A repair declined changes nothing; a wrong password runs no check.
    void declinedAndRefused() {
        Fixture f;
        QVERIFY(f.valid);
        QCOMPARE(f.connection.Execute(QStringLiteral("update 图书表 set 是否借出=1 where 图书编号='B002'")), 1);
        vxtest::DialogRecorder dialogs;
        QWidget* window = f.Open();
        ChoosePage(window, 3);
        dialogs.queueText(QStringLiteral("guess"));
        Click(window, QStringLiteral("数据校验"));
        // With a wrong password no DataCheckWindow appears, so the check never started.
        QVERIFY(!window->findChild<QWidget*>(QStringLiteral("DataCheckWindow")));

        dialogs.queueText(kAdminPassword);
        Click(window, QStringLiteral("数据校验"));
        auto* list = window->findChild<QListWidget*>(QStringLiteral("校验结果"));
        QVERIFY(list);
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 60000);
        dialogs.queueButton(QMessageBox::No);
        Click(window, QStringLiteral("修正计数"));
        // The three requests are the wrong password, the right one, and the repair question
        // answered No.
        QCOMPARE(dialogs.requests.size(), 3);
        QCOMPARE(list->count(), 1);
        // B002 is still counted out, so declining wrote nothing.
        QCOMPARE(f.Count(QStringLiteral("图书表 where 是否借出=1")), qint64(1));
    }

    void cleanDatabase() {
        Fixture f;
        QVERIFY(f.valid);
        vxtest::DialogRecorder dialogs;
        QWidget* window = f.Open();
        ChoosePage(window, 3);
        dialogs.queueText(kAdminPassword);
        Click(window, QStringLiteral("数据校验"));
        auto* summary = window->findChild<QLabel*>(QStringLiteral("校验摘要"));
        QVERIFY(summary);
        // Fixture data left untouched gives the no-problem summary, an empty list and a disabled
        // repair button.
        QTRY_COMPARE_WITH_TIMEOUT(summary->text(), QStringLiteral("数据校验完成，没有发现问题。"), 60000);
        QCOMPARE(Find<QListWidget>(window, QStringLiteral("校验结果"))->count(), 0);
        QVERIFY(!Find<QPushButton>(window, QStringLiteral("修正计数"))->isEnabled());
    }
};

QTEST_MAIN(TestAdminCheck)
#include "tst_admincheck.moc"

// The member record window through its real widgets on a real encrypted
// database: the lookup when the number field is left, add, modify, delete,
// report lost, and the money on the prepaid account, including a refund
// that races a loan posted at another workstation; the window by the
// keyboard alone, and the limit on one amount.

#include "common/datafolder.h"
#include "common/money.h"
#include "common/settings.h"
#include "common/ui/scanguard.h"
#include "ledgerfixture.h"
#include "receipt/receipt.h"
#include "receiptfixture.h"
#include "recordfixture.h"
#include "records/memberwindow.h"
#include "records/statementwindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QLabel>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace recordtest;
using vx::records::MemberWindow;

namespace {
const QString kIncomplete = QStringLiteral("信息不全！                    ");

// The database files' default access with one change: a connection that
// sleeps because another holds the lock it needs is counted, so a test can
// wait until a statement really waits on a lock instead of sleeping for a
// while. Used by the connections opened after Install().
class LockWaits {
public:
    static bool Install() {
        static const bool installed = [] {
            s_base = sqlite3_vfs_find(nullptr);
            if (!s_base)
                return false;
            s_counted = *s_base;
            s_counted.zName = "vxtest-lockwaits";
            s_counted.xSleep = [](sqlite3_vfs*, int microseconds) {
                {
                    std::lock_guard lock(s_mutex);
                    ++s_count;
                }
                s_changed.notify_all();
                return s_base->xSleep(s_base, microseconds);
            };
            return sqlite3_vfs_register(&s_counted, 1) == SQLITE_OK;
        }();
        return installed;
    }
    static int Count() {
        std::lock_guard lock(s_mutex);
        return s_count;
    }
    // True once a connection has waited on a lock after `seen` waits, false
    // when none did within `timeout`.
    static bool WaitPast(int seen, std::chrono::milliseconds timeout) {
        std::unique_lock lock(s_mutex);
        return s_changed.wait_for(lock, timeout, [seen] { return s_count > seen; });
    }

private:
    static inline sqlite3_vfs* s_base = nullptr;
    static inline sqlite3_vfs s_counted{};
    static inline std::mutex s_mutex;
    static inline std::condition_variable s_changed;
    static inline int s_count = 0;
};
} // namespace

class TestMemberWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void opensOverChosenRow();
    void lookup_data();
    void lookup();
    void keyboardRecharge();
    void scanIntoAnAmount_data();
    void scanIntoAnAmount();
    void tabOrder();
    void addAfterLookupIsDuplicate();
    void addChecks_data();
    void addChecks();
    void addStoresNewMember();
    void amountsTypedTwice_data();
    void amountsTypedTwice();
    void rechargeAndRefund();
    void refundRefusedWhileBookOut();
    void lostMemberCannotBeRecharged();
    void amountLimit_data();
    void amountLimit();
    void sessionWithoutWindow();
    void refundAgainstStoredBalance();
    void moneyRefusedByEngine_data();
    void moneyRefusedByEngine();
    void refundRacingLoan();
    void modify();
    void deleteFromWindow();
    void reportLost();
    void numberHeldByAnotherMember_data();
    void numberHeldByAnotherMember();
    void renumberCarriesRentals();
    void deleteChecksStoredNumber();
    void statement();
    void receipts();

private:
    MemberWindow* Open(int row);
    void Click(const QString& name) { QTest::mouseClick(Find<QPushButton>(m_window, name), Qt::LeftButton); }
    QLineEdit* E(const QString& name) { return Edit(m_window, name); }
    QString Label(const QString& name) { return Find<QLabel>(m_window, name)->text(); }
    QComboBox* Combo(const QString& name) { return Find<QComboBox>(m_window, name); }
    // Types a number into 会员编号1 and leaves the field with Tab.
    void LookUp(const QString& typed);
    void Amounts(const QString& amount, const QString& confirm);
    bool WindowCleared();
    // Keys as the operator gives them: to whatever holds the focus.
    static void Keys(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    static QString Focused() {
        return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("<none>");
    }
    int LedgerRows() { return m_fixture->Count(QStringLiteral("select count(*) as n from 帐户明细表")); }

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    QPointer<MemberWindow> m_window;
};

void TestMemberWindow::initTestCase() {
    QVERIFY(LockWaits::Install());
}

void TestMemberWindow::init() {
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
}

void TestMemberWindow::cleanup() {
    m_fixture.reset();
    m_dialogs.reset();
}

MemberWindow* TestMemberWindow::Open(int row) {
    if (row >= 0)
        Fixture::Choose(m_fixture->memberView, row);
    m_window = m_fixture->windows->OpenMemberWindow();
    if (m_window && !ShowActive(m_window))
        qWarning("the member window did not become active");
    return m_window;
}

void TestMemberWindow::LookUp(const QString& typed) {
    QLineEdit* code = E(QStringLiteral("会员编号1"));
    Type(code, typed);
    QTest::keyClick(code, Qt::Key_Tab);
}

// Amounts are typed by a person: a scanner's pace would make them a scan.
void TestMemberWindow::Amounts(const QString& amount, const QString& confirm) {
    const int pause = 3 * vx::ScanGuard::Instance().Timing().gapMs;
    Type(E(QStringLiteral("金额1")), amount, pause);
    Type(E(QStringLiteral("确认金额")), confirm, pause);
    QTest::qWait(pause);
}

bool TestMemberWindow::WindowCleared() {
    for (const char* name : {"会员编号1", "会员姓名1", "姓名拼音1", "联系电话1", "联系地址1", "金额1", "确认金额"}) {
        if (!E(QString::fromUtf8(name))->text().isEmpty())
            return false;
    }
    return Combo(QStringLiteral("会员类型1"))->currentText().isEmpty() &&
           Combo(QStringLiteral("性别1"))->currentText().isEmpty() && Label(QStringLiteral("会员情况1")).isEmpty() &&
           Label(QStringLiteral("帐户金额1")).isEmpty() && m_window->currentRecordId().isEmpty();
}

void TestMemberWindow::opensOverChosenRow() {
    QVERIFY(Open(1));
    QCOMPARE(m_window->objectName(), QStringLiteral("MemberWindow"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("会员登记窗口"));
    QCOMPARE(m_window->currentRecordId(), QStringLiteral("2"));
    QCOMPARE(E(QStringLiteral("会员编号1"))->text(), kLi);
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("李四"));
    QCOMPARE(E(QStringLiteral("姓名拼音1"))->text(), QStringLiteral("LS"));
    QCOMPARE(E(QStringLiteral("联系地址1"))->text(), QStringLiteral("上海路2号"));
    QCOMPARE(Combo(QStringLiteral("会员类型1"))->currentText(), QStringLiteral("VIP会员"));
    QCOMPARE(Combo(QStringLiteral("会员类型1"))->count(), 2);
    QCOMPARE(Combo(QStringLiteral("性别1"))->currentText(), QStringLiteral("女"));
    QCOMPARE(Find<QDateEdit>(m_window, QStringLiteral("登记日期1"))->date(), QDate(2012, 4, 1));
    QCOMPARE(Label(QStringLiteral("帐户金额1")), QStringLiteral("80.00"));
    QCOMPARE(Label(QStringLiteral("会员情况1")), QStringLiteral("正常"));
    // Opening does not count as a lookup.
    QVERIFY(!m_window->memberFound());
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestMemberWindow::lookup_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("balance");
    QTest::addColumn<QString>("focus"); // after Tab
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("state"); // 会员情况1; empty: nobody shown

    const QString amount = QStringLiteral("金额1");
    const QString name = QStringLiteral("会员姓名1");
    QTest::newRow("short number zero-filled") << "123" << kZhang << "张三"
                                              << "100.00" << amount << "" << "正常";
    QTest::newRow("full number") << kZhang << kZhang << "张三"
                                 << "100.00" << amount << "" << "正常";
    QTest::newRow("scanned in full, not cut") << kZhao << kZhao << "赵六"
                                              << "20.13" << amount << "" << "正常";
    QTest::newRow("longer than a number") << "10000000001234"
                                          << "10000000001234"
                                          << ""
                                          << "" << name << "" << "";
    // Said so, the member shown (for 解除挂失, 补卡, 销户; no money moves),
    // and the number kept selected for the next card.
    QTest::newRow("reported lost") << "789" << kWang << "王五"
                                   << "50.00" << QStringLiteral("会员编号1")
                                   << "会员编号0000000000789已挂失，不能充值或退款。" << "挂失";
    QTest::newRow("unknown") << "999"
                             << "0000000000999"
                             << ""
                             << "" << name << "" << "";
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "" << name << "" << "";
}

void TestMemberWindow::lookup() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, name);
    QFETCH(QString, balance);
    QFETCH(QString, focus);
    QFETCH(QString, message);
    QFETCH(QString, state);
    QVERIFY(Open(-1));
    LookUp(typed);
    QCOMPARE(E(QStringLiteral("会员编号1"))->text(), shown);
    // A member found is there to be paid in: the focus is in the amount,
    // never in the name where the next keys would overwrite it.
    QCOMPARE(Focused(), focus);
    QCOMPARE(m_window->memberFound(), state == QStringLiteral("正常"));
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), name);
    QCOMPARE(Label(QStringLiteral("帐户金额1")), balance.isEmpty() ? QStringLiteral("0") : balance);
    QCOMPARE(Label(QStringLiteral("会员情况1")), state);
    QCOMPARE(m_window->currentRecordId().isEmpty(), state.isEmpty());
    QCOMPARE(m_dialogs->messages(), message.isEmpty() ? QStringList() : QStringList{message});
    if (!message.isEmpty()) {
        const vx::DialogRequest box = m_dialogs->requests.first();
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        QCOMPARE(E(QStringLiteral("会员编号1"))->selectedText(), shown);
        // Leaving the field again runs the lookup again, without a second box.
        E(QStringLiteral("金额1"))->setFocus(Qt::MouseFocusReason);
        QCOMPARE(m_dialogs->messages().size(), 1);
    }

    // Enter after the number (as a scanner sends it) leaves the field too.
    m_dialogs->clear();
    Type(E(QStringLiteral("会员编号1")), QStringLiteral("456"));
    QTest::keyClick(E(QStringLiteral("会员编号1")), Qt::Key_Return);
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("李四"));
    QVERIFY(m_window->memberFound());
    QCOMPARE(Focused(), QStringLiteral("金额1"));
    // A lost card's number shows its member, with no money to move.
    LookUp(QStringLiteral("789"));
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("王五"));
    QCOMPARE(m_window->currentRecordId(), QStringLiteral("3"));
    QVERIFY(!m_window->memberFound());
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("会员编号0000000000789已挂失，不能充值或退款。")});
}

// A recharge by the keyboard alone, as at the counter: the card scanned (13
// digits and Enter), the amount, Enter, the amount again, Enter: 20 keys,
// no mouse. The window is then ready for the next card.
void TestMemberWindow::scanIntoAnAmount_data() {
    QTest::addColumn<QString>("field");
    QTest::newRow("金额1") << QStringLiteral("金额1");
    QTest::newRow("确认金额") << QStringLiteral("确认金额");
}

// The next member's card scanned into an amount box (13 digits and Enter at
// a scanner's pace) moves no money: it is no amount, and it loads that
// member with the amounts typed for the one before dropped.
void TestMemberWindow::scanIntoAnAmount() {
    QFETCH(QString, field);
    QVERIFY(Open(-1));
    Keys(kZhang);
    Key(Qt::Key_Return);
    Keys(QStringLiteral("50"));
    if (field == QStringLiteral("确认金额")) {
        Key(Qt::Key_Return);
        Keys(QStringLiteral("5"));
    }
    QCOMPARE(Focused(), field);
    QTest::qWait(200); // the card comes well after the amount was typed
    Keys(kZhao);
    Key(Qt::Key_Return);
    QCOMPARE(LedgerRows(), 0);
    QCOMPARE(m_fixture->Balance(1), 100.0);
    QCOMPARE(m_fixture->Balance(4), 20.125);
    QVERIFY(m_dialogs->requests.isEmpty());
    QCOMPARE(E(QStringLiteral("会员编号1"))->text(), kZhao);
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("赵六"));
    QCOMPARE(E(QStringLiteral("金额1"))->text(), QString());
    QCOMPARE(E(QStringLiteral("确认金额"))->text(), QString());
    QCOMPARE(Focused(), QStringLiteral("金额1"));
}

void TestMemberWindow::keyboardRecharge() {
    QVERIFY(Open(-1));
    QCOMPARE(Focused(), QStringLiteral("会员编号1"));
    Keys(kZhao);
    Key(Qt::Key_Return);
    QCOMPARE(Focused(), QStringLiteral("金额1"));
    Keys(QStringLiteral("50"));
    QCOMPARE(E(QStringLiteral("金额1"))->text(), QStringLiteral("50"));
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("赵六"));
    Key(Qt::Key_Return);
    QCOMPARE(Focused(), QStringLiteral("确认金额"));
    Keys(QStringLiteral("50"));
    Key(Qt::Key_Return);
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("充值成功！")});
    QCOMPARE(m_fixture->Balance(4), 70.125);
    QCOMPARE(LedgerRows(), 1);
    QVERIFY(WindowCleared());
    QCOMPARE(Focused(), QStringLiteral("会员编号1"));

    // The next card goes straight into the number (the keypad's Enter ends
    // it as well). A refund: Tab to 退款 and Enter on it.
    m_dialogs->clear();
    Keys(kZhang);
    Key(Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(Focused(), QStringLiteral("金额1"));
    Keys(QStringLiteral("30"));
    Key(Qt::Key_Return);
    Keys(QStringLiteral("30"));
    for (const char* button : {"添加按钮", "修改保存", "充值按钮", "退款按钮"}) {
        Key(Qt::Key_Tab);
        QCOMPARE(Focused(), QString::fromUtf8(button));
    }
    Key(Qt::Key_Return);
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("会员退款成功！")});
    QCOMPARE(m_fixture->Balance(1), 70.0);
    QCOMPARE(Focused(), QStringLiteral("会员编号1"));

    // Enter in the first amount never books: it goes on to the second,
    // where the amount is typed again over what was there.
    m_dialogs->clear();
    Keys(kZhang);
    Key(Qt::Key_Return);
    Keys(QStringLiteral("20"));
    Key(Qt::Key_Return);
    Keys(QStringLiteral("2"));
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(Focused(), QStringLiteral("金额1"));
    Key(Qt::Key_Return);
    QCOMPARE(Focused(), QStringLiteral("确认金额"));
    QVERIFY(m_dialogs->requests.isEmpty());
    Keys(QStringLiteral("20"));
    QCOMPARE(E(QStringLiteral("确认金额"))->text(), QStringLiteral("20"));
    Key(Qt::Key_Return);
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("充值成功！")});
    QCOMPARE(m_fixture->Balance(1), 90.0);

    // Amounts typed unlike: both boxes emptied, the amount typed again from
    // the first box.
    m_dialogs->clear();
    Keys(kZhang);
    Key(Qt::Key_Return);
    Keys(QStringLiteral("50"));
    Key(Qt::Key_Return);
    Keys(QStringLiteral("05"));
    Key(Qt::Key_Return);
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("两次输入的金额不一致,请重新输入")});
    QCOMPARE(Focused(), QStringLiteral("金额1"));
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("张三"));
    QCOMPARE(m_fixture->Balance(1), 90.0);
}

// Tab goes row by row as the form shows the fields, then down the buttons,
// and from the last button back to the number; Shift+Tab from the number
// reaches the buttons at once.
void TestMemberWindow::tabOrder() {
    QVERIFY(Open(-1));
    QCOMPARE(Focused(), QStringLiteral("会员编号1"));
    QStringList visited;
    for (int presses = 0; presses < 40 && visited.value(visited.size() - 1) != QStringLiteral("会员编号1"); ++presses) {
        Key(Qt::Key_Tab);
        // The date box takes one Tab for each of its parts.
        if (visited.isEmpty() || visited.constLast() != Focused())
            visited.append(Focused());
    }
    QCOMPARE(visited, (QStringList{"会员姓名1", "性别1", "姓名拼音1", "登记日期1", "联系电话1", "会员类型1",
                                   "联系地址1", "金额1", "确认金额", "添加按钮", "修改保存", "充值按钮", "退款按钮",
                                   "挂失按钮", "删除按钮", "销户按钮", "解除挂失按钮", "补卡按钮",
                                   "帐户明细按钮", "会员编号1"}));
    Key(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(Focused(), QStringLiteral("帐户明细按钮"));
    // Enter on a button clicks it.
    Key(Qt::Key_Return);
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral("请先输入会员编号或在会员列表中选择会员，再查看帐户明细！")});
}

void TestMemberWindow::addAfterLookupIsDuplicate() {
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    QVERIFY(m_window->memberFound());
    Click(QStringLiteral("添加按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"该会员编号已经存在，请选择其他编号！"}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("提示"));
    QVERIFY(WindowCleared());
    QVERIFY(!m_window->memberFound());
    // The second click goes on to the checks.
    Click(QStringLiteral("添加按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("[会员编号] 不能不填或少于3位数"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表")), 4);
}

void TestMemberWindow::addChecks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("name of spaces") << "会员姓名1"
                                    << "[会员姓名] 不能不填";
    QTest::newRow("address") << "联系地址1"
                             << "[联系地址] 不能不填";
    QTest::newRow("phone") << "联系电话1"
                           << "[联系电话] 不能不填";
    QTest::newRow("type") << "会员类型1"
                          << "请选择 [会员类型] ";
    QTest::newRow("sex") << "性别1"
                         << "请选择 [性别]";
}

void TestMemberWindow::addChecks() {
    QFETCH(QString, field);
    QFETCH(QString, message);
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("555"));
    Type(E(QStringLiteral("会员姓名1")), QStringLiteral("孙七"));
    Type(E(QStringLiteral("联系地址1")), QStringLiteral("杭州路5号"));
    Type(E(QStringLiteral("联系电话1")), QStringLiteral("13800000005"));
    Combo(QStringLiteral("会员类型1"))->setCurrentIndex(0);
    if (auto* combo = m_window->findChild<QComboBox*>(field))
        combo->setEditText(QString());
    else
        Type(E(field), QStringLiteral(" 　"));
    Click(QStringLiteral("添加按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({message}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("提示"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表")), 4);
}

void TestMemberWindow::addStoresNewMember() {
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("790"));
    Type(E(QStringLiteral("会员姓名1")), QStringLiteral("O'Neil 王"));
    QCOMPARE(E(QStringLiteral("姓名拼音1"))->text(), QStringLiteral("O'NEIL W"));
    Type(E(QStringLiteral("联系地址1")), QStringLiteral("杭州路5号"));
    Type(E(QStringLiteral("联系电话1")), QStringLiteral("13800000005"));
    Combo(QStringLiteral("会员类型1"))->setCurrentIndex(1);
    Combo(QStringLiteral("性别1"))->setCurrentIndex(1);
    Find<QDateEdit>(m_window, QStringLiteral("登记日期1"))->setDate(QDate(2024, 7, 8));
    Click(QStringLiteral("添加按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"已经添加！"}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("成功："));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 会员编号=? and 会员姓名=? and "
                                             "姓名拼音='O''NEIL W' and 登记日期='2024-07-08 00:00:00' and "
                                             "会员类型='VIP会员' and 性别='女' and 帐户金额=0 and 会员状态='正常' and "
                                             "借书本数=0"),
                              {QStringLiteral("0000000000790"), QStringLiteral("O'Neil 王")}),
             1);
    QVERIFY(WindowCleared());
    QCOMPARE(Find<QDateEdit>(m_window, QStringLiteral("登记日期1"))->date(), QDate(2024, 7, 8));
    QCOMPARE(m_fixture->memberView.model()->rowCount(), 4); // the list is not changed

    // The same number again, given at another workstation meanwhile: the
    // lookup found nothing when it ran, the add is refused all the same.
    LookUp(QStringLiteral("321"));
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QCOMPARE(other.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名) values('0000000000321','周八')")), 1);
    Type(E(QStringLiteral("会员姓名1")), QStringLiteral("吴九"));
    Type(E(QStringLiteral("联系地址1")), QStringLiteral("南京路"));
    Type(E(QStringLiteral("联系电话1")), QStringLiteral("1"));
    Combo(QStringLiteral("会员类型1"))->setCurrentIndex(0);
    Combo(QStringLiteral("性别1"))->setCurrentIndex(0);
    Click(QStringLiteral("添加按钮"));
    QCOMPARE(m_dialogs->messages().last(),
             QStringLiteral("该会员编号已经存在，请选择其他编号！\n该编号的会员：0000000000321 周八（正常）"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 会员编号='0000000000321'")), 1);
}

void TestMemberWindow::amountsTypedTwice_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("amountsEmptied");
    QTest::newRow("recharge 50 and 050") << "充值按钮"
                                         << "50"
                                         << "050"
                                         << "两次输入的金额不一致,请重新输入" << true;
    QTest::newRow("refund 50 and 050") << "退款按钮"
                                       << "50"
                                       << "050"
                                       << "两次输入的金额不一致,请重新输入" << true;
    QTest::newRow("recharge empty") << "充值按钮"
                                    << ""
                                    << ""
                                    << "请输入充值金额" << false;
    QTest::newRow("refund empty") << "退款按钮"
                                  << ""
                                  << "5"
                                  << "请输入退款金额" << false;
    QTest::newRow("refund above the balance") << "退款按钮"
                                              << "101"
                                              << "101"
                                              << "没有足够的余额可退！" << true;
}

void TestMemberWindow::amountsTypedTwice() {
    QFETCH(QString, button);
    QFETCH(QString, amount);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(bool, amountsEmptied);
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    Amounts(amount, confirm);
    Click(button);
    QCOMPARE(m_dialogs->messages(), QStringList({message}));
    const vx::DialogRequest box = m_dialogs->requests.first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, message == "没有足够的余额可退！" ? QStringLiteral("失败") : QStringLiteral("操作错误"));
    QCOMPARE(E(QStringLiteral("金额1"))->text().isEmpty(), amountsEmptied || amount.isEmpty());
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("张三"));
    QCOMPARE(m_fixture->Balance(1), 100.0);
}

void TestMemberWindow::rechargeAndRefund() {
    QVERIFY(Open(-1));
    // The amount boxes take digits only.
    Type(E(QStringLiteral("金额1")), QStringLiteral("-1.5e3"), 3 * vx::ScanGuard::Instance().Timing().gapMs);
    QCOMPARE(E(QStringLiteral("金额1"))->text(), QStringLiteral("153"));

    LookUp(QStringLiteral("1000000000123"));
    Amounts(QStringLiteral("50"), QStringLiteral("50"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"充值成功！"}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("成功："));
    QVERIFY(WindowCleared());
    QCOMPARE(m_fixture->Balance(4), 70.125);
    QCOMPARE(m_fixture->Balance(1), 100.0);

    // The balance shown is rounded to 2 decimals: 70.13. A refund of 71 is
    // more than shown; 70 is covered.
    LookUp(QStringLiteral("1000000000123"));
    QCOMPARE(Label(QStringLiteral("帐户金额1")), QStringLiteral("70.13"));
    m_dialogs->clear();
    Amounts(QStringLiteral("71"), QStringLiteral("71"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"没有足够的余额可退！"}));
    QCOMPARE(m_fixture->Balance(4), 70.125);
    Amounts(QStringLiteral("70"), QStringLiteral("70"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("会员退款成功！"));
    QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("成功："));
    QVERIFY(WindowCleared());
    QCOMPARE(m_fixture->Balance(4), 0.125);

    // A refund equal to the balance shown.
    LookUp(QStringLiteral("123"));
    QCOMPARE(Label(QStringLiteral("帐户金额1")), QStringLiteral("100.00"));
    Amounts(QStringLiteral("100"), QStringLiteral("100"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("会员退款成功！"));
    QCOMPARE(m_fixture->Balance(1), 0.0);

    // Money moves only for a member a lookup found: a window cleared by a
    // success holds nobody.
    m_dialogs->clear();
    Amounts(QStringLiteral("10"), QStringLiteral("10"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({kIncomplete}));
    QCOMPARE(m_fixture->Balance(1), 0.0);
    // A window opened on a row starts in the number field; leaving it looks
    // the member up.
    m_window->close();
    QVERIFY(Open(0));
    QVERIFY(E(QStringLiteral("会员编号1"))->hasFocus());
    QVERIFY(!m_window->memberFound());
    Amounts(QStringLiteral("10"), QStringLiteral("10"));
    QVERIFY(m_window->memberFound());
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("充值成功！"));
    QCOMPARE(m_fixture->Balance(1), 10.0);
    // Amounts are stored as numbers (a server's column holds nothing else).
    if (!m_fixture->db.onServer())
        QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where typeof(帐户金额)<>'real'")),
                 0);
}

void TestMemberWindow::refundRefusedWhileBookOut() {
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("456"));
    Amounts(QStringLiteral("10"), QStringLiteral("10"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"有图书未还，不可退款！"}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("失败"));
    QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::Warning);
    QVERIFY(WindowCleared());
    QCOMPARE(m_fixture->Balance(2), 80.0);
    // A recharge is not held back by the books out.
    LookUp(QStringLiteral("456"));
    Amounts(QStringLiteral("5"), QStringLiteral("5"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("充值成功！"));
    QCOMPARE(m_fixture->Balance(2), 85.0);
}

void TestMemberWindow::lostMemberCannotBeRecharged() {
    // Opened on the lost member's row: the window holds it, but no lookup
    // found it. Leaving the number for the amount looks it up: the card is
    // lost, and the window says so.
    const QString lost = QStringLiteral("会员编号0000000000789已挂失，不能充值或退款。");
    QVERIFY(Open(2));
    QCOMPARE(Label(QStringLiteral("会员情况1")), QStringLiteral("挂失"));
    Amounts(QStringLiteral("10"), QStringLiteral("10"));
    QCOMPARE(m_dialogs->messages(), QStringList{lost});
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList{lost});
    // Scanned again: said again; still nothing is booked.
    LookUp(QStringLiteral("789"));
    QVERIFY(!m_window->memberFound());
    Click(QStringLiteral("充值按钮"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), (QStringList{lost, lost}));
    QCOMPARE(m_fixture->Balance(3), 50.0);
    QCOMPARE(LedgerRows(), 0);
    m_dialogs->clear();

    // Reported lost at another workstation after the lookup: the statement
    // finds no member in the state "正常", credits nothing and says so.
    LookUp(QStringLiteral("123"));
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QCOMPARE(other.Execute(QStringLiteral("update 会员表 set 会员状态='挂失' where 自动编号=1")), 1);
    Amounts(QStringLiteral("10"), QStringLiteral("10"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"充值失败！"}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("失败："));
    QCOMPARE(m_fixture->Balance(1), 100.0);
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("张三"));
}

void TestMemberWindow::amountLimit_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("limit"); // [系统设置] 单笔收款上限; empty: not set
    QTest::addColumn<QString>("amount");
    QTest::addColumn<QString>("refusal"); // empty: booked
    const QString recharge = QStringLiteral("充值按钮");
    const QString refund = QStringLiteral("退款按钮");
    QTest::newRow("recharge, the default limit itself") << recharge << ""
                                                        << "5000"
                                                        << "";
    QTest::newRow("recharge, above the default") << recharge << ""
                                                 << "5001"
                                                 << "金额5001.00元超过单笔收款上限5000.00元，没有收取。";
    QTest::newRow("recharge, nine digits") << recharge << ""
                                           << "999999999"
                                           << "金额999999999.00元超过单笔收款上限5000.00元，没有收取。";
    QTest::newRow("recharge, a lower limit itself") << recharge << "200"
                                                    << "200"
                                                    << "";
    QTest::newRow("recharge, above a lower limit") << recharge << "200"
                                                   << "201"
                                                   << "金额201.00元超过单笔收款上限200.00元，没有收取。";
    // 张三 holds 100: the balance would cover these refunds.
    QTest::newRow("refund, a lower limit itself") << refund << "50"
                                                  << "50"
                                                  << "";
    QTest::newRow("refund, above a lower limit") << refund << "50"
                                                 << "51"
                                                 << "金额51.00元超过单笔收款上限50.00元，没有收取。";
    QTest::newRow("refund, above the default") << refund << ""
                                               << "5001"
                                               << "金额5001.00元超过单笔收款上限5000.00元，没有收取。";
}

// An amount typed above the limit moves no money and writes no ledger row;
// the limit itself is taken.
void TestMemberWindow::amountLimit() {
    QFETCH(QString, button);
    QFETCH(QString, limit);
    QFETCH(QString, amount);
    QFETCH(QString, refusal);
    if (!limit.isEmpty())
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, vx::kCollectLimitKey, limit));
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    Amounts(amount, amount);
    Click(button);
    const double moved = amount.toDouble() * (button == QStringLiteral("充值按钮") ? 1 : -1);
    if (refusal.isEmpty()) {
        QCOMPARE(m_dialogs->messages().size(), 1);
        QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("成功："));
        QCOMPARE(m_fixture->Balance(1), 100.0 + moved);
        QCOMPARE(LedgerRows(), 1);
        return;
    }
    QCOMPARE(m_dialogs->messages(), QStringList{refusal});
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("操作错误"));
    QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::Warning);
    QCOMPARE(m_fixture->Balance(1), 100.0);
    QCOMPARE(LedgerRows(), 0);
    // The member stays; the amount is typed again.
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("张三"));
    QVERIFY(E(QStringLiteral("金额1"))->text().isEmpty());
    QVERIFY(E(QStringLiteral("确认金额"))->text().isEmpty());
    QCOMPARE(Focused(), QStringLiteral("金额1"));
}

// The session refuses without a window: whoever calls it is held to the
// limit, and a lost card's number is told apart from an unknown one.
void TestMemberWindow::sessionWithoutWindow() {
    struct Recorder : vx::Prompter {
        void Tell(const vx::Notice&) override {}
        bool Ask(const vx::Notice&) override { return true; }
    } prompter;
    using vx::records::MemberSession;
    using Kind = vx::records::Outcome::Kind;
    MemberSession session(m_fixture->connection, prompter);
    QString code;
    vx::records::MemberRecord found;
    QCOMPARE(session.LookupMember(QStringLiteral("789"), code, found), MemberSession::Lookup::Lost);
    QCOMPARE(session.LookupMember(QStringLiteral("999"), code, found), MemberSession::Lookup::NotFound);
    QCOMPARE(session.LookupMember(QStringLiteral("123"), code, found), MemberSession::Lookup::Found);

    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, vx::kCollectLimitKey, QStringLiteral("30")));
    for (const bool refund : {false, true}) {
        const vx::records::Outcome outcome =
            refund ? session.Refund(code, QStringLiteral("31"), QStringLiteral("31"), QStringLiteral("100"))
                   : session.Recharge(code, QStringLiteral("31"), QStringLiteral("31"));
        QCOMPARE(outcome.kind, Kind::ClearAmounts);
        QCOMPARE(outcome.notice.text, QStringLiteral("金额31.00元超过单笔收款上限30.00元，没有收取。"));
        QCOMPARE(session.lastLedgerKey(), 0);
        QVERIFY(!session.lastReceipt());
    }
    QCOMPARE(m_fixture->Balance(1), 100.0);
    QCOMPARE(LedgerRows(), 0);
    QCOMPARE(session.Recharge(code, QStringLiteral("30"), QStringLiteral("30")).kind, Kind::ClearWindow);
    QCOMPARE(m_fixture->Balance(1), 130.0);
    QCOMPARE(LedgerRows(), 1);
}

void TestMemberWindow::refundAgainstStoredBalance() {
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    QCOMPARE(Label(QStringLiteral("帐户金额1")), QStringLiteral("100.00"));
    // Another workstation takes 70 from the account after the lookup.
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QCOMPARE(other.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额-70 where 自动编号=1")), 1);
    Amounts(QStringLiteral("100"), QStringLiteral("100"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"没有足够的余额可退！"}));
    QCOMPARE(m_fixture->Balance(1), 30.0);
    QVERIFY(E(QStringLiteral("金额1"))->text().isEmpty());
    // What the database holds can be paid back.
    Amounts(QStringLiteral("30"), QStringLiteral("30"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("会员退款成功！"));
    QCOMPARE(m_fixture->Balance(1), 0.0);
}

void TestMemberWindow::moneyRefusedByEngine_data() {
    QTest::addColumn<bool>("refund");
    QTest::addColumn<bool>("wholeTransaction");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    const QString recharged = QStringLiteral("充值失败！");
    const QString refunded = QStringLiteral("退款失败！");
    const int none = QMessageBox::NoIcon, warning = QMessageBox::Warning;
    QTest::newRow("recharge, statement refused") << false << false << recharged << QStringLiteral("失败：") << none;
    QTest::newRow("recharge, transaction ended") << false << true << recharged << QStringLiteral("失败：") << none;
    QTest::newRow("refund, statement refused") << true << false << refunded << QStringLiteral("操作错误") << warning;
    QTest::newRow("refund, transaction ended") << true << true << refunded << QStringLiteral("操作错误") << warning;
}

void TestMemberWindow::moneyRefusedByEngine() {
    // The engine refuses the change of 张三's balance: the engine's text,
    // then the window's own message; no money moves, the window keeps the
    // member, and the connection goes on working for the next member.
    QFETCH(bool, refund);
    QFETCH(bool, wholeTransaction);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QVERIFY(vxtest::RefuseStatement(m_fixture->connection, QStringLiteral("会员表"), QStringLiteral("update"),
                                    QStringLiteral("old.自动编号=1"),
                                    wholeTransaction ? vxtest::Refusal::Transaction : vxtest::Refusal::Statement));
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    QVERIFY(m_window->memberFound());
    Amounts(QStringLiteral("30"), QStringLiteral("30"));
    Click(refund ? QStringLiteral("退款按钮") : QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), (QStringList{QStringLiteral("fixture failure"), message}));
    QCOMPARE(m_dialogs->requests.last().title, title);
    QCOMPARE(m_dialogs->requests.last().icon, QMessageBox::Icon(icon));
    QCOMPARE(m_fixture->Balance(1), 100.0);
    QCOMPARE(E(QStringLiteral("会员编号1"))->text(), kZhang);
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("张三"));
    QVERIFY(!m_fixture->connection.InTransaction());

    m_dialogs->clear();
    LookUp(QStringLiteral("1000000000123"));
    Amounts(QStringLiteral("5"), QStringLiteral("5"));
    Click(refund ? QStringLiteral("退款按钮") : QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(),
             QStringList{refund ? QStringLiteral("会员退款成功！") : QStringLiteral("充值成功！")});
    QCOMPARE(m_fixture->Balance(4), refund ? 15.125 : 25.125);
    QCOMPARE(m_fixture->Balance(1), 100.0);
}

namespace {

// True once another session of the server waits for a lock that the
// transaction of `holder` keeps, within `deadline`.
bool ServerLockWaitSeen(DbConnection& holder, std::chrono::milliseconds deadline) {
    QDeadlineTimer timer(deadline);
    do {
        DbRecordset rs;
        qint64 waiting = 0;
        if (rs.Bind(&holder) && rs.OpenSql(QStringLiteral("select count(*) as n from pg_locks where not granted")) &&
            rs.RecordCount() > 0 && rs.ReadInt(QStringLiteral("n"), waiting) && waiting > 0)
            return true;
        // Polled: the server tells no one when a session starts waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (!timer.hasExpired());
    return false;
}

} // namespace

void TestMemberWindow::refundRacingLoan() {
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    Amounts(QStringLiteral("100"), QStringLiteral("100"));

    // A loan of 60 posted at another workstation: its transaction is open
    // when the refund starts and commits once the refund waits for its lock.
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> refundWaited{false};
    std::atomic<bool> committed{false};
    std::atomic<int> waitsBefore{0};
    const QString path = m_fixture->db.path();
    const QString password = m_fixture->db.password();
    const bool server = m_fixture->db.onServer();
    std::thread desk([&] {
        DbConnection other;
        if (other.Connect(path, password) && other.BeginTrans()) {
            other.Execute(QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,"
                                         "借书日期,日租金) values(?,'张三',?,'A0002','西游记',60,'2024-7-1',0.5)"),
                          {kZhang, kWestBarcode});
            other.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额-60,借书本数=借书本数+1 where 会员编号=?"),
                          {kZhang});
            waitsBefore = LockWaits::Count();
            started = true;
            // Well within the refund's busy time. On a file the refund's
            // connection sleeps in the engine's busy handler; on a server its
            // session waits for a lock this transaction holds.
            refundWaited = server ? ServerLockWaitSeen(other, std::chrono::seconds(10))
                                  : LockWaits::WaitPast(waitsBefore, std::chrono::seconds(10));
            committed = other.CommitTrans();
        }
        ended = true;
    });
    struct Joined {
        std::thread& thread;
        ~Joined() { thread.join(); }
    } joined{desk};
    QVERIFY(QTest::qWaitFor([&] { return started || ended; }, 10000));
    QVERIFY(started);
    Click(QStringLiteral("退款按钮"));
    QVERIFY(QTest::qWaitFor([&] { return ended.load(); }, 15000));
    QVERIFY2(refundWaited, "the refund did not wait for the loan's transaction");
    QVERIFY(committed);
    QCOMPARE(m_dialogs->messages(), QStringList({"有图书未还，不可退款！"}));
    QCOMPARE(m_fixture->Balance(1), 40.0);

    // Once the book is back, what the loan left can be paid back.
    QCOMPARE(m_fixture->connection.Execute(QStringLiteral("update 租借表 set 是否归还='是'")), 5);
    LookUp(QStringLiteral("123"));
    Amounts(QStringLiteral("40"), QStringLiteral("40"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("会员退款成功！"));
    QCOMPARE(m_fixture->Balance(1), 0.0);
    QVERIFY(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 帐户金额<0")) == 0);
}

void TestMemberWindow::modify() {
    QVERIFY(Open(0));
    Type(E(QStringLiteral("会员姓名1")), QStringLiteral("张三丰"));
    Type(E(QStringLiteral("联系电话1")), QStringLiteral("010-1234"));
    Combo(QStringLiteral("会员类型1"))->setEditText(QStringLiteral("VIP会员"));
    Find<QDateEdit>(m_window, QStringLiteral("登记日期1"))->setDate(QDate(2015, 1, 1));
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("修改保存"));
    QCOMPARE(m_dialogs->messages(), QStringList({"确认要保存修改吗？", "已经修改！"}));
    QCOMPARE(m_dialogs->requests.first().buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 1, QStringLiteral("会员姓名")), QStringLiteral("张三丰"));
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 1, QStringLiteral("姓名拼音")), QStringLiteral("ZSF"));
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 1, QStringLiteral("帐户金额")), QStringLiteral("100"));
    QCOMPARE(Fixture::RowTexts(m_fixture->memberView, 0).mid(0, 11),
             QStringList({"1", kZhang, "张三丰", "ZSF", "2015年1月1日", "VIP会员", "男", "010-1234", "北京路1号", "100",
                          "正常"}));
    QVERIFY(WindowCleared());
    m_dialogs->clear();
    Click(QStringLiteral("修改保存"));
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({kIncomplete, kIncomplete}));
}

void TestMemberWindow::deleteFromWindow() {
    // The window holds 张三 (looked up); the list's chosen row is 赵六, his
    // account emptied: the list's row is the one deleted.
    QCOMPARE(Exec(m_fixture->connection, QStringLiteral("update 会员表 set 帐户金额=0 where 自动编号=4")), 1);
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    Fixture::Choose(m_fixture->memberView, 3);
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(),
             QStringList({"是否删除会员编号为：1000000000123会员名为：赵六的记录?", "已经删除！"}));
    QCOMPARE(m_dialogs->requests.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 4, QStringLiteral("会员姓名")), QStringLiteral("<none>"));
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 1, QStringLiteral("会员姓名")), QStringLiteral("张三"));
    QCOMPARE(m_fixture->memberView.model()->rowCount(), 3);
    QVERIFY(WindowCleared());

    // A member with a book out stays; the window is cleared.
    LookUp(QStringLiteral("123"));
    Fixture::Choose(m_fixture->memberView, 1);
    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"是否删除会员编号为：0000000000456会员名为：李四的记录?",
                                                 "该会员还有书籍没有归还,不能删除!"}));
    QCOMPARE(m_dialogs->requests.last().icon, QMessageBox::Warning);
    QVERIFY(WindowCleared());
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表")), 3);

    // No chosen row in the list.
    LookUp(QStringLiteral("123"));
    Fixture::Unchoose(m_fixture->memberView);
    m_dialogs->clear();
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"请选择要删除的会员记录！"}));
}

void TestMemberWindow::reportLost() {
    QVERIFY(Open(3));
    Click(QStringLiteral("挂失按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"已成功挂失！"}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("成功："));
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 4, QStringLiteral("会员状态")), QStringLiteral("挂失"));
    QVERIFY(WindowCleared());
    // No name, or no member of that name in the state "正常".
    m_dialogs->clear();
    Click(QStringLiteral("挂失按钮"));
    Type(E(QStringLiteral("会员姓名1")), QStringLiteral("王五"));
    Click(QStringLiteral("挂失按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({kIncomplete, "挂失失败！"}));
    QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("失败"));
    QCOMPARE(m_dialogs->requests.last().icon, QMessageBox::Warning);
    // A lost member is never found again; the lookup says why.
    LookUp(QStringLiteral("1000000000123"));
    QVERIFY(!m_window->memberFound());
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("会员编号1000000000123已挂失，不能充值或退款。"));
}

void TestMemberWindow::numberHeldByAnotherMember_data() {
    QTest::addColumn<int>("row"); // -1: a new member
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("holder");
    // A lost card keeps its number: its replacement gets a new one.
    QTest::newRow("add, lost card") << -1 << "789"
                                    << "0000000000789 王五（挂失）";
    QTest::newRow("modify, lost card") << 0 << "789"
                                       << "0000000000789 王五（挂失）";
    QTest::newRow("modify, card in use") << 3 << "456"
                                         << "0000000000456 李四（正常）";
}

// One number, one member row, whatever its state: every posting by number
// then reaches one account. The refusal names the holder and stores
// nothing.
void TestMemberWindow::numberHeldByAnotherMember() {
    QFETCH(int, row);
    QFETCH(QString, typed);
    QFETCH(QString, holder);
    QVERIFY(Open(row));
    const QString before = row < 0 ? QString() : m_window->currentRecordId();
    if (row < 0) {
        LookUp(typed);
        Type(E(QStringLiteral("会员姓名1")), QStringLiteral("孙七"));
        Type(E(QStringLiteral("联系地址1")), QStringLiteral("杭州路5号"));
        Type(E(QStringLiteral("联系电话1")), QStringLiteral("13800000005"));
        Combo(QStringLiteral("会员类型1"))->setCurrentIndex(0);
        Combo(QStringLiteral("性别1"))->setCurrentIndex(0);
        Click(QStringLiteral("添加按钮"));
    } else {
        // Typed without leaving the field: a lookup would load the holder
        // in the state "正常" into the window.
        QLineEdit* code = E(QStringLiteral("会员编号1"));
        code->setText(vx::PadCode(typed));
        m_dialogs->queueButton(QMessageBox::Ok);
        m_window->Modify();
    }
    QCOMPARE(m_dialogs->messages().last(),
             QStringLiteral("该会员编号已经存在，请选择其他编号！\n该编号的会员：") + holder);
    QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("提示"));
    QCOMPARE(
        m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 会员编号=?"), {vx::PadCode(typed)}), 1);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表")), 4);
    if (row >= 0)
        QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), before.toLongLong(), QStringLiteral("会员编号")),
                 Fixture::RowTexts(m_fixture->memberView, row).at(1));
}

// A new number takes the member's rentals along: the books out can be
// returned under it, and they still keep the member from a refund and
// from being deleted.
void TestMemberWindow::renumberCarriesRentals() {
    QVERIFY(Open(1));
    Type(E(QStringLiteral("会员编号1")), QStringLiteral("999"));
    QTest::keyClick(E(QStringLiteral("会员编号1")), Qt::Key_Tab);
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("修改保存"));
    QCOMPARE(m_dialogs->messages(), QStringList({"确认要保存修改吗？", "已经修改！"}));
    const QString renumbered = QStringLiteral("0000000000999");
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 2, QStringLiteral("会员编号")), renumbered);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {renumbered}), 3);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {kLi}), 0);
    // 张三's returned rental is his own still.
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {kZhang}), 1);

    m_dialogs->clear();
    LookUp(QStringLiteral("999"));
    QVERIFY(m_window->memberFound());
    Amounts(QStringLiteral("10"), QStringLiteral("10"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"有图书未还，不可退款！"}));
    QCOMPARE(m_fixture->Balance(2), 80.0);
    Fixture::Choose(m_fixture->memberView, 1);
    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Yes);
    m_fixture->windows->DeleteForPage(vx::records::RecordWindows::kMemberPage);
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("该会员还有书籍没有归还,不能删除!"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 自动编号=2")), 1);
}

// 删除 looks for the rentals of the number stored under the member's key,
// not of the number a stale list row shows.
void TestMemberWindow::deleteChecksStoredNumber() {
    // At another workstation 张三 gets a new number and borrows under it.
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QCOMPARE(other.Execute(QStringLiteral("update 会员表 set 会员编号='0000000000555' where 自动编号=1")), 1);
    QCOMPARE(other.Execute(QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,"
                                          "借书日期,日租金) values('0000000000555','张三',?,'A0002','西游记',27,"
                                          "'2024-7-1',0.5)"),
                           {kWestBarcode}),
             1);
    QCOMPARE(Fixture::RowTexts(m_fixture->memberView, 0).at(1), kZhang);
    Fixture::Choose(m_fixture->memberView, 0);
    m_dialogs->queueButton(QMessageBox::Yes);
    m_fixture->windows->DeleteForPage(vx::records::RecordWindows::kMemberPage);
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("该会员还有书籍没有归还,不能删除!"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 自动编号=1")), 1);

    // From the window too.
    QVERIFY(Open(0));
    Fixture::Choose(m_fixture->memberView, 0);
    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("该会员还有书籍没有归还,不能删除!"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 会员表 where 自动编号=1")), 1);
}

// "帐户明细" shows the statement of the member the window holds, newest
// first, and exports it; with nobody held it says so.
void TestMemberWindow::statement() {
    using namespace vx::store;
    const QDateTime when(QDate(2026, 3, 1), QTime(10, 0));
    QVERIFY(vxtest::LedgerMove(m_fixture->connection, 2, kLedgerRecharge, 30, QStringLiteral("甲"), when));
    QVERIFY(vxtest::LedgerMove(m_fixture->connection, 2, kLedgerRefund, -10, QStringLiteral("乙"), when.addSecs(60)));
    QVERIFY(vxtest::LedgerMove(m_fixture->connection, 1, kLedgerRecharge, 5, QStringLiteral("甲"), when));
    QVERIFY(Open(-1));
    Click(QStringLiteral("帐户明细按钮"));
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral("请先输入会员编号或在会员列表中选择会员，再查看帐户明细！")});
    QVERIFY(!m_window->findChild<vx::records::StatementWindow*>());
    m_dialogs->clear();

    LookUp(kLi);
    Click(QStringLiteral("帐户明细按钮"));
    QVERIFY(m_dialogs->requests.isEmpty());
    QPointer<vx::records::StatementWindow> statement = m_window->findChild<vx::records::StatementWindow*>();
    QVERIFY(statement);
    QVERIFY(statement->isVisible());
    QCOMPARE(Find<QLabel>(statement, QStringLiteral("帐户明细会员"))->text(),
             QStringLiteral("会员编号：0000000000456    会员姓名：李四    帐户金额：100.00 元    共 2 笔"));
    auto* list = Find<QTableView>(statement, QStringLiteral("帐户明细列表"));
    QCOMPARE(list->model()->rowCount(), 2);
    QCOMPARE(list->model()->index(0, vx::records::StatementModel::kKind).data().toString(), QStringLiteral("退款"));
    QCOMPARE(list->model()->index(0, vx::records::StatementModel::kBalance).data().toString(),
             QStringLiteral("100.00"));
    QCOMPARE(list->model()->index(1, vx::records::StatementModel::kAmount).data().toString(), QStringLiteral("30.00"));

    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("明细.xls"));
    m_dialogs->queueText(path);
    QTest::mouseClick(Find<QPushButton>(statement, QStringLiteral("帐户明细导出按钮")), Qt::LeftButton);
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("导出成功!")});
    QVERIFY(QFileInfo(path).size() > 0);
    QTest::mouseClick(Find<QPushButton>(statement, QStringLiteral("帐户明细关闭按钮")), Qt::LeftButton);
    QTRY_VERIFY(!statement);

    // Opened again it is a dialog window of the member window, kept above
    // it, and Escape closes it.
    Click(QStringLiteral("帐户明细按钮"));
    statement = m_window->findChild<vx::records::StatementWindow*>();
    QVERIFY(statement);
    QCOMPARE(statement->windowType(), Qt::Dialog);
    QVERIFY(QTest::qWaitForWindowExposed(statement));
    QTest::keyClick(Find<QTableView>(statement, QStringLiteral("帐户明细列表")), Qt::Key_Escape);
    QTRY_VERIFY(!statement);
}

// A recharge with 小票=PDF leaves its receipt in 小票/; a refund with
// 小票=打印 on a machine without a printer is told once, after its success.
void TestMemberWindow::receipts() {
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kSettingKey, QStringLiteral("PDF")));
    QVERIFY(Open(-1));
    LookUp(kZhao); // balance 20.125
    Amounts(QStringLiteral("50"), QStringLiteral("50"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("充值成功！")});
    const QStringList files = QDir(vx::ReceiptFolder()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(QStringLiteral("-1000000000123-充值.pdf")), qPrintable(files[0]));
    const QStringList lines = vxtest::PdfLines(vx::ReceiptFolder() + u'/' + files[0]);
    const qint64 key = m_fixture->Count(QStringLiteral("select max(自动编号) as n from 帐户明细表"));
    for (const QString& line :
         QStringList{QStringLiteral("Quorvel图书管理系统"), QStringLiteral("充值小票"),
                     QStringLiteral("会员编号：1000000000123"), QStringLiteral("会员姓名：赵六"),
                     QStringLiteral("操作员：") + vxtest::OnDuty().name, QStringLiteral("充值金额：50.00 元"),
                     QStringLiteral("原余额：20.13 元"), QStringLiteral("现余额：70.13 元"),
                     QStringLiteral("帐户明细编号：%1").arg(key)})
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" not in: ") + lines.join(u'|')));

    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer");
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kSettingKey, QStringLiteral("打印")));
    m_dialogs->clear();
    LookUp(kZhao);
    Amounts(QStringLiteral("70"), QStringLiteral("70"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), (QStringList{QStringLiteral("会员退款成功！"),
                                                 QStringLiteral("没有找到打印机，小票没有打印。本次业务已经完成。")}));
    QCOMPARE(m_fixture->Balance(4), 0.125);
    // A refused refund moves nothing and issues nothing.
    m_dialogs->clear();
    LookUp(kZhao);
    Amounts(QStringLiteral("5"), QStringLiteral("5"));
    Click(QStringLiteral("退款按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("没有足够的余额可退！")});
}

QTEST_MAIN(TestMemberWindow)
#include "tst_memberwindow.moc"

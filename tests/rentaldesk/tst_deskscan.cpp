// The desk run by a scanner: a scan typed while a box, a question, the
// confirmation or a choice is open answers nothing and moves no money, and
// is handled once the operator has answered; an amount typed by hand is
// refused above the limit; what the desk shows is what it posts.

#include "common/money.h"
#include "common/settings.h"
#include "common/ui/scanguard.h"
#include "deskui.h"

#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>

using namespace desktest;
using rentaldesk::RentalDeskWindow;

namespace {

// A person types: each key well after the one before, as no scanner does.
void TypeAsPerson(QWidget* field, const QString& text) {
    const int pause = 3 * vx::ScanGuard::Instance().Timing().gapMs;
    for (const QChar c : text) {
        QTest::qWait(pause);
        QTest::keyClicks(field, QString(c));
    }
    QTest::qWait(pause);
}

// A scanner types: all its keys at once, ended by Enter.
void Burst(QWidget* field, const QString& code) {
    QTest::keyClicks(field, code);
    QTest::keyClick(field, Qt::Key_Return);
}

QWidget* FocusOrModal() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->focusWidget())
        return modal->focusWidget();
    return QApplication::focusWidget() ? QApplication::focusWidget() : modal;
}

// Acts on the next real message box once it is open, from within its own
// event loop; the box is closed afterwards should the action leave it open.
class OnBox {
public:
    explicit OnBox(std::function<void(QMessageBox*)> act) : m_act(std::move(act)) {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            m_timer.stop();
            m_seen = true;
            QPointer<QMessageBox> alive(box);
            m_act(box);
            if (alive && alive->isVisible())
                alive->reject();
        });
        m_timer.start();
    }
    bool seen() const { return m_seen; }

private:
    std::function<void(QMessageBox*)> m_act;
    QTimer m_timer;
    bool m_seen = false;
};

} // namespace

class TestDeskScan : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void scanIntoCollectedIsNoMoney();
    void scanAnswersNoQuestion_data();
    void scanAnswersNoQuestion();
    void scanClosesABoxThatInforms_data();
    void scanClosesABoxThatInforms();
    void scanWaitsForTheChoice();
    void collectedAboveTheLimit_data();
    void collectedAboveTheLimit();
    void amountsAsPosted();
    void returnShowsTheRentDue();
    void lostCardNamed();
    void shortNumberOnEnter();
    void escapeLeaves();

private:
    QString Status() { return Find<QLabel>(m_desk.get(), QStringLiteral("状态栏"))->text(); }
    QString Text(const QString& name) { return Edit(m_desk.get(), name)->text(); }
    QString Label(const QString& name) { return Find<QLabel>(m_desk.get(), name)->text(); }
    int Pending() { return static_cast<int>(m_desk->session().Pending().size()); }
    void ClickFinish() { QTest::mouseClick(Find<QPushButton>(m_desk.get(), QStringLiteral("完成")), Qt::LeftButton); }
    // Ledger rows of `kind` written for member `code`, their amounts summed.
    double LedgerSum(const QString& code, const QString& kind) {
        return m_fixture->Real(QStringLiteral("select coalesce(sum(金额),0) as s from 帐户明细表 where 会员编号=? "
                                              "and 类别=?"),
                               {code, kind}, QStringLiteral("s"));
    }
    double Balance(const QString& code) {
        return m_fixture->Real(QStringLiteral("select 帐户金额 from 会员表 where 会员编号=?"), {code},
                               QStringLiteral("帐户金额"));
    }
    // The boxes asked through the seam answer with `answer` after `during`
    // ran while they were open.
    void Answer(QMessageBox::StandardButton answer, std::function<void()> during = {}) {
        vx::SetDialogResponder([this, answer, during](const vx::DialogRequest& request) {
            m_asked << request.text;
            if (during)
                during();
            vx::DialogAnswer a;
            a.button = request.buttons.testFlag(answer) ? answer : QMessageBox::Ok;
            return a;
        });
    }

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<RentalDeskWindow> m_desk;
    QStringList m_asked;
};

void TestDeskScan::init() {
    vx::SetClock({});
    vx::ScanGuard::Instance().SetTiming({});
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    QVERIFY(m_fixture->OpenLedger());
    m_asked.clear();
    Answer(QMessageBox::Ok);
    m_desk = OpenDesk(*m_fixture);
    QVERIFY2(Activate(m_desk.get()), "the desk window cannot be activated");
}

void TestDeskScan::cleanup() {
    m_desk.reset();
    vx::SetDialogResponder({});
    QTest::qWait(20); // scans still waiting are typed nowhere
    m_fixture.reset();
    vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, vx::kCollectLimitKey, QString());
    vx::SetClock({});
}

// The confirmation opens with 实际收取 focused, just when the next book is
// scanned: the scan is taken out of the field, nothing is credited, and the
// code goes on once the confirmation is done.
void TestDeskScan::scanIntoCollectedIsNoMoney() {
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("2"))); // 李四, balance 10
    QVERIFY(Scan(m_desk.get(), kHongloumeng));                // deposit 31.95
    QString textAfterScan;
    QString statusAfterScan;
    bool openAfterScan = false;
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&](QDialog* window) {
        auto* collected = Find<QLineEdit>(window, QStringLiteral("实际收取"));
        QCOMPARE(window->focusWidget(), collected);
        Burst(collected, kSanguo);
        textAfterScan = collected->text();
        statusAfterScan = Status();
        openAfterScan = window->isVisible();
        TypeAsPerson(collected, QStringLiteral("50"));
        QTest::keyClick(collected, Qt::Key_Return);
    });
    ClickFinish();
    QVERIFY(confirm.opened());
    QCOMPARE(textAfterScan, QString());
    QVERIFY(openAfterScan);
    QCOMPARE(statusAfterScan, QStringLiteral("扫描%1已暂存：处理完当前的提示后接着办理").arg(kSanguo));
    // Only what the person typed was credited.
    QCOMPARE(LedgerSum(kLi, QStringLiteral("结账充值")), 50.0);
    QCOMPARE(vx::MoneyText(Balance(kLi)), QStringLiteral("28.05"));
    // The scan was not lost: it reached the member field of the next
    // transaction, which says what it found.
    QVERIFY(Activate(m_desk.get()));
    QTRY_COMPARE(Status(), QStringLiteral("会员编号%1：没有找到该会员").arg(kSanguo));
    QCOMPARE(vx::ScanGuard::Instance().Waiting(), 0);
}

void TestDeskScan::scanAnswersNoQuestion_data() {
    QTest::addColumn<bool>("realBox");
    QTest::newRow("through the seam") << false;
    QTest::newRow("a real box") << true;
}

// "该书已全部借出，仍要借出吗？" is open when the next book is scanned: the
// scan answers neither Yes nor No; after the person's Yes both books are on
// the list.
void TestDeskScan::scanAnswersNoQuestion() {
    QFETCH(bool, realBox);
    QVERIFY(m_fixture->AddRental(kLi, kHongloumeng, QStringLiteral("B001"), 31.95, 0.5, QDate(2024, 1, 1)) > 0);
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    if (!realBox) {
        Answer(QMessageBox::Yes, [] { Burst(QApplication::focusWidget(), kSanguo); });
        QVERIFY(Scan(m_desk.get(), kHongloumeng));
        QCOMPARE(m_asked, QStringList{QStringLiteral("该书已全部借出，仍要借出吗？")});
    } else {
        vx::SetDialogResponder({});
        bool stillOpen = false;
        QString text;
        OnBox box([&](QMessageBox* open) {
            text = open->text();
            Burst(FocusOrModal(), kSanguo);
            QTest::qWait(200);
            stillOpen = open->isVisible();
            QTest::mouseClick(open->button(QMessageBox::Yes), Qt::LeftButton);
        });
        QVERIFY(Scan(m_desk.get(), kHongloumeng));
        QTRY_VERIFY(box.seen());
        QCOMPARE(text, QStringLiteral("该书已全部借出，仍要借出吗？"));
        QVERIFY(stillOpen);
        QVERIFY(Activate(m_desk.get())); // offscreen, nothing gives the activation back

    }
    QTRY_COMPARE(Pending(), 2);
    QCOMPARE(m_desk->session().Pending().at(0).barcode, kHongloumeng);
    QCOMPARE(m_desk->session().Pending().at(1).barcode, kSanguo);
}

void TestDeskScan::scanClosesABoxThatInforms_data() {
    QTest::addColumn<bool>("realBox");
    QTest::newRow("through the seam") << false;
    QTest::newRow("a real box") << true;
}

// "该次还书业务顺利完成!" follows a return; the next member's card scanned
// while it is open closes it and loads that member.
void TestDeskScan::scanClosesABoxThatInforms() {
    QFETCH(bool, realBox);
    QVERIFY(m_fixture->AddRental(kZhang, kSanguo, QStringLiteral("B002"), 22.5, 0.4, QDate(2024, 1, 1)) > 0);
    QTest::mouseClick(Find<QRadioButton>(m_desk.get(), QStringLiteral("还书")), Qt::LeftButton);
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QVERIFY(Scan(m_desk.get(), kSanguo));
    QCOMPARE(Pending(), 1);
    bool closedByScan = false;
    if (!realBox) {
        Answer(QMessageBox::Ok, [] { Burst(QApplication::focusWidget(), kLi); });
        ClickFinish();
        QVERIFY(m_asked.value(0).startsWith(QStringLiteral("该次还书业务顺利完成!")));
    } else {
        vx::SetDialogResponder({});
        QString text;
        OnBox box([&](QMessageBox* open) {
            text = open->text();
            QPointer<QMessageBox> alive(open);
            Burst(FocusOrModal(), kLi);
            closedByScan = QTest::qWaitFor([&] { return !alive || !alive->isVisible(); }, 2000);
        });
        ClickFinish();
        QTRY_VERIFY(box.seen());
        QVERIFY(text.startsWith(QStringLiteral("该次还书业务顺利完成!")));
        QVERIFY(closedByScan);
        QVERIFY(Activate(m_desk.get()));
    }
    QTRY_COMPARE(Text(QStringLiteral("会员姓名")), QStringLiteral("李四"));
    QCOMPARE(Text(QStringLiteral("会员编号")), kLi);
}

// A scan while the copies of one barcode are listed to choose from keeps the
// list open; the person's Enter takes the row, then the scan goes on.
void TestDeskScan::scanWaitsForTheChoice() {
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QVERIFY(Scan(m_desk.get(), kXiyou));
    auto* choices = Find<QTreeView>(m_desk.get(), QStringLiteral("重复借书列表"));
    QTRY_VERIFY(choices->isVisible());
    QCOMPARE(QApplication::focusWidget(), choices);
    Burst(choices, kSanguo);
    QTest::qWait(200);
    QVERIFY(choices->isVisible());
    QCOMPARE(Pending(), 0);
    QCOMPARE(Status(), QStringLiteral("扫描%1已暂存：处理完当前的提示后接着办理").arg(kSanguo));
    QTest::keyClick(choices, Qt::Key_Down);
    QTest::qWait(200);
    QTest::keyClick(choices, Qt::Key_Return);
    QTRY_COMPARE(Pending(), 2);
    QCOMPARE(m_desk->session().Pending().at(0).bookCode, QStringLiteral("B003b"));
    QCOMPARE(m_desk->session().Pending().at(1).barcode, kSanguo);
    // Every column of the copies fits the list.
    const QHeaderView* header = choices->header();
    int right = 0;
    for (int c = 0; c < header->count(); ++c)
        right = std::max(right, header->sectionViewportPosition(c) + header->sectionSize(c));
    QVERIFY2(right <= choices->viewport()->width(), qPrintable(QString::number(right)));
}

void TestDeskScan::collectedAboveTheLimit_data() {
    QTest::addColumn<QString>("limit"); // [系统设置] 单笔收款上限
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal"); // empty: credited
    QTest::newRow("default limit") << QString() << QStringLiteral("6000")
                                   << QStringLiteral("金额6000.00元超过单笔收款上限5000.00元，没有收取。");
    QTest::newRow("the default itself") << QString() << QStringLiteral("5000") << QString();
    QTest::newRow("lower limit") << QStringLiteral("100") << QStringLiteral("100.01")
                                 << QStringLiteral("金额100.01元超过单笔收款上限100.00元，没有收取。");
    QTest::newRow("unreadable setting") << QStringLiteral("lots") << QStringLiteral("5000.01")
                                        << QStringLiteral("金额5000.01元超过单笔收款上限5000.00元，没有收取。");
}

// A typed amount above the limit is refused with a message naming both,
// nothing is credited, and the confirmation stays for a right amount.
void TestDeskScan::collectedAboveTheLimit() {
    QFETCH(QString, limit);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    if (!limit.isEmpty())
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kSystemSection, vx::kCollectLimitKey, limit));
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("2"))); // balance 10
    QVERIFY(Scan(m_desk.get(), kHongloumeng));                // deposit 31.95
    bool stayed = false;
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&](QDialog* window) {
        auto* collected = Find<QLineEdit>(window, QStringLiteral("实际收取"));
        TypeAsPerson(collected, typed);
        QTest::keyClick(collected, Qt::Key_Return);
        stayed = window->isVisible();
    });
    ClickFinish();
    QVERIFY(confirm.opened());
    if (refusal.isEmpty()) {
        QVERIFY(m_asked.isEmpty());
        QCOMPARE(LedgerSum(kLi, QStringLiteral("结账充值")), vx::ReadNumber(typed));
        QCOMPARE(Pending(), 0);
    } else {
        QVERIFY(stayed);
        QCOMPARE(m_asked, QStringList{refusal});
        QCOMPARE(LedgerSum(kLi, QStringLiteral("结账充值")), 0.0);
        QCOMPARE(Balance(kLi), 10.0);
        QCOMPARE(Pending(), 1);
    }
}

// Deposits and rents are shown with two decimals as they are posted, and
// the totals are the sums posted: 33.33 x 0.9 = 29.997 is shown and taken as
// 30.00, 35.5 x 0.9 = 31.95.
void TestDeskScan::amountsAsPosted() {
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1"))); // 普通, rate 0.8, balance 100
    QVERIFY(Scan(m_desk.get(), kCidian));
    QCOMPARE(Text(QStringLiteral("本书押金")), QStringLiteral("30.00"));
    QCOMPARE(Text(QStringLiteral("日租金")), QStringLiteral("0.40"));
    QCOMPARE(Text(QStringLiteral("本书定价")), QStringLiteral("33.33"));
    QVERIFY(Scan(m_desk.get(), kHongloumeng));
    QCOMPARE(Label(QStringLiteral("押金合计")), QStringLiteral("61.95"));
    QCOMPARE(Label(QStringLiteral("日租金合计")), QStringLiteral("0.80"));
    QCOMPARE(Text(QStringLiteral("帐户金额")), QStringLiteral("100.00"));
    QCoreApplication::processEvents();
    vxtest::SaveScreenshot(m_desk->grab().toImage(), QStringLiteral("desk-borrow"));
    QCOMPARE(RowTexts(Find<QTreeView>(m_desk.get(), QStringLiteral("借书列表框")), 0).value(5),
             QStringLiteral("30.00"));
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* window) {
        QCOMPARE(Find<QLabel>(window, QStringLiteral("可用余额"))->text(), QStringLiteral("38.05"));
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
    });
    ClickFinish();
    QVERIFY(confirm.opened());
    QCOMPARE(LedgerSum(kZhang, QStringLiteral("押金")), -61.95);
    QCOMPARE(Status(), QStringLiteral("借书完成：2本，押金61.95元，帐户金额38.05元"));
}

// Returning shows the rent due beside the deposits and what is paid back,
// and those are the figures posted.
void TestDeskScan::returnShowsTheRentDue() {
    vx::SetClock([] { return QDateTime(QDate(2024, 3, 10), QTime(10, 0)); });
    QVERIFY(m_fixture->AddRental(kZhang, kSanguo, QStringLiteral("B002"), 22.5, 0.41, QDate(2024, 3, 1)) > 0);
    QVERIFY(m_fixture->AddRental(kZhang, kCidian, QStringLiteral("B005"), 30.0, 0.4, QDate(2024, 3, 10)) > 0);
    QTest::mouseClick(Find<QRadioButton>(m_desk.get(), QStringLiteral("还书")), Qt::LeftButton);
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QVERIFY(Find<QLabel>(m_desk.get(), QStringLiteral("租金合计"))->isVisible());
    QVERIFY(Scan(m_desk.get(), kSanguo)); // 9 days 10 hours x 0.41 = 3.8608
    QVERIFY(Scan(m_desk.get(), kCidian)); // the same day: one day's rent
    QCOMPARE(Label(QStringLiteral("租金合计")), QStringLiteral("4.26"));
    QCOMPARE(Label(QStringLiteral("押金合计")), QStringLiteral("52.50"));
    QCOMPARE(Label(QStringLiteral("退还合计")), QStringLiteral("48.24"));
    ClickFinish();
    QCOMPARE(LedgerSum(kZhang, QStringLiteral("租金")), -4.26);
    QCOMPARE(LedgerSum(kZhang, QStringLiteral("退押金")), 52.5);
    QCOMPARE(m_asked.value(0), QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： 148.24\n  租金合计 ： 4.26元\n"
                                              "  实际退还 ： 48.24元"));
}

void TestDeskScan::lostCardNamed() {
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("3"))); // 王五, 挂失
    QCOMPARE(m_asked, QStringList{QStringLiteral("会员编号%1已挂失，不能借书。").arg(kWang)});
    QCOMPARE(Text(QStringLiteral("会员姓名")), QString());
    // Returns go on as before.
    QTest::mouseClick(Find<QPushButton>(m_desk.get(), QStringLiteral("放弃")), Qt::LeftButton);
    QTest::mouseClick(Find<QRadioButton>(m_desk.get(), QStringLiteral("还书")), Qt::LeftButton);
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("3")));
    QCOMPARE(Text(QStringLiteral("会员姓名")), QStringLiteral("王五"));
}

// A short number typed by hand is looked up on Enter, filled with zeros.
void TestDeskScan::shortNumberOnEnter() {
    QVERIFY(TypeIntoFocus(m_desk.get(), QStringLiteral("2"), Qt::Key_Return));
    QCOMPARE(Text(QStringLiteral("会员编号")), kLi);
    QCOMPARE(Text(QStringLiteral("会员姓名")), QStringLiteral("李四"));
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("条形码"));
}

// Escape leaves the desk when nothing is pending; with a pending list it
// asks first, and Cancel keeps the list.
void TestDeskScan::escapeLeaves() {
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QVERIFY(Scan(m_desk.get(), kSanguo));
    Answer(QMessageBox::Cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QCOMPARE(m_asked, QStringList{QStringLiteral("列表中还有1本图书没有完成，确定要放弃本次交易并关闭租借窗口吗？")});
    QVERIFY(m_desk->isVisible());
    QCOMPARE(Pending(), 1);
    Answer(QMessageBox::Ok);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!m_desk->isVisible());

    m_asked.clear();
    m_desk = OpenDesk(*m_fixture);
    QVERIFY(Activate(m_desk.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(m_asked.isEmpty());
    QVERIFY(!m_desk->isVisible());
}

QTEST_MAIN(TestDeskScan)
#include "tst_deskscan.moc"

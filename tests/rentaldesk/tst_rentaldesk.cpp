// The rental desk through its real window, as an operator works it: codes
// typed into the focused field as a scanner types them, buttons clicked,
// boxes answered through the dialog seam, on a real encrypted database.

#include "common/datafolder.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "deskui.h"
#include "receipt/receipt.h"
#include "receiptfixture.h"
#include "rentaldesk/deskrules.h"

#include <QAtomicInt>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include <cmath>
#include <limits>

using namespace desktest;
using rentaldesk::PendingItem;
using rentaldesk::RentalDeskWindow;

// Runs the rental desk window one slot at a time. Every slot starts from init's fresh fixture
// database, dialog recorder and open desk. It works the window through the helpers below, then
// checks three things against each other: the widgets, the session's pending list and the rows the
// fixture reads back.
class TestRentalDesk : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startUp();
    void startUpFailure_data();
    void startUpFailure();
    void memberLookup_data();
    void memberLookup();
    void memberTypeMissing();
    void memberTypeMissingReturns();
    void entryFields();
    void keyboardOnly();
    void scannerAddOn_data();
    void scannerAddOn();
    void borrowAmounts_data();
    void borrowAmounts();
    void borrowDuplicates();
    void choiceByKeys();
    void newScanWhileChoosing_data();
    void newScanWhileChoosing();
    void bookTypeMissing();
    void copiesAllOut_data();
    void copiesAllOut();
    void scannerEnterDoesNotAnswer_data();
    void scannerEnterDoesNotAnswer();
    void priceNotLendable_data();
    void priceNotLendable();
    void deleteRow();
    void abandonAndModes();
    void checkoutBorrow();
    void checkoutRecharge();
    void checkoutEmpty();
    void checkoutRefused_data();
    void checkoutRefused();
    void borrowDateStored();
    void returnRent_data();
    void returnRent();
    void returnTwoBooks();
    void returnRepeatsAndDuplicates();
    void postingFailureRollsBack_data();
    void postingFailureRollsBack();
    void rechargeStaysWhenBorrowFails_data();
    void rechargeStaysWhenBorrowFails();
    void rechargeFails();
    void rechargeFindsNoMember();
    void queryFailures_data();
    void queryFailures();
    void returnedElsewhereMeanwhile();
    void memberRenumberedMeanwhile_data();
    void memberRenumberedMeanwhile();
    void balanceSpentMeanwhile();
    void secondConnectionAtOnce();
    void receiptAfterReturn();
    void receiptWithoutPrinter();

private:
    // Each helper finds a widget by the object name the window gives it, so the tests name fields,
    // lists and buttons exactly as the window does, in Chinese.
    QLabel* Label(const QString& name) { return Find<QLabel>(m_desk.get(), name); }
    // E wraps Edit on the open desk: the line edit carrying the given object name.
    QLineEdit* E(const QString& name) { return Edit(m_desk.get(), name); }
    QTreeView* List(const QString& name) { return Find<QTreeView>(m_desk.get(), name); }
    // Rows counts what the named list shows. Pending counts what the session holds. Several tests
    // compare the two to prove that deleting, choosing or posting keeps them in step.
    int Rows(const QString& list) { return List(list)->model()->rowCount(); }
    // Row gives the texts of one displayed row in column order. That order is the one startUp
    // checks in the headers, so an index such as value(7) of the borrow list means the daily rent.
    QStringList Row(const QString& list, int row) { return RowTexts(List(list), row); }
    QGroupBox* Group(const QString& name) { return Find<QGroupBox>(m_desk.get(), name); }
    QRadioButton* Mode(const QString& name) { return Find<QRadioButton>(m_desk.get(), name); }
    // A real left click, so the button receives the same event an operator's mouse would send.
    void Click(const QString& name) { QTest::mouseClick(Find<QPushButton>(m_desk.get(), name), Qt::LeftButton); }
    void ClickMode(const QString& name) { QTest::mouseClick(Mode(name), Qt::LeftButton); }
    // The operator clicks into the barcode field.
    void ClickBarcode() { QTest::mouseClick(E(QStringLiteral("条形码")), Qt::LeftButton); }
    // Both entry helpers report whether the typing could be delivered. They are nodiscard so that
    // each call is wrapped in QVERIFY and a failed delivery stops the test.
    [[nodiscard]] bool Member(const QString& typed) { return EnterMember(m_desk.get(), typed); }
    [[nodiscard]] bool ScanCode(const QString& code) { return Scan(m_desk.get(), code); }
    // Returns a reference into the open desk's session. It is valid only while m_desk lives, and
    // it reflects what the session kept after each action, including after a posting.
    const QList<PendingItem>& Pending() { return m_desk->session().Pending(); }
    // Confirms the borrow list as it stands (balance sufficient).
    [[nodiscard]] bool ConfirmBorrow();

    // Declared in creation order. cleanup resets them in reverse, so the desk goes before the
    // recorder and the fixture it was opened with.
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<RentalDeskWindow> m_desk;
};

void TestRentalDesk::init() {
    // The clock is set to its empty value at both ends of each test. A time fixed by SetNow in one
    // test then does not carry into the next.
    vx::SetClock({});
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    // The recorder is in place before the desk opens, so a box raised while opening is recorded
    // rather than shown. startUp checks that none was.
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    m_desk = OpenDesk(*m_fixture);
    // The desk must be the active window: the focus checks and the keystrokes sent to the focused
    // widget depend on it.
    QVERIFY2(Activate(m_desk.get()), "the desk window cannot be activated");
}

void TestRentalDesk::cleanup() {
    // The desk is destroyed first, while the fixture's database and the recorder still exist.
    m_desk.reset();
    m_dialogs.reset();
    m_fixture.reset();
    vx::SetClock({});
}

bool TestRentalDesk::ConfirmBorrow() {
    // The driver is armed before the click because the confirmation window opens during the click
    // on 完成. Its callback takes the window as it stands, balance sufficient, by clicking 最后完成.
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* window) {
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
    });
    Click(QStringLiteral("完成"));
    // Without a confirmation, the recorded messages (for instance the empty-list message) are
    // logged to show why the posting never reached it.
    if (!confirm.opened())
        qWarning("no confirmation; messages: %s", qPrintable(m_dialogs->messages().join(u'|')));
    // Success needs both: the window opened, and the driver recorded nothing unexpected.
    return confirm.opened() && confirm.unexpected.isEmpty();
}

void TestRentalDesk::startUp() {
    // The object name and the title are what other code and the driver's lookups find the desk by.
    QCOMPARE(m_desk->objectName(), QStringLiteral("RentalDeskWindow"));
    QCOMPARE(m_desk->windowTitle(), QStringLiteral("图书租借管理"));
    QVERIFY(m_dialogs->requests.isEmpty());
    // Initial state: only the member number takes input and holds the focus. The barcode field
    // stays disabled until a member is loaded, and borrow is the starting mode.
    QVERIFY(E(QStringLiteral("会员编号"))->isEnabled());
    QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());
    QVERIFY(!E(QStringLiteral("条形码"))->isEnabled());
    QVERIFY(Mode(QStringLiteral("借书"))->isChecked());
    QVERIFY(Mode(QStringLiteral("还书"))->isEnabled());
    // Borrow mode shows only the borrow list and panel. The choice panel for several copies stays
    // hidden until a scanned code matches more than one row.
    QVERIFY(List(QStringLiteral("借书列表框"))->isVisible());
    QVERIFY(!List(QStringLiteral("还书列表框"))->isVisible());
    QVERIFY(Group(QStringLiteral("借书分组框"))->isVisible());
    QVERIFY(!Group(QStringLiteral("还书分组框"))->isVisible());
    QVERIFY(!Group(QStringLiteral("重复借书框"))->isVisible());
    // Totals start at zero, formatted with two decimals.
    QCOMPARE(Label(QStringLiteral("日租金合计"))->text(), QStringLiteral("0.00"));
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("0.00"));
    // Reads each column's horizontal header from the list's model. The lists are compared by
    // header text, so a reordered column fails here before any index-based check elsewhere reads
    // the wrong field.
    auto headers = [this](const QString& list) {
        QStringList texts;
        const QAbstractItemModel* model = List(list)->model();
        for (int c = 0; c < model->columnCount(); ++c)
            texts << model->headerData(c, Qt::Horizontal).toString();
        return texts;
    };
    // The borrow list leads with the member's number and name. Its book code is therefore at index
    // 3, where the return list has it at index 1; newScanWhileChoosing relies on that offset.
    QCOMPARE(headers(QStringLiteral("借书列表框")),
             (QStringList{QStringLiteral("会员编号"), QStringLiteral("会员姓名"), QStringLiteral("条形码"),
                          QStringLiteral("图书编号"), QStringLiteral("图书名称"), QStringLiteral("本书押金"),
                          QStringLiteral("借书日期"), QStringLiteral("日租金")}));
    QCOMPARE(headers(QStringLiteral("还书列表框")),
             (QStringList{QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"),
                          QStringLiteral("借书日期"), QStringLiteral("日租金"), QStringLiteral("本书押金"),
                          QStringLiteral("合计租金")}));
    QCOMPARE(headers(QStringLiteral("重复借书列表")),
             (QStringList{QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"),
                          QStringLiteral("书名拼音"), QStringLiteral("入库日期"), QStringLiteral("类型"),
                          QStringLiteral("定价"), QStringLiteral("押金"), QStringLiteral("借出/拥有"),
                          QStringLiteral("备注")}));
    // The last column of the return choice list is the rental's 自动编号. returnRepeatsAndDuplicates
    // compares it with the id the fixture returned.
    QCOMPARE(headers(QStringLiteral("重复还书列表")),
             (QStringList{QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"),
                          QStringLiteral("借书日期"), QStringLiteral("押金"), QStringLiteral("日租金"),
                          QStringLiteral("合计租金"), QStringLiteral("自动编号")}));
}

// Two ways for the opening to fail, each with one cause only: a real file with the wrong password,
// and the right password for a file that does not exist.
void TestRentalDesk::startUpFailure_data() {
    QTest::addColumn<bool>("missingFile");
    QTest::newRow("wrong password") << false;
    QTest::newRow("missing file") << true;
}

void TestRentalDesk::startUpFailure() {
    QFETCH(bool, missingFile);
    // The desk from init is dropped and the recorder cleared, so the only box counted is the one
    // raised by the desk built below.
    m_desk.reset();
    m_dialogs->clear();
    // The settings in Shared are read when the window is constructed. Both values are set before
    // the RentalDeskWindow on the stack is made.
    vx::Shared().dbPath = missingFile ? m_fixture->db.runDir() + QStringLiteral("/data/none.db") : m_fixture->db.path();
    vx::Shared().dbPassword = missingFile ? m_fixture->db.password() : QStringLiteral("wrong");
    RentalDeskWindow desk;
    // Exactly one critical box, with the same text for both causes.
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    QCOMPARE(box.text, QStringLiteral("打开数据库错误，请检查数据库是否可读！"));
    QCOMPARE(box.title, QStringLiteral("信息："));
    QCOMPARE(box.icon, QMessageBox::Critical);
    // No lookups run on a desk without a connection.
    Edit(&desk, QStringLiteral("会员编号"))->setText(kZhang);
    QVERIFY(Edit(&desk, QStringLiteral("会员姓名"))->text().isEmpty());
    QCOMPARE(m_dialogs->requests.size(), 1);
}

// Each row gives the mode, what is entered, and the expected normalized 13-character number, name
// and balance. An empty name means the member was not loaded.
void TestRentalDesk::memberLookup_data() {
    QTest::addColumn<bool>("returnMode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("scanned"); // with the scanner's Enter; else typed and left with Tab
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("balance");

    // "1" is filled with leading zeros to the 13 characters of kZhang. Zhang holds 100, shown as
    // 100.00.
    QTest::newRow("borrow, one digit") << false << QStringLiteral("1") << false << kZhang << QStringLiteral("张三")
                                       << QStringLiteral("100.00");
    QTest::newRow("borrow, twelve digits")
        << false << QStringLiteral("000000000002") << false << kLi << QStringLiteral("李四") << QStringLiteral("10.00");
    // Surrounding spaces are trimmed before filling, so " 2 " finds the same member as "2".
    QTest::newRow("borrow, spaces around")
        << false << QStringLiteral(" 2 ") << false << kLi << QStringLiteral("李四") << QStringLiteral("10.00");
    QTest::newRow("card scanned in full")
        << false << kZhang << true << kZhang << QStringLiteral("张三") << QStringLiteral("100.00");
    // All 13 characters significant: the card is not cut and filled into
    // another member's number.
    QTest::newRow("13 significant characters scanned")
        << false << kQian << true << kQian << QStringLiteral("钱七") << QStringLiteral("80.00");
    // A lost card: in borrow mode the number is shown but nobody is loaded. In return mode the
    // same number loads 王五 with 50.00, so books can still come back.
    QTest::newRow("borrow, card lost") << false << QStringLiteral("3") << false << kWang << QString() << QString();
    QTest::newRow("return, card lost") << true << QStringLiteral("3") << false << kWang << QStringLiteral("王五")
                                       << QStringLiteral("50.00");
    // A number that finds nobody is still filled to 13 characters: "99" becomes "0000000000099".
    QTest::newRow("borrow, unknown") << false << QStringLiteral("99") << false << QStringLiteral("0000000000099")
                                     << QString() << QString();
    // Only spaces trims to nothing. The code stays empty, and that is what leaves the mode free in
    // memberLookup.
    QTest::newRow("only spaces") << false << QStringLiteral("   ") << false << QString() << QString() << QString();
    // A balance below zero (a same-day return's rent) is marked as a debt.
    QTest::newRow("borrow, in debt") << false << QStringLiteral("2") << false << kLi << QStringLiteral("李四")
                                     << QStringLiteral("-0.40");
    QTest::newRow("return, in debt") << true << QStringLiteral("2") << false << kLi << QStringLiteral("李四")
                                     << QStringLiteral("-0.40");
}

void TestRentalDesk::memberLookup() {
    QFETCH(bool, returnMode);
    QFETCH(QString, typed);
    QFETCH(bool, scanned);
    QFETCH(QString, code);
    QFETCH(QString, name);
    QFETCH(QString, balance);

    // The balance written must change exactly one row, so a wrong code makes the test fail here
    // rather than at the display check.
    const bool debt = balance.startsWith(u'-');
    if (debt)
        QCOMPARE(m_fixture->connection.Execute(QStringLiteral("update 会员表 set 帐户金额=? where 会员编号=?"),
                                               {vx::ReadNumber(balance), code}),
                 qint64(1));
    if (returnMode)
        ClickMode(QStringLiteral("还书"));
    // Scanned rows first check that the focus is in the member field, since a scanner's keystrokes
    // go wherever the focus is.
    if (scanned) {
        QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());
        QVERIFY(ScanCode(typed));
    } else {
        QVERIFY(Member(typed));
    }

    QCOMPARE(E(QStringLiteral("会员编号"))->text(), code);
    QCOMPARE(E(QStringLiteral("会员姓名"))->text(), name);
    QCOMPARE(E(QStringLiteral("帐户金额"))->text(), balance);
    QCOMPARE(Label(QStringLiteral("欠款"))->isVisible(), debt);
    // Loading a member moves input to the barcode field, enabled and focused, and locks the member
    // number until the desk is reset.
    const bool found = !name.isEmpty();
    QCOMPARE(E(QStringLiteral("条形码"))->isEnabled(), found);
    QCOMPARE(E(QStringLiteral("条形码"))->hasFocus(), found);
    QCOMPARE(E(QStringLiteral("会员编号"))->isEnabled(), !found);
    // Any complete number fixes the mode until the next reset.
    const bool looked = !code.isEmpty();
    QCOMPARE(Mode(QStringLiteral("借书"))->isEnabled(), !looked);
    QCOMPARE(Mode(QStringLiteral("还书"))->isEnabled(), !looked);
    // A card reported lost is named as such when it would borrow.
    QCOMPARE(m_dialogs->messages(), code == kWang && !returnMode
                                        ? QStringList{QStringLiteral("会员编号%1已挂失，不能借书。").arg(kWang)}
                                        : QStringList());
    if (code == kZhang) {
        QCOMPARE(E(QStringLiteral("性别"))->text(), QStringLiteral("男"));
        QCOMPARE(E(QStringLiteral("姓名拼音"))->text(), QStringLiteral("ZS"));
        QCOMPARE(E(QStringLiteral("登记日期"))->text(), QStringLiteral("2012年3月1日"));
        QCOMPARE(E(QStringLiteral("会员类型"))->text(), QStringLiteral("普通"));
        QCOMPARE(E(QStringLiteral("联系电话"))->text(), QStringLiteral("12345678"));
        QCOMPARE(E(QStringLiteral("联系地址"))->text(), QStringLiteral("北京路1号"));
        // Zhang's type gives a rate of 0.8. The rents in the other tests are reckoned with it (a
        // type rent of 0.625 gives 0.50).
        QCOMPARE(m_desk->session().Member().rate, 0.8);
    }
}

// The desk session's test holds the cases of the rule (a fresh desk too);
// here the window shows the refusal, after another member, and keeps
// nothing of the member before.
void TestRentalDesk::memberTypeMissing() {
    // A member whose type has no row is refused: no rent may be reckoned at
    // the rate of whoever came before.
    QVERIFY(Member(QStringLiteral("1")));
    // Zhang is loaded with one book, and the transaction is then abandoned with Ok. The next
    // member therefore comes after one who had a rate and a pending item.
    QVERIFY(ScanCode(kHongloumeng));
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("放弃"));
    m_dialogs->clear();
    // "12345" fills to kZhao, whose type 贵宾 has no row in the type table.
    QVERIFY(Member(QStringLiteral("12345")));
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    QVERIFY2(box.text.contains(QStringLiteral("会员类型“贵宾”")), qPrintable(box.text));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    // The member is not loaded, and the name and balance fields are emptied, so nothing of Zhang
    // shows beside Zhao's number.
    QVERIFY(!m_desk->session().MemberLoaded());
    QCOMPARE(E(QStringLiteral("会员姓名"))->text(), QString());
    QCOMPARE(E(QStringLiteral("帐户金额"))->text(), QString());
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), kZhao);
    // The number stays as typed but the field is enabled again for another try. The barcode field
    // stays disabled, and the mode stays locked because the number was complete.
    QVERIFY(E(QStringLiteral("会员编号"))->isEnabled());
    QVERIFY(!E(QStringLiteral("条形码"))->isEnabled());
    QVERIFY(!Mode(QStringLiteral("借书"))->isEnabled());
    QVERIFY(Pending().isEmpty());
}

void TestRentalDesk::memberTypeMissingReturns() {
    // The same member can bring a book back: a return takes the daily rent
    // stored in the rental, not the member's rate.
    const qint64 id = m_fixture->AddRental(kZhao, kHongloumeng, QStringLiteral("B001"), 30, 0.7, QDate(2013, 2, 5));
    // A rental is needed for Zhao to return. AddRental gives its 自动编号, which must be positive.
    QVERIFY(id > 0);
    // Midnight on 2013-2-7: two full days after 2013-2-5, the date the rental was stored with.
    SetNow(At(2013, 2, 7));
    ClickMode(QStringLiteral("还书"));
    // In return mode the missing type does not stop the lookup: no box, and the member is loaded.
    QVERIFY(Member(QStringLiteral("12345")));
    QVERIFY(m_dialogs->requests.isEmpty());
    QVERIFY(m_desk->session().MemberLoaded());
    QCOMPARE(E(QStringLiteral("会员姓名"))->text(), QStringLiteral("赵六"));
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(Row(QStringLiteral("还书列表框"), 0).value(4), QStringLiteral("0.70"));
    // Column 4 is the rental's stored daily rent, 0.70, and column 6 the total: 2 days × 0.70 =
    // 1.40.
    QCOMPARE(Row(QStringLiteral("还书列表框"), 0).value(6), QStringLiteral("1.40")); // 2 days at 0.7
    Click(QStringLiteral("完成"));
    // Deposit 30 − rent 1.40 = 28.60 paid back. The balance of 28.60 implies Zhao held 0.00
    // before, which receiptAfterReturn's receipt shows as 原余额.
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral(
                 "该次还书业务顺利完成!\n  帐户金额 ： 28.60\n  租金合计 ： 1.40元\n  实际退还 ： 28.60元")});
    QCOMPARE(m_fixture->Text(QStringLiteral("select 是否归还 from 租借表 where 自动编号=?"), {id},
                             QStringLiteral("是否归还")),
             QStringLiteral("是"));
}

void TestRentalDesk::keyboardOnly() {
    // F2 switches the mode (while it may change) and leaves the focus in
    // the member number.
    QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());
    // F2 on the member field toggles the mode, and the focus stays where the number is typed.
    QTest::keyClick(E(QStringLiteral("会员编号")), Qt::Key_F2);
    QVERIFY(Mode(QStringLiteral("还书"))->isChecked());
    QVERIFY(List(QStringLiteral("还书列表框"))->isVisible());
    QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());
    QTest::keyClick(E(QStringLiteral("会员编号")), Qt::Key_F2);
    QVERIFY(Mode(QStringLiteral("借书"))->isChecked());
    QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());

    // From the barcode field Tab reaches 完成, passing no display field;
    // Enter on a focused button clicks it.
    QVERIFY(Member(QStringLiteral("2")));                       // balance 10
    // Once a member is loaded the mode is fixed: F2 changes nothing.
    QTest::keyClick(E(QStringLiteral("会员编号")), Qt::Key_F2); // the mode is fixed now
    QVERIFY(Mode(QStringLiteral("借书"))->isChecked());
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());
    // One Tab from the barcode field reaches 完成, skipping every display field between them.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("完成"));
    // Return on the focused button clicks it. With nothing pending, the result is the empty-list
    // message.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("你还没有选择租借的图书！")});

    // The book scanned, 完成 by the keyboard, the amount collected typed and
    // taken with Enter.
    m_dialogs->clear();
    // The Tab moved the focus away. It is put back so the scan goes into the barcode field.
    E(QStringLiteral("条形码"))->setFocus();
    QVERIFY(ScanCode(kHongloumeng)); // 31.95
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("完成"));
    // The driver types 30 into the amount collected, which is above the 21.95 still needed, and
    // takes it with Return instead of a click.
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* window) {
        QLineEdit* collected = Find<QLineEdit>(window, QStringLiteral("实际收取"));
        QTest::keyClicks(collected, QStringLiteral("30"));
        QTest::keyClick(collected, Qt::Key_Return);
    });
    // Key_Enter, the keypad key, clicks the focused button just as Return does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    QVERIFY(confirm.opened());
    QCOMPARE(m_dialogs->messages(), QStringList());
    // 10 + 30 − 31.95 = 8.05. The whole sum collected is credited and the deposit is then taken.
    QCOMPARE(vx::NumberText(vx::Round2(m_fixture->Balance(kLi))), QStringLiteral("8.05")); // 10 + 30 - 31.95
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 1);
}

void TestRentalDesk::entryFields() {
    QLineEdit* barcode = E(QStringLiteral("条形码"));
    QVERIFY(Member(QStringLiteral("1")));
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), kZhang);

    QVERIFY(barcode->hasFocus());
    // Yellow marks the barcode field while it has the focus; it turns back to white when the field
    // is left.
    QCOMPARE(barcode->palette().color(QPalette::Base), QColor(255, 255, 0));
    // Spaces inside a code are kept, so such a code finds nothing and stays,
    // selected by the scanner's Enter, so that the next scan replaces it.
    QVERIFY(ScanCode(QStringLiteral("97870000000 01")));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
    QCOMPARE(barcode->text(), QStringLiteral("97870000000 01"));
    QCOMPARE(barcode->selectedText(), QStringLiteral("97870000000 01"));
    // The scan replaces the selected text, is found and added, and leaves the field empty.
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
    QCOMPARE(barcode->text(), QString());
    QVERIFY(m_dialogs->requests.isEmpty());

    // A short barcode is filled to 13 when the field is left, and looked up.
    QTest::keyClicks(barcode, QStringLiteral("1"));
    QTest::keyClick(barcode, Qt::Key_Tab);
    QCOMPARE(barcode->palette().color(QPalette::Base), QColor(255, 255, 255));
    QCOMPARE(barcode->text(), QStringLiteral("0000000000001"));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1); // no such book

    // At most 15 typed characters.
    ClickBarcode();
    QCOMPARE(barcode->palette().color(QPalette::Base), QColor(255, 255, 0));
    barcode->clear();
    // 17 characters typed, 15 kept.
    QTest::keyClicks(barcode, QStringLiteral("12345678901234567"));
    QCOMPARE(barcode->text(), QStringLiteral("123456789012345"));
    // A longer code is looked up from its 13th character on; when its first
    // 13 characters are a book's barcode, that book is taken.
    barcode->clear();
    // No Enter is sent here. At the 13th character "9787000000001" is looked up and taken as
    // kHongloumeng, and the four characters after it are left in the field.
    QTest::keyClicks(barcode, QStringLiteral("97870000000019999"));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 2);
    QCOMPARE(Row(QStringLiteral("借书列表框"), 1).value(2), kHongloumeng);
    QCOMPARE(barcode->text(), QStringLiteral("9999"));
}

// Add-ons of 2 and 5 digits after the 13-character code.
void TestRentalDesk::scannerAddOn_data() {
    QTest::addColumn<QString>("addOn");
    QTest::newRow("2 digits") << QStringLiteral("12");
    QTest::newRow("5 digits") << QStringLiteral("51234");
}

void TestRentalDesk::scannerAddOn() {
    // A code with an add-on: the book is taken at the 13th character, the
    // add-on ends with the scanner's Enter, and the next scan is a code of
    // its own.
    QFETCH(QString, addOn);
    QVERIFY(Member(QStringLiteral("1")));
    // The book is taken at the 13th character. The add-on's digits and the scanner's Enter end
    // that scan and leave the field empty.
    QVERIFY(ScanCode(kHongloumeng + addOn));
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    // The next code with its add-on and a plain code each form a scan of their own. Pending keeps
    // the scan order.
    QVERIFY(ScanCode(kSanguo + addOn));
    QVERIFY(ScanCode(kCidian));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 3);
    QCOMPARE(Pending()[1].barcode, kSanguo);
    QCOMPARE(Pending()[2].barcode, kCidian);
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    QVERIFY(m_dialogs->requests.isEmpty());
}

// Each row gives the 押金折扣 setting (empty for none), the member, the book, the shown deposit, the
// stored deposit and the shown daily rent.
void TestRentalDesk::borrowAmounts_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("deposit");
    QTest::addColumn<double>("pendingDeposit");
    QTest::addColumn<QString>("rent");

    // No setting: 35.5 × 0.9 = 31.95.
    QTest::newRow("35.5 x 0.9") << QString() << QStringLiteral("1") << kHongloumeng << QStringLiteral("31.95") << 31.95
                                << QStringLiteral("0.40");
    // A setting of 9.5: 33.33 × 0.95 = 31.6635, kept as 31.66.
    QTest::newRow("33.33 x 0.95") << QStringLiteral("9.5") << QStringLiteral("1") << kCidian << QStringLiteral("31.66")
                                  << 31.66 << QStringLiteral("0.40");
    // A setting of 5 expects 22.50, the same deposit this book gets with no setting in
    // checkoutBorrow.
    QTest::newRow("setting 5") << QStringLiteral("5") << QStringLiteral("2") << kSanguo << QStringLiteral("22.50")
                               << 22.5 << QStringLiteral("0.50");
    // 不打折 lends at the full price, 25.00.
    QTest::newRow("不打折: the full price") << QStringLiteral("不打折") << QStringLiteral("2") << kSanguo
                                            << QStringLiteral("25.00") << 25.0 << QStringLiteral("0.50");
}

void TestRentalDesk::borrowAmounts() {
    QFETCH(QString, setting);
    QFETCH(QString, member);
    QFETCH(QString, barcode);
    QFETCH(QString, deposit);
    QFETCH(double, pendingDeposit);
    QFETCH(QString, rent);

    // The setting is read at every opening.
    if (!setting.isEmpty())
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), setting));
    // This replaces init's desk, so the member lookup below runs on the reopened window.
    m_desk = OpenDesk(*m_fixture);

    QVERIFY(Member(member));
    // The clock is fixed after the lookup and before the scan: the borrow date is taken at the
    // scan. It is shown to the minute, as 2013年2月5日9时3分.
    const QDateTime now = At(2013, 2, 5, 9, 3);
    SetNow(now);
    QVERIFY(ScanCode(barcode));

    QCOMPARE(E(QStringLiteral("本书押金"))->text(), deposit);
    QCOMPARE(E(QStringLiteral("日租金"))->text(), rent);
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());
    const QStringList row = Row(QStringLiteral("借书列表框"), 0);
    // The list row is built from the detail fields, so the list and the detail panel must agree
    // for every column.
    QCOMPARE(row, (QStringList{E(QStringLiteral("会员编号"))->text(), E(QStringLiteral("会员姓名"))->text(), barcode,
                               E(QStringLiteral("图书编号"))->text(), E(QStringLiteral("书籍名称"))->text(), deposit,
                               QStringLiteral("2013年2月5日9时3分"), rent}));
    QCOMPARE(Pending().size(), 1);
    // The stored deposit is the rounded number, for example 31.66 rather than 31.6635.
    QCOMPARE(Pending()[0].deposit, pendingDeposit);
    // The pending rent equals the shown rent read back and rounded to two decimals.
    QCOMPARE(Pending()[0].dailyRent, vx::Round2(vx::ReadNumber(rent)));
    QCOMPARE(Pending()[0].borrowDate, now);
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), deposit);
    QCOMPARE(Label(QStringLiteral("日租金合计"))->text(), rent);
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestRentalDesk::choiceByKeys() {
    // A scanned code with two rows opens the choice on its own ground, with
    // the keyboard in its list: the scanner's Enter takes nothing, the
    // arrows choose, Enter takes, Escape takes none, and the next scan goes
    // on into the barcode field.
    QVERIFY(Member(QStringLiteral("2")));
    QGroupBox* panel = Group(QStringLiteral("重复借书框"));
    QTreeView* list = List(QStringLiteral("重复借书列表"));
    QVERIFY(ScanCode(kXiyou));
    QVERIFY(panel->isVisible());
    // The list takes the keyboard at once, so the scanner's Enter falls into the list and takes no
    // copy.
    QVERIFY(list->hasFocus());
    // The member panel's fields beneath do not show through: what the
    // choice panel's area shows is the same whatever they hold.
    const QRect area(panel->mapTo(m_desk.get(), QPoint(0, 0)), panel->size());
    const QImage before = m_desk->grab(area).toImage();
    for (const QString& field : {QStringLiteral("会员类型"), QStringLiteral("帐户金额"), QStringLiteral("联系地址")})
        E(field)->setText(QStringLiteral("██████████████████████████"));
    QCOMPARE(m_desk->grab(area).toImage(), before);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
    QCOMPARE(list->currentIndex().row(), 0);

    // Down moves the current row, and the detail fields follow it: 图书编号 now shows B003b.
    QTest::keyClick(list, Qt::Key_Down);
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(E(QStringLiteral("图书编号"))->text(), QStringLiteral("B003b"));
    // Return takes the current copy, closes the panel and returns the focus to the barcode field.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
    QCOMPARE(Row(QStringLiteral("借书列表框"), 0).value(3), QStringLiteral("B003b"));
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());

    QVERIFY(ScanCode(kXiyou));
    QVERIFY(list->hasFocus());
    // Escape closes the panel without taking anything, while the desk window itself stays open.
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!panel->isVisible());
    QVERIFY(m_desk->isVisible());
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());

    // A scan while choosing waits for the choice, then joins.
    QVERIFY(ScanCode(kXiyou));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(panel->isVisible());
    QTest::qWait(200);
    // Return takes row 0 (B003a, the row the list opens on). The waiting kHongloumeng then joins
    // after it.
    QTest::keyClick(list, Qt::Key_Return);
    QVERIFY(!panel->isVisible());
    // Polled, because the waiting scan is added after the choice completes, not within the key
    // click.
    QTRY_COMPARE(Rows(QStringLiteral("借书列表框")), 3);
    QCOMPARE(Row(QStringLiteral("借书列表框"), 1).value(3), QStringLiteral("B003a"));
    QCOMPARE(Row(QStringLiteral("借书列表框"), 2).value(2), kHongloumeng);
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestRentalDesk::borrowDuplicates() {
    QVERIFY(Member(QStringLiteral("2")));
    QGroupBox* panel = Group(QStringLiteral("重复借书框"));
    QTreeView* list = List(QStringLiteral("重复借书列表"));

    QVERIFY(ScanCode(kXiyou));
    QVERIFY(panel->isVisible());
    QCOMPARE(list->model()->rowCount(), 2);
    // The second copy's row: deposit 27.00 is 30 × 0.9, and 0/1 is 借出/拥有.
    QCOMPARE(Row(QStringLiteral("重复借书列表"), 1),
             (QStringList{kXiyou, QStringLiteral("B003b"), QStringLiteral("西游记下"), QStringLiteral("XYJX"),
                          QStringLiteral("2012年5月6日"), QStringLiteral("漫画"), QStringLiteral("30.00"),
                          QStringLiteral("27.00"), QStringLiteral("0/1"), QStringLiteral("套书系列")}));
    QCOMPARE(list->currentIndex().row(), 0);
    // The panel shows the first row in the detail fields: B003a with a deposit of 18.00.
    QCOMPARE(E(QStringLiteral("图书编号"))->text(), QStringLiteral("B003a")); // first row shown
    QCOMPARE(E(QStringLiteral("本书押金"))->text(), QStringLiteral("18.00"));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
    // The code was taken: the field is free for the next scan.
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());

    // 放弃 leaves the pending list as it was.
    Click(QStringLiteral("重复借书_放弃"));
    QVERIFY(!panel->isVisible());
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    QCOMPARE(E(QStringLiteral("图书编号"))->text(), QString());
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
    QVERIFY(Pending().isEmpty());

    // Choosing the second copy puts exactly that one on the list.
    QVERIFY(ScanCode(kXiyou));
    // Clicking row 1 shows B003b in the details before anything is taken.
    ClickRow(list, 1);
    QCOMPARE(E(QStringLiteral("图书编号"))->text(), QStringLiteral("B003b"));
    // The scanner types on into the barcode field while the panel is open,
    // short of a complete code: the choice stays.
    QTest::keyClicks(E(QStringLiteral("条形码")), QStringLiteral("97"));
    QVERIFY(panel->isVisible());
    Click(QStringLiteral("重复借书_是的"));
    QVERIFY(!panel->isVisible());
    const QStringList row = Row(QStringLiteral("借书列表框"), 0);
    QCOMPARE(row.value(2), kXiyou);
    QCOMPARE(row.value(3), QStringLiteral("B003b"));
    QCOMPARE(row.value(4), QStringLiteral("西游记下"));
    QCOMPARE(row.value(5), QStringLiteral("27.00"));
    // Daily rent 1.00 for a 漫画 book at member 2's full rate.
    QCOMPARE(row.value(7), QStringLiteral("1.00")); // 漫画 1 x 全价 1
    QCOMPARE(Pending().size(), 1);
    QCOMPARE(Pending()[0].bookCode, QStringLiteral("B003b"));
    QCOMPARE(Pending()[0].barcode, kXiyou);
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("27.00"));
    // After 是的 the field is empty again: the two characters typed meanwhile are gone.
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());
}

void TestRentalDesk::newScanWhileChoosing_data() {
    QTest::addColumn<bool>("returning");
    QTest::newRow("lending") << false;
    QTest::newRow("returning") << true;
}

void TestRentalDesk::newScanWhileChoosing() {
    // With the choice among two copies open, the operator scans a book with
    // one copy. The scan waits for the choice: the list stays open and the
    // chosen copy is taken with its own values; then the scanned book joins
    // with its own. Posted, only those copies' counters change, and only
    // their rentals are closed.
    QFETCH(bool, returning);
    // In borrow mode these ids stay 0, and the pending items' rentalId is compared with 0 there.
    qint64 single = 0, upper = 0, lower = 0;
    if (returning) {
        single = m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
        upper = m_fixture->AddRental(kZhang, kXiyou, QStringLiteral("B003a"), 18, 1, QDate(2013, 2, 1));
        lower = m_fixture->AddRental(kZhang, kXiyou, QStringLiteral("B003b"), 27, 1, QDate(2013, 2, 3));
        QVERIFY(single > 0 && upper > 0 && lower > 0);
        ClickMode(QStringLiteral("还书"));
    }
    // At 12:00 on 2013-2-6 all three rentals (from 2/5, 2/1 and 2/3) are still open.
    SetNow(At(2013, 2, 6, 12));
    const QString pendingList = returning ? QStringLiteral("还书列表框") : QStringLiteral("借书列表框");
    const QString choices = returning ? QStringLiteral("重复还书列表") : QStringLiteral("重复借书列表");
    const QString yes = returning ? QStringLiteral("重复还书_是的") : QStringLiteral("重复借书_是的");
    QGroupBox* panel = Group(returning ? QStringLiteral("重复还书框") : QStringLiteral("重复借书框"));
    QVERIFY(Member(QStringLiteral("1")));

    QVERIFY(ScanCode(kXiyou));
    QVERIFY(panel->isVisible());
    // Row 1 is chosen, and then kHongloumeng is scanned while the panel is open. The scan waits,
    // so neither list has a row yet.
    ClickRow(List(choices), 1);
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(panel->isVisible());
    QCOMPARE(Rows(pendingList), 0);
    QTest::mouseClick(Find<QPushButton>(m_desk.get(), yes), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QTRY_COMPARE(Pending().size(), 2);
    // The chosen copy comes first with its own name and deposit (27, not B003a's 18), then the
    // waiting book with its own.
    QCOMPARE(Pending()[0].bookCode, QStringLiteral("B003b"));
    QCOMPARE(Pending()[0].bookName, QStringLiteral("西游记下"));
    QCOMPARE(Pending()[0].deposit, 27.0);
    QCOMPARE(Pending()[0].rentalId, lower);
    // In the borrow list the member number and name come first, so the book code sits two columns
    // further right.
    QCOMPARE(Row(pendingList, 0).value(1 + (returning ? 0 : 2)), QStringLiteral("B003b"));
    const PendingItem& taken = Pending()[1];
    QCOMPARE(taken.barcode, kHongloumeng);
    QCOMPARE(taken.bookCode, QStringLiteral("B001"));
    QCOMPARE(taken.bookName, QStringLiteral("红楼梦"));
    // A return takes the stored rental's values (30 and 0.5). A loan takes them freshly reckoned
    // (31.95 and 0.4).
    QCOMPARE(taken.deposit, returning ? 30.0 : 31.95);
    QCOMPARE(taken.dailyRent, returning ? 0.5 : 0.4);
    QCOMPARE(taken.rentalId, single);

    if (returning)
        Click(QStringLiteral("完成"));
    else
        QVERIFY(ConfirmBorrow());
    QVERIFY(Pending().isEmpty());
    if (returning) {
        QCOMPARE(m_dialogs->messages().size(), 1);
        // Only the single rental and the lower copy's are closed. The upper copy's rental stays
        // open, and so do its counters (1/0).
        QCOMPARE(m_fixture->Joined(QStringLiteral("select 自动编号,是否归还 from 租借表 order by 自动编号")),
                 QStringLiteral("%1是,%2否,%3是").arg(single).arg(upper).arg(lower));
        QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("0/0"));
        QCOMPARE(m_fixture->Counters(QStringLiteral("B003a")), QStringLiteral("1/0"));
        QCOMPARE(m_fixture->Counters(QStringLiteral("B003b")), QStringLiteral("0/0"));
    } else {
        QVERIFY(m_dialogs->requests.isEmpty());
        // The borrow rows store each copy's own deposit and rent: B003b at 27 and 0.8,
        // kHongloumeng at 31.95 and 0.4.
        QCOMPARE(m_fixture->Joined(QStringLiteral("select 条形码,图书编号,图书名称,本书押金,日租金 from 租借表 "
                                                  "order by 自动编号"),
                                   {}, QStringLiteral(":"), QStringLiteral("|")),
                 kXiyou + QStringLiteral(":B003b:西游记下:27:0.8|") + kHongloumeng +
                     QStringLiteral(":B001:红楼梦:31.95:0.4"));
        QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("1/1"));
        QCOMPARE(m_fixture->Counters(QStringLiteral("B003a")), QStringLiteral("0/0"));
        QCOMPARE(m_fixture->Counters(QStringLiteral("B003b")), QStringLiteral("1/1"));
        // 100 − 27 − 31.95 = 41.05.
        QCOMPARE(vx::NumberText(m_fixture->Balance(kZhang)), QStringLiteral("41.05"));
    }
}

// The desk session's test holds the cases of the rule (a fresh desk too);
// here the window shows the refusal, after another book, and keeps the
// rent of the book before.
void TestRentalDesk::bookTypeMissing() {
    // A book whose type has no row is not lent: its daily rent would be the
    // rent of the book before.
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    // One book is already pending when the faulty one is scanned.
    const int before = 1;
    // kShuihu's type 武侠 has no row. The box names the type, and nothing is added.
    QVERIFY(ScanCode(kShuihu));
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    QVERIFY2(box.text.contains(QStringLiteral("图书类型“武侠”")), qPrintable(box.text));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), before);
    QCOMPARE(Pending().size(), before);
    // The rent total still shows kHongloumeng's 0.40. The details show book B004 with its rent
    // field left blank rather than a stale value.
    QCOMPARE(Label(QStringLiteral("日租金合计"))->text(), QStringLiteral("0.40"));
    QCOMPARE(E(QStringLiteral("图书编号"))->text(), QStringLiteral("B004"));
    QCOMPARE(E(QStringLiteral("日租金"))->text(), QString());
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    // The next scan works as ever.
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Pending().size(), before + 1);
}

void TestRentalDesk::copiesAllOut_data() {
    QTest::addColumn<bool>("lendAnyway");
    QTest::newRow("answered No") << false;
    QTest::newRow("answered Yes") << true;
}

// B001 has one copy. The second scan of it asks before lending.
void TestRentalDesk::copiesAllOut() {
    // The one copy is scanned twice: the second scan asks first.
    QFETCH(bool, lendAnyway);
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(m_dialogs->requests.isEmpty());
    // The answer is queued before the scan, because the question comes up during the scan itself.
    m_dialogs->queueButton(lendAnyway ? QMessageBox::Yes : QMessageBox::No);
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& question = m_dialogs->requests.first();
    QCOMPARE(question.text, QStringLiteral("该书已全部借出，仍要借出吗？"));
    // Yes/No with No as the default, so an unthinking Enter would refuse the loan.
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(question.defaultButton, QMessageBox::No);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), lendAnyway ? 2 : 1);
    // Two pending copies total 2 × 31.95 = 63.90.
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), lendAnyway ? QStringLiteral("63.90") : QStringLiteral("31.95"));
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    QVERIFY(ConfirmBorrow());
    // After the posting, the counters show the second copy lent when the answer was Yes.
    QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), lendAnyway ? QStringLiteral("2/2") : QStringLiteral("1/1"));
}

void TestRentalDesk::scannerEnterDoesNotAnswer_data() {
    QTest::addColumn<bool>("lendAnyway");
    QTest::newRow("operator answers Yes") << true;
    QTest::newRow("operator answers No") << false;
}

void TestRentalDesk::scannerEnterDoesNotAnswer() {
    // The question "该书已全部借出，仍要借出吗？" comes at the 13th character of a
    // scan; the scanner's Enter is already on its way. It must not answer
    // the question: the operator does, in a real message box.
    QFETCH(bool, lendAnyway);
    QVERIFY(Member(QStringLiteral("1")));
    // After this scan the one copy is on the list, so the next scan of it raises the all-out
    // question.
    QVERIFY(ScanCode(kHongloumeng)); // the one copy
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
    // The recorder is dropped so that a real message box opens, which the timer below must answer
    // as an operator would.
    m_dialogs.reset();

    // The scanner: once the last character is sent, its Enter follows into
    // whatever has the focus then. The operator: answers the question box
    // once it shows, after the scanner is done.
    bool lastSent = false;
    bool enterSent = false;
    QString asked;
    // A 1 ms timer plays both roles. First the scanner's Enter, once the last character is sent.
    // Then the operator's click, only after that Enter and only once.
    QTimer scannerAndOperator;
    scannerAndOperator.setInterval(1);
    connect(&scannerAndOperator, &QTimer::timeout, this, [&] {
        // The Enter goes to whatever holds the keyboard at that moment: the question box if it is
        // already open, otherwise the desk's focused widget.
        if (lastSent && !enterSent) {
            enterSent = true;
            // Keys go to the window that has the keyboard: a modal box
            // over the desk, once one is open, else the desk's focus.
            QWidget* modal = QApplication::activeModalWidget();
            QWidget* target = modal && modal != m_desk.get() ? (modal->focusWidget() ? modal->focusWidget() : modal)
                                                             : QApplication::focusWidget();
            if (target)
                QTest::keyClick(target, Qt::Key_Return);
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The operator answers only a QMessageBox, only after the scanner's Enter has been sent,
        // and records the text it was asked.
        if (enterSent && box && asked.isEmpty()) {
            asked = box->text();
            QTest::mouseClick(box->button(lendAnyway ? QMessageBox::Yes : QMessageBox::No), Qt::LeftButton);
        }
    });
    scannerAndOperator.start();
    // Twelve characters, then lastSent is set, then the thirteenth. That last character raises the
    // question just as the Enter becomes due.
    QVERIFY(TypeIntoFocus(m_desk.get(), kHongloumeng.left(12), Qt::Key_unknown));
    lastSent = true;
    QVERIFY(TypeIntoFocus(m_desk.get(), kHongloumeng.right(1), Qt::Key_unknown));
    QTRY_VERIFY_WITH_TIMEOUT(enterSent, 5000);
    // Waits until the operator has answered, or until no modal window remains, which would mean
    // the Enter closed the box first.
    QTRY_VERIFY_WITH_TIMEOUT(!asked.isEmpty() || !QApplication::activeModalWidget(), 5000);
    scannerAndOperator.stop();

    // The question text was still there to be read when the operator came. The scanner's Enter did
    // not answer it.
    QCOMPARE(asked, QStringLiteral("该书已全部借出，仍要借出吗？"));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), lendAnyway ? 2 : 1);
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    QVERIFY(E(QStringLiteral("条形码"))->isEnabled());
    // The next scan goes on as usual.
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    QVERIFY(Activate(m_desk.get()));
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), lendAnyway ? 3 : 2);
}

// The bounds are inclusive: zero and exactly one million are lent. Negative, above one million,
// infinite and missing prices are not.
void TestRentalDesk::priceNotLendable_data() {
    QTest::addColumn<QVariant>("price");
    QTest::addColumn<bool>("lent");
    QTest::newRow("negative") << QVariant(-5.0) << false;
    QTest::newRow("above a million") << QVariant(1000000.5) << false;
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity()) << false;
    QTest::newRow("missing") << QVariant() << false;
    QTest::newRow("zero") << QVariant(0.0) << true;
    QTest::newRow("a million") << QVariant(1000000.0) << true;
}

void TestRentalDesk::priceNotLendable() {
    // A price an older database may hold: the desk does not lend the book
    // at a deposit made from it, and names the book.
    QFETCH(QVariant, price);
    QFETCH(bool, lent);
    // Only the infinite price is skipped on a server. A missing price is an invalid QVariant and
    // still runs there.
    if (m_fixture->db.onServer() && price.isValid() && !std::isfinite(price.toDouble()))
        QSKIP("a server's price column holds finite numbers only");
    // PlantPrice stores the row's price as given before the book is scanned.
    QVERIFY(m_fixture->PlantPrice(QStringLiteral("B001"), price));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), lent ? 1 : 0);
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());
    if (lent) {
        QVERIFY(m_dialogs->requests.isEmpty());
        return;
    }
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    // The warning names the book by title, barcode and book code so the operator can find it.
    QVERIFY2(box.text.contains(QStringLiteral("《红楼梦》（条形码%1，图书编号B001）的定价").arg(kHongloumeng)) &&
                 box.text.contains(QStringLiteral("不能借出")),
             qPrintable(box.text));
    QCOMPARE(box.title, QStringLiteral("提示"));
    QCOMPARE(box.icon, QMessageBox::Warning);
    // Nothing can be posted for it.
    Click(QStringLiteral("完成"));
    // value(1): the second message, after the price warning, is the empty-list one. The refused
    // book never reached the list.
    QCOMPARE(m_dialogs->messages().value(1), QStringLiteral("你还没有选择租借的图书！"));
    QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("0/0"));
}

void TestRentalDesk::deleteRow() {
    QVERIFY(Member(QStringLiteral("1")));
    // kHongloumeng 31.95, kSanguo 22.50 and kCidian 30.00 are pending.
    for (const QString& code : {kHongloumeng, kSanguo, kCidian})
        QVERIFY(ScanCode(code));
    QTreeView* list = List(QStringLiteral("借书列表框"));

    // With no row selected, 删除 only prompts for a selection and removes nothing.
    Click(QStringLiteral("删除"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("请选择要删除的图书记录！"));
    QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("提示："));
    QCOMPARE(m_dialogs->requests[0].icon, QMessageBox::NoIcon);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 3);

    // Cancel keeps the row.
    m_dialogs->clear();
    ClickRow(list, 0);
    // Cancel on the Ok/Cancel question keeps all three rows, and the focus returns to the barcode
    // field for the next scan.
    m_dialogs->queueButton(QMessageBox::Cancel);
    Click(QStringLiteral("删除"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("确认要删除该条业务数据?"));
    QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("询问"));
    QCOMPARE(m_dialogs->requests[0].icon, QMessageBox::Question);
    QCOMPARE(m_dialogs->requests[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 3);
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());

    // Deleting the first and then the last row keeps the list, the pending
    // items and the totals in step.
    ClickRow(list, 0);
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("删除"));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 2);
    QCOMPARE(Pending().size(), 2);
    QCOMPARE(Pending()[0].barcode, kSanguo);
    QCOMPARE(Row(QStringLiteral("借书列表框"), 0).value(2), kSanguo);
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("52.50"));
    // Deleting the last row (30.00) leaves kSanguo alone: 22.50 deposit and 0.40 rent.
    ClickRow(list, 1);
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("删除"));
    QCOMPARE(Pending().size(), 1);
    QCOMPARE(Pending()[0].barcode, kSanguo);
    QCOMPARE(Row(QStringLiteral("借书列表框"), 0).value(2), kSanguo);
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("22.50"));
    QCOMPARE(Label(QStringLiteral("日租金合计"))->text(), QStringLiteral("0.40"));
    QVERIFY(E(QStringLiteral("条形码"))->hasFocus());
    // The scanner goes on into the barcode field.
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(Pending().size(), 2);
}

void TestRentalDesk::abandonAndModes() {
    // Switching to return mode shows the return panel and list.
    ClickMode(QStringLiteral("还书"));
    QVERIFY(Group(QStringLiteral("还书分组框"))->isVisible());
    QVERIFY(!Group(QStringLiteral("借书分组框"))->isVisible());
    QVERIFY(List(QStringLiteral("还书列表框"))->isVisible());
    QVERIFY(!List(QStringLiteral("借书列表框"))->isVisible());
    QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());
    ClickMode(QStringLiteral("借书"));
    QVERIFY(List(QStringLiteral("借书列表框"))->isVisible());

    // A number that finds nobody still fixes the mode; 放弃 frees it.
    QVERIFY(Member(QStringLiteral("99")));
    QVERIFY(!Mode(QStringLiteral("还书"))->isEnabled());
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("放弃"));
    QVERIFY(Mode(QStringLiteral("还书"))->isEnabled());
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), QString());

    // Cancel keeps the transaction.
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    // Cancel on the abandon question keeps the transaction, with its pending row.
    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Cancel);
    Click(QStringLiteral("放弃"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("确认要完全放弃本次交易,进入新交易待命？"));
    QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("询问"));
    QCOMPARE(m_dialogs->requests[0].buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);

    // OK starts a new transaction.
    m_dialogs->queueButton(QMessageBox::Ok);
    // Ok clears everything back to a new transaction: the lists, totals and details are emptied,
    // and the focus returns to the member number.
    Click(QStringLiteral("放弃"));
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
    QVERIFY(Pending().isEmpty());
    QCOMPARE(E(QStringLiteral("会员姓名"))->text(), QString());
    QCOMPARE(E(QStringLiteral("书籍名称"))->text(), QString());
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("0.00"));
    QVERIFY(E(QStringLiteral("会员编号"))->hasFocus());
    QVERIFY(!E(QStringLiteral("条形码"))->isEnabled());
}

void TestRentalDesk::checkoutBorrow() {
    // The loan is dated 9:03 on 2013-2-5; borrowDateStored checks what of that time is stored.
    SetNow(At(2013, 2, 5, 9, 3));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng)); // 31.95
    QVERIFY(ScanCode(kSanguo));      // 22.5

    QString recharge, available, title;
    bool collectedHidden = false;
    // The callback reads the labels before clicking, because after 最后完成 the window is gone.
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&](QDialog* window) {
        recharge = Find<QLabel>(window, QStringLiteral("还需充值"))->text();
        available = Find<QLabel>(window, QStringLiteral("可用余额"))->text();
        collectedHidden = Find<QLineEdit>(window, QStringLiteral("实际收取"))->isHidden() &&
                          Find<QLabel>(window, QStringLiteral("标签5"))->isHidden();
        title = window->windowTitle();
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
    });
    Click(QStringLiteral("完成"));
    QVERIFY(confirm.opened());
    QCOMPARE(title, QStringLiteral("最后确认"));
    // Nothing to recharge: 100 covers 31.95 + 22.50 = 54.45, leaving 45.55 available. The field
    // for the amount collected and its label are hidden.
    QCOMPARE(recharge, QStringLiteral("0.00"));
    QCOMPARE(available, QStringLiteral("45.55"));
    QVERIFY(collectedHidden);
    QVERIFY(m_dialogs->requests.isEmpty());

    QCOMPARE(vx::NumberText(m_fixture->Balance(kZhang)), QStringLiteral("45.55"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kZhang}), 2);
    // Both rentals are stored open, with a total rent of 0.
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=? and 是否归还='否' "
                                             "and 合计租金=0"),
                              {kZhang}),
             2);
    // The stored deposit is 31.95. The stored rent reads back as text "0.4", not the list's
    // "0.40".
    QCOMPARE(m_fixture->Text(QStringLiteral("select * from 租借表 where 条形码=?"), {kHongloumeng},
                             QStringLiteral("本书押金")),
             QStringLiteral("31.95"));
    QCOMPARE(m_fixture->Text(QStringLiteral("select * from 租借表 where 条形码=?"), {kHongloumeng},
                             QStringLiteral("日租金")),
             QStringLiteral("0.4"));
    QCOMPARE(
        m_fixture->Text(QStringLiteral("select * from 租借表 where 条形码=?"), {kSanguo}, QStringLiteral("会员姓名")),
        QStringLiteral("张三"));
    QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("1/1"));
    QCOMPARE(m_fixture->Counters(QStringLiteral("B002")), QStringLiteral("1/1"));
    // The desk is ready for the next member.
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), QString());
    QVERIFY(E(QStringLiteral("会员编号"))->isEnabled());
    QVERIFY(Mode(QStringLiteral("还书"))->isEnabled());
}

void TestRentalDesk::checkoutRecharge() {
    QVERIFY(Member(QStringLiteral("2"))); // balance 10
    QVERIFY(ScanCode(kHongloumeng));      // 31.95

    QString recharge, available;
    QList<bool> openAfter;
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&](QDialog* window) {
        recharge = Find<QLabel>(window, QStringLiteral("还需充值"))->text();
        available = Find<QLabel>(window, QStringLiteral("可用余额"))->text();
        auto* collected = Find<QLineEdit>(window, QStringLiteral("实际收取"));
        auto* accept = Find<QPushButton>(window, QStringLiteral("最后完成"));
        // An empty field and 20 (below the 21.95 needed) each leave the window open. 50 closes it.
        QTest::mouseClick(accept, Qt::LeftButton);
        openAfter << window->isVisible();
        QTest::keyClicks(collected, QStringLiteral("20"));
        QTest::mouseClick(accept, Qt::LeftButton);
        openAfter << window->isVisible();
        collected->clear();
        QTest::keyClicks(collected, QStringLiteral("50"));
        QTest::mouseClick(accept, Qt::LeftButton);
        openAfter << window->isVisible();
    });
    Click(QStringLiteral("完成"));
    QVERIFY(confirm.opened());
    QCOMPARE(recharge, QStringLiteral("21.95"));
    // 0.00 available: all of the 10 goes to the 31.95 deposit, and 31.95 − 10 = 21.95 remains to
    // collect.
    QCOMPARE(available, QStringLiteral("0.00"));
    QCOMPARE(openAfter, (QList<bool>{true, true, false}));
    QVERIFY(m_dialogs->requests.isEmpty());
    // 50 credited (60), then 31.95 taken.
    QCOMPARE(vx::NumberText(m_fixture->Balance(kLi)), QStringLiteral("28.05"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 1);
}

void TestRentalDesk::checkoutEmpty() {
    // 完成 with nothing pending, in both modes.
    Click(QStringLiteral("完成"));
    ClickMode(QStringLiteral("还书"));
    Click(QStringLiteral("完成"));
    QCOMPARE(m_dialogs->requests.size(), 2);
    for (const vx::DialogRequest& box : std::as_const(m_dialogs->requests)) {
        QCOMPARE(box.text, QStringLiteral("你还没有选择租借的图书！"));
        QCOMPARE(box.title, QStringLiteral("错误"));
        QCOMPARE(box.icon, QMessageBox::Critical);
    }
}

void TestRentalDesk::checkoutRefused_data() {
    QTest::addColumn<bool>("byButton");
    QTest::newRow("最后放弃") << true;
    QTest::newRow("window closed") << false;
}

void TestRentalDesk::checkoutRefused() {
    // Refusing, or closing the confirmation, writes nothing and keeps the
    // list; a second refusal likewise.
    QFETCH(bool, byButton);
    QVERIFY(Member(QStringLiteral("2")));
    QVERIFY(ScanCode(kHongloumeng));
    // Two rounds show that a refused or closed confirmation leaves the desk ready to confirm
    // again. The 50 typed each time is never credited.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [byButton](QDialog* window) {
            QTest::keyClicks(Find<QLineEdit>(window, QStringLiteral("实际收取")), QStringLiteral("50"));
            if (byButton)
                QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后放弃")), Qt::LeftButton);
            else
                window->close();
        });
        Click(QStringLiteral("完成"));
        QVERIFY2(confirm.opened(), qPrintable(QStringLiteral("attempt %1").arg(attempt)));
        QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
        QCOMPARE(E(QStringLiteral("会员编号"))->text(), kLi);
        QCOMPARE(m_fixture->Balance(kLi), 10.0);
        QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 0);
    }
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestRentalDesk::borrowDateStored() {
    SetNow(At(2013, 2, 5, 9, 3));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(ConfirmBorrow());

    // Reads the stored borrow date back through a recordset on the fixture's own connection.
    DbRecordset rs;
    rs.Bind(&m_fixture->connection);
    QVERIFY(rs.OpenSql(QStringLiteral("select 借书日期 from 租借表")));
    QCOMPARE(rs.RecordCount(), 1);
    QDateTime stored;
    QVERIFY(rs.ReadDate(QStringLiteral("借书日期"), stored));
    // The stored date is the day only: 9:03 becomes midnight of 2013-2-5, where the rent counts
    // from, and ReadText formats it without a time.
    QCOMPARE(stored, At(2013, 2, 5));
    QString shown;
    QVERIFY(rs.ReadText(QStringLiteral("借书日期"), shown));
    QCOMPARE(shown, QStringLiteral("2013年2月5日"));
}

// Returned at 23:59 the same day, after 2 days 6 hours, and after a year. The deposit is what the
// loan will take.
void TestRentalDesk::returnRent_data() {
    QTest::addColumn<QDateTime>("returned");
    QTest::addColumn<double>("deposit");
    QTest::addColumn<QString>("rent");

    // Same day: the 0.50 rent of one day is charged.
    QTest::newRow("same day") << At(2013, 2, 5, 23, 59) << 30.0 << QStringLiteral("0.50");
    // Counted from midnight on 2/5 to 6:00 on 2/7, 2.25 days × 0.50 = 1.125, shown as 1.13.
    QTest::newRow("2 days 6 hours") << At(2013, 2, 7, 6) << 30.0 << QStringLiteral("1.13");
    // 365 days × 0.50 = 182.50 is capped at the deposit, 31.95.
    QTest::newRow("long loan") << At(2014, 2, 5) << 31.95 << QStringLiteral("31.95");
}

void TestRentalDesk::returnRent() {
    QFETCH(QDateTime, returned);
    QFETCH(double, deposit);
    QFETCH(QString, rent);

    // Lent through the desk on 2013-2-5 at 9:03; the rent counts from midnight.
    m_fixture->connection.Execute(QStringLiteral("update 图书表 set 定价=? where 条形码=?"),
                                  {deposit / 0.9, kHongloumeng});
    SetNow(At(2013, 2, 5, 9, 3));
    // Type rent 0.625 × Zhang's rate 0.8 = 0.50 a day.
    m_fixture->connection.Execute(QStringLiteral("update 图书类型表 set 图书类型租金=? where 图书类型名称=?"),
                                  {0.625, QStringLiteral("小说")});
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(Row(QStringLiteral("借书列表框"), 0).value(7), QStringLiteral("0.50"));
    QVERIFY(ConfirmBorrow());
    // The balance after the loan's deposit is taken is what the return's refund is added to.
    const double balanceBefore = m_fixture->Balance(kZhang);

    SetNow(returned);
    ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(E(QStringLiteral("借书日期_还书"))->text(), QStringLiteral("2013年2月5日"));
    QCOMPARE(E(QStringLiteral("还书日期_还书"))->text(), vx::DateTimeText(returned));
    QCOMPARE(E(QStringLiteral("合计租金_还书"))->text(), rent);
    QCOMPARE(E(QStringLiteral("本书押金_还书"))->text(), vx::MoneyText(deposit));
    QCOMPARE(Row(QStringLiteral("还书列表框"), 0),
             (QStringList{kHongloumeng, QStringLiteral("B001"), QStringLiteral("红楼梦"),
                          QStringLiteral("2013年2月5日"), QStringLiteral("0.50"), vx::MoneyText(deposit), rent}));
    QCOMPARE(Label(QStringLiteral("日租金合计"))->text(), QStringLiteral("0.50"));
    QCOMPARE(Label(QStringLiteral("租金合计"))->text(), rent);

    Click(QStringLiteral("完成"));
    // The expected balance is the one before, plus the rounded deposit, minus the rent. The
    // message shows the same refund.
    const double expected = balanceBefore + vx::Round2(deposit) - vx::ReadNumber(rent);
    QCOMPARE(vx::NumberText(m_fixture->Balance(kZhang)), vx::NumberText(expected));
    QCOMPARE(m_dialogs->messages(),
             QStringList{
                 QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： %1\n  租金合计 ： %2元\n  实际退还 ： %3元")
                     .arg(vx::MoneyText(expected), rent, vx::MoneyText(vx::Round2(deposit) - vx::ReadNumber(rent)))});
}

void TestRentalDesk::returnTwoBooks() {
    // Deposits 30 and 20; 3 days at 0.5 and 100 days at 1 (capped at 20).
    const qint64 first = m_fixture->AddRental(kLi, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
    const qint64 second = m_fixture->AddRental(kLi, kSanguo, QStringLiteral("B002"), 20, 1, QDate(2012, 10, 28));
    QVERIFY(first > 0 && second > first);
    SetNow(At(2013, 2, 8));

    ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("2")));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Row(QStringLiteral("还书列表框"), 0).value(6), QStringLiteral("1.50"));
    QCOMPARE(Row(QStringLiteral("还书列表框"), 1).value(6), QStringLiteral("20.00"));
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("50.00"));
    // The daily rents total 0.5 + 1 = 1.50, the rents 1.50 + 20 = 21.50, and the refund 50 − 21.50
    // = 28.50.
    QCOMPARE(Label(QStringLiteral("日租金合计"))->text(), QStringLiteral("1.50"));
    QCOMPARE(Label(QStringLiteral("租金合计"))->text(), QStringLiteral("21.50"));
    QCOMPARE(Label(QStringLiteral("退还合计"))->text(), QStringLiteral("28.50"));
    QCOMPARE(Pending()[0].rentalId, first);
    QCOMPARE(Pending()[1].rentalId, second);

    Click(QStringLiteral("完成"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(
        m_dialogs->requests[0].text,
        QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： 38.50\n  租金合计 ： 21.50元\n  实际退还 ： 28.50元"));
    QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("完成"));
    QCOMPARE(m_dialogs->requests[0].icon, QMessageBox::Information);
    // 10 + 28.50 = 38.50.
    QCOMPARE(m_fixture->Balance(kLi), 38.5);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='是'")), 2);
    QCOMPARE(m_fixture->Real(QStringLiteral("select 合计租金 from 租借表 where 自动编号=?"), {first},
                             QStringLiteral("合计租金")),
             1.5);
    QCOMPARE(m_fixture->Real(QStringLiteral("select 合计租金 from 租借表 where 自动编号=?"), {second},
                             QStringLiteral("合计租金")),
             20.0);
    QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("0/0"));
    QCOMPARE(m_fixture->Counters(QStringLiteral("B002")), QStringLiteral("0/0"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kLi}), 0);
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 0);
    // After a return the desk stays in return mode, unlike the reset that frees the mode after a
    // loan.
    QVERIFY(Mode(QStringLiteral("还书"))->isChecked());
}

void TestRentalDesk::returnRepeatsAndDuplicates() {
    const qint64 single =
        m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
    const qint64 upper = m_fixture->AddRental(kZhang, kXiyou, QStringLiteral("B003a"), 18, 1, QDate(2013, 2, 1));
    const qint64 lower = m_fixture->AddRental(kZhang, kXiyou, QStringLiteral("B003b"), 27, 1, QDate(2013, 2, 3));
    // kSanguo is lent to kLi. Zhang's scan of it finds no open rental and says nothing.
    m_fixture->AddRental(kLi, kSanguo, QStringLiteral("B002"), 22.5, 0.5, QDate(2013, 2, 5));
    SetNow(At(2013, 2, 6, 12));

    ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("1")));
    // A book lent to another member is not found, and nothing is said.
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 0);
    QVERIFY(m_dialogs->requests.isEmpty());

    // The same rental twice: the second scan is refused. (The code left
    // from the scan before is replaced by the next scan.)
    QVERIFY(ScanCode(kHongloumeng));
    // The second scan of the same rental is refused with an information box, and the field is
    // emptied.
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 1);
    QCOMPARE(Pending()[0].rentalId, single);
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("该图书已在下面的列表中！"));
    QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("提示"));
    QCOMPARE(m_dialogs->requests[0].icon, QMessageBox::Information);
    QCOMPARE(E(QStringLiteral("条形码"))->text(), QString());

    // Two open rentals with one barcode: the panel lists both.
    QGroupBox* panel = Group(QStringLiteral("重复还书框"));
    QTreeView* list = List(QStringLiteral("重复还书列表"));
    QVERIFY(ScanCode(kXiyou));
    QVERIFY(panel->isVisible());
    QCOMPARE(list->model()->rowCount(), 2);
    // Row 0: 5.5 days from 2/1 to 2/6 12:00 at 1.00 = 5.50. The last column is the rental's id.
    QCOMPARE(
        Row(QStringLiteral("重复还书列表"), 0),
        (QStringList{kXiyou, QStringLiteral("B003a"), QStringLiteral("西游记上"), QStringLiteral("2013年2月1日"),
                     QStringLiteral("18.00"), QStringLiteral("1.00"), QStringLiteral("5.50"), vx::NumberText(upper)}));
    QCOMPARE(E(QStringLiteral("图书编号_还书"))->text(), QStringLiteral("B003a"));
    // The highlighted choice's rental id is kept in the desk state, as text.
    QCOMPARE(rentaldesk::Desk().selectedRentalId, vx::NumberText(upper));

    Click(QStringLiteral("重复还书_放弃"));
    QVERIFY(!panel->isVisible());
    QCOMPARE(E(QStringLiteral("图书编号_还书"))->text(), QString());
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 1);

    QVERIFY(ScanCode(kXiyou));
    // Row 1: 3.5 days from 2/3 = 3.50.
    ClickRow(list, 1);
    QCOMPARE(E(QStringLiteral("合计租金_还书"))->text(), QStringLiteral("3.50"));
    Click(QStringLiteral("重复还书_是的"));
    QVERIFY(!panel->isVisible());
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 2);
    QCOMPARE(Pending()[1].rentalId, lower);
    QCOMPARE(rentaldesk::Desk().currentRentalId, vx::NumberText(lower));
    QCOMPARE(Row(QStringLiteral("还书列表框"), 1).value(1), QStringLiteral("B003b"));

    // Choosing the same rental again is refused.
    QVERIFY(ScanCode(kXiyou));
    ClickRow(list, 1);
    Click(QStringLiteral("重复还书_是的"));
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 2);
    QCOMPARE(m_dialogs->messages().size(), 2);
}

// Each row refuses one statement, through a condition on the old or new row, after or within the
// posting. It also gives the desk's message for that kind of posting.
void TestRentalDesk::postingFailureRollsBack_data() {
    QTest::addColumn<bool>("returning");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<bool>("wholeTransaction");
    QTest::addColumn<QString>("message");
    const QString insert = QStringLiteral("insert");
    const QString update = QStringLiteral("update");
    const QString books = QStringLiteral("图书表");
    const QString rentals = QStringLiteral("租借表");
    // kSanguo's barcode is the second book, so its update fails after the first book's statements
    // have run.
    const QString secondBook = QStringLiteral("old.条形码='9787000000002'");
    const QString borrowMessage = QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!");
    const QString returnMessage = QStringLiteral("系统出错,业务失败,请重新尝试!");
    // The last statement group fails, after the others have run.
    QTest::newRow("borrow") << false << books << update << secondBook << false << borrowMessage;
    QTest::newRow("return") << true << books << update << secondBook << false << returnMessage;
    QTest::newRow("return, first statement")
        << true << rentals << update << QStringLiteral("old.条形码='9787000000001'") << false << returnMessage;
    // The engine ends the transaction itself (on a server, at the commit):
    // the statements after it must not run, each committing on its own.
    QTest::newRow("borrow, engine rolls back")
        << false << rentals << insert << QStringLiteral("new.条形码='9787000000002'") << true << borrowMessage;
    QTest::newRow("borrow, engine rolls back at the end")
        << false << books << update << secondBook << true << borrowMessage;
    QTest::newRow("return, engine rolls back")
        << true << rentals << update << QStringLiteral("old.条形码='9787000000002'") << true << returnMessage;
}

void TestRentalDesk::postingFailureRollsBack() {
    QFETCH(bool, returning);
    QFETCH(QString, table);
    QFETCH(QString, operation);
    QFETCH(QString, condition);
    QFETCH(bool, wholeTransaction);
    QFETCH(QString, message);

    if (returning) {
        m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
        m_fixture->AddRental(kZhang, kSanguo, QStringLiteral("B002"), 20, 0.5, QDate(2013, 2, 5));
    }
    // The refusal is installed before the snapshot is taken, so only the posting can change what
    // is stored.
    QVERIFY(vxtest::RefuseStatement(m_fixture->connection, table, operation, condition,
                                    wholeTransaction ? vxtest::Refusal::Transaction : vxtest::Refusal::Statement));
    const QString before = m_fixture->Snapshot();
    QVERIFY(!before.isEmpty());

    // On 2013-2-9 the returns owe rent, so a partly run return would change the stored money.
    SetNow(At(2013, 2, 9));
    if (returning)
        ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Pending().size(), 2);
    if (returning)
        Click(QStringLiteral("完成"));
    else
        QVERIFY(ConfirmBorrow());

    // An equal snapshot means every statement of the posting was undone, whichever one failed.
    QCOMPARE(m_fixture->Snapshot(), before);
    // The engine's text for the failing statement, then the desk's message once.
    QCOMPARE(m_dialogs->requests.size(), 2);
    QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("fixture failure"));
    QCOMPARE(m_dialogs->requests[0].icon, QMessageBox::NoIcon);
    QCOMPARE(m_dialogs->requests[1].text, message);
    QCOMPARE(m_dialogs->requests[1].title, QStringLiteral("错误"));
    QCOMPARE(m_dialogs->requests[1].icon, QMessageBox::Critical);
    // The desk is reset and its connection works on.
    QVERIFY(Pending().isEmpty());
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), QString());
    // No transaction is left open on the desk's connection, so the next posting does not join a
    // dead one.
    QVERIFY(!m_desk->session().Connection().InTransaction());
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kCidian));
    // The desk works on: in borrow mode kCidian is added. In return mode Zhang has no open rental
    // of it, so nothing is.
    QCOMPARE(Pending().size(), returning ? 0 : 1);
}

void TestRentalDesk::rechargeStaysWhenBorrowFails_data() {
    QTest::addColumn<bool>("wholeTransaction");
    QTest::newRow("statement aborted") << false;
    QTest::newRow("engine rolls back") << true;
}

void TestRentalDesk::rechargeStaysWhenBorrowFails() {
    QFETCH(bool, wholeTransaction);
    // An empty condition refuses every insert into 租借表, so the loan fails after the recharge.
    QVERIFY(vxtest::RefuseStatement(m_fixture->connection, QStringLiteral("租借表"), QStringLiteral("insert"), {},
                                    wholeTransaction ? vxtest::Refusal::Transaction : vxtest::Refusal::Statement));
    QVERIFY(Member(QStringLiteral("2"))); // balance 10
    QVERIFY(ScanCode(kHongloumeng));
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* window) {
        QTest::keyClicks(Find<QLineEdit>(window, QStringLiteral("实际收取")), QStringLiteral("50"));
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
    });
    Click(QStringLiteral("完成"));
    QVERIFY(confirm.opened());
    QCOMPARE(m_dialogs->messages(), (QStringList{QStringLiteral("fixture failure"),
                                                 QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!")}));
    // 10 + 50 = 60 stays credited: the recharge is stored on its own, while the loan, the lent
    // count and the book's counters are undone.
    QCOMPARE(m_fixture->Balance(kLi), 60.0);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 0);
    QCOMPARE(m_fixture->Count(QStringLiteral("select 借书本数 as n from 会员表 where 会员编号=?"), {kLi}), 0);
    QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("0/0"));
}

void TestRentalDesk::rechargeFails() {
    // Refusing updates to 会员表 makes the recharge itself fail.
    QVERIFY(vxtest::RefuseStatement(m_fixture->connection, QStringLiteral("会员表"), QStringLiteral("update")));
    QVERIFY(Member(QStringLiteral("2"))); // balance 10
    QVERIFY(ScanCode(kHongloumeng));
    bool closed = false;
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&closed](QDialog* window) {
        QTest::keyClicks(Find<QLineEdit>(window, QStringLiteral("实际收取")), QStringLiteral("50"));
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
        // The confirmation closes even though the recharge failed.
        closed = !window->isVisible();
    });
    Click(QStringLiteral("完成"));
    QVERIFY(confirm.opened());
    QVERIFY(closed);
    // The engine's text first, then the desk's own message.
    QCOMPARE(m_dialogs->requests.size(), 2);
    QCOMPARE(m_dialogs->requests[1].text, QStringLiteral("充值失败,交易终止,请重新尝试!"));
    QCOMPARE(m_dialogs->requests[1].title, QStringLiteral("错误"));
    QCOMPARE(m_dialogs->requests[1].icon, QMessageBox::Critical);
    // Nothing is credited or lent. The list and the member stay, so the operator can try again.
    QCOMPARE(m_fixture->Balance(kLi), 10.0);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 0);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), kLi);
}

void TestRentalDesk::rechargeFindsNoMember() {
    // Another workstation renumbers the member while the desk confirms: the
    // recharge credits nobody, the operator is told, nothing is posted.
    QVERIFY(Member(QStringLiteral("2"))); // balance 10
    QVERIFY(ScanCode(kHongloumeng));
    // The fixture's connection plays the other workstation, renumbering kLi after the member was
    // loaded. The snapshot is taken after it.
    QCOMPARE(m_fixture->connection.Execute(
                 QStringLiteral("update 会员表 set 会员编号='7777777777777' where 会员编号=?"), {kLi}),
             qint64(1));
    const QString before = m_fixture->Snapshot();
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* window) {
        QTest::keyClicks(Find<QLineEdit>(window, QStringLiteral("实际收取")), QStringLiteral("50"));
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
    });
    Click(QStringLiteral("完成"));
    QVERIFY(confirm.opened());
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    // The message names the old number and the 50.00 not credited.
    QVERIFY2(box.text.contains(kLi) && box.text.contains(QStringLiteral("50.00元没有入帐")), qPrintable(box.text));
    QCOMPARE(box.title, QStringLiteral("错误"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(m_fixture->Snapshot(), before);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 1);
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), kLi);
}

void TestRentalDesk::queryFailures_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<bool>("returning");
    QTest::addColumn<QString>("message");
    QTest::newRow("member") << QStringLiteral("会员表") << false << QStringLiteral("连接会员错误");
    QTest::newRow("member type") << QStringLiteral("会员类型表") << false << QStringLiteral("连接会员类型错误");
    QTest::newRow("book") << QStringLiteral("图书表") << false << QStringLiteral("连接错误");
    QTest::newRow("book type") << QStringLiteral("图书类型表") << false << QStringLiteral("连接图书类型错误");
    QTest::newRow("rental") << QStringLiteral("租借表") << true << QStringLiteral("连接租借表错误");
}

void TestRentalDesk::queryFailures() {
    QFETCH(QString, table);
    QFETCH(bool, returning);
    QFETCH(QString, message);

    // A rental exists, so the return-mode row reaches the rental query.
    m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
    // The rate before anything is loaded. A failed member query must leave it untouched.
    const double rate = rentaldesk::Desk().memberRate;
    const bool memberQuery = table.startsWith(QStringLiteral("会员"));
    const QString drop = QStringLiteral("drop table ") + table;
    // Member tables are dropped before the lookup. The others are dropped after the member loads
    // and before the scan, so each query fails at its own step.
    if (memberQuery)
        QVERIFY(m_fixture->connection.Execute(drop) >= 0);
    if (returning)
        ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("1")));
    if (!memberQuery) {
        QVERIFY(m_fixture->connection.Execute(drop) >= 0);
        QVERIFY(ScanCode(kHongloumeng));
    }

    // The engine's text first, then the desk's own message.
    QCOMPARE(m_dialogs->requests.size(), 2);
    QCOMPARE(m_dialogs->requests[1].text, message);
    QCOMPARE(m_dialogs->requests[1].title, QStringLiteral("错误"));
    QCOMPARE(m_dialogs->requests[1].icon, QMessageBox::Critical);
    // A member whose rate cannot be read is not loaded; nothing is added
    // whose rent cannot be reckoned.
    QCOMPARE(m_desk->session().MemberLoaded(), !memberQuery);
    QVERIFY(Pending().isEmpty());
    // A failed member query keeps the earlier rate. When the member loaded, the rate is Zhang's
    // 0.8.
    QCOMPARE(rentaldesk::Desk().memberRate, memberQuery ? rate : 0.8);
    // The mode stays locked in every case, because the number was complete.
    QVERIFY(!Mode(QStringLiteral("借书"))->isEnabled());
}

void TestRentalDesk::returnedElsewhereMeanwhile() {
    // Two books wait on this desk's return list; another counter takes one
    // of them back meanwhile. The deposit must not be paid back twice:
    // nothing is stored, the message names that book, and the list stays,
    // so the operator deletes that row and returns the other book.
    const qint64 first = m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
    const qint64 second = m_fixture->AddRental(kZhang, kSanguo, QStringLiteral("B002"), 20, 0.5, QDate(2013, 2, 5));
    QVERIFY(first > 0 && second > first);
    SetNow(At(2013, 2, 6));
    ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(ScanCode(kSanguo));
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 2);

    // A second connection plays another counter, returning the first book with its rent 0.5, its
    // refund 29.5 and the book's counter.
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QVERIFY(other.Execute(QStringLiteral("update 租借表 set 是否归还='是',合计租金=0.5 where 自动编号=?"), {first}) ==
            1);
    QVERIFY(other.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+29.5 where 会员编号=?"), {kZhang}) == 1);
    QVERIFY(other.Execute(QStringLiteral("update 图书表 set 是否借出=是否借出-1 where 图书编号='B001'")) == 1);
    // The snapshot after the other counter's writes: the desk's failed posting must leave exactly
    // this.
    const QString closed = m_fixture->Snapshot();

    Click(QStringLiteral("完成"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest& box = m_dialogs->requests.first();
    // The message names only the book returned elsewhere, not kSanguo.
    QVERIFY2(box.text.startsWith(QStringLiteral("系统出错,业务失败,请重新尝试!\n")) &&
                 box.text.contains(QStringLiteral("条形码%1《红楼梦》").arg(kHongloumeng)) &&
                 !box.text.contains(kSanguo),
             qPrintable(box.text));
    QCOMPARE(box.title, QStringLiteral("错误"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QCOMPARE(m_fixture->Snapshot(), closed);
    // 100 + 29.5 = 129.5: the deposit was paid back once.
    QCOMPARE(m_fixture->Balance(kZhang), 129.5);
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 2);
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), kZhang);
    QCOMPARE(Label(QStringLiteral("押金合计"))->text(), QStringLiteral("50.00"));

    // The operator deletes the book named and returns the other.
    m_dialogs->clear();
    // Deleting that row and posting again returns kSanguo: 1 day at 0.5, refund 19.50, and 129.5 +
    // 19.5 = 149.00.
    ClickRow(List(QStringLiteral("还书列表框")), 0);
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("删除"));
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 1);
    Click(QStringLiteral("完成"));
    QCOMPARE(
        m_dialogs->messages().value(1),
        QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： 149.00\n  租金合计 ： 0.50元\n  实际退还 ： 19.50元"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='否'")), 0);
    QCOMPARE(m_fixture->Counters(QStringLiteral("B001")), QStringLiteral("0/0"));
    QCOMPARE(m_fixture->Counters(QStringLiteral("B002")), QStringLiteral("0/0"));
    QCOMPARE(Rows(QStringLiteral("还书列表框")), 0);
}

void TestRentalDesk::memberRenumberedMeanwhile_data() {
    QTest::addColumn<bool>("returning");
    QTest::addColumn<QString>("message");
    QTest::newRow("borrow") << false << QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!");
    QTest::newRow("return") << true << QStringLiteral("系统出错,业务失败,请重新尝试!");
}

void TestRentalDesk::memberRenumberedMeanwhile() {
    // Another workstation changes the member's number while books wait on
    // this desk's list: no loan or return may be stored without its money.
    QFETCH(bool, returning);
    QFETCH(QString, message);
    if (returning)
        m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
    SetNow(At(2013, 2, 6));
    if (returning)
        ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QCOMPARE(Pending().size(), 1);
    // The snapshot covers rentals and books only, since the member table is changed by the
    // renumbering itself.
    const auto snapshot = [this]() -> QString {
        return m_fixture->Joined(QStringLiteral("select 是否归还,合计租金 from 租借表 order by 自动编号")) + u'/' +
               m_fixture->Joined(QStringLiteral("select 是否借出,被借次数 from 图书表 order by 自动编号"), {},
                                 QStringLiteral(","), QStringLiteral(";"));
    };
    const QString before = snapshot();

    // The renumbering comes after the book is pending and before the posting.
    QCOMPARE(m_fixture->connection.Execute(
                 QStringLiteral("update 会员表 set 会员编号='9999999999999' where 会员编号=?"), {kZhang}),
             qint64(1));
    if (returning)
        Click(QStringLiteral("完成"));
    else
        QVERIFY(ConfirmBorrow());
    QCOMPARE(m_dialogs->messages().size(), 1);
    const QString told = m_dialogs->messages().first();
    QVERIFY2(told.startsWith(message + u'\n') &&
                 told.contains(QStringLiteral("会员编号%1的会员资料已在其他工作站修改").arg(kZhang)),
             qPrintable(told));
    QCOMPARE(snapshot(), before);
    // In return mode the one rental stays, still open. In borrow mode no rental is stored.
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), returning ? 1 : 0);
    // The list belonged to a member row that is no longer as it was loaded.
    QCOMPARE(Pending().size(), 0);
    QCOMPARE(E(QStringLiteral("会员编号"))->text(), QString());
}

void TestRentalDesk::balanceSpentMeanwhile() {
    // Balance 100, deposits 54.45 confirmed; another workstation takes 80
    // before the posting runs. Nothing is stored, the operator is told the
    // balance now stored and sees it, and the list waits for a new
    // confirmation, which asks for the difference.
    QVERIFY(Member(QStringLiteral("1")));
    QVERIFY(ScanCode(kHongloumeng));
    QVERIFY(ScanCode(kSanguo));
    // 100 − 80 = 20 is left for 54.45 of deposits.
    QVERIFY(m_fixture->connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额-80 where 会员编号=?"),
                                          {kZhang}) == 1);
    const QString spent = m_fixture->Snapshot();
    QVERIFY(ConfirmBorrow());
    QCOMPARE(m_dialogs->messages().size(), 1);
    const QString told = m_dialogs->messages().first();
    QVERIFY2(told.startsWith(QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!\n")) &&
                 told.contains(QStringLiteral("帐户金额现为20.00元")),
             qPrintable(told));
    // Nothing of the posting is stored. The list stays, and the balance field shows the stored
    // 20.00.
    QCOMPARE(m_fixture->Snapshot(), spent);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 2);
    QCOMPARE(E(QStringLiteral("帐户金额"))->text(), QStringLiteral("20.00"));

    QString recharge;
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&recharge](QDialog* window) {
        recharge = Find<QLabel>(window, QStringLiteral("还需充值"))->text();
        QTest::keyClicks(Find<QLineEdit>(window, QStringLiteral("实际收取")), QStringLiteral("40"));
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后完成")), Qt::LeftButton);
    });
    Click(QStringLiteral("完成"));
    QVERIFY(confirm.opened());
    // 54.45 − 20 = 34.45 to recharge. 40 is collected: 20 + 40 − 54.45 = 5.55.
    QCOMPARE(recharge, QStringLiteral("34.45"));
    QCOMPARE(m_dialogs->messages().size(), 1);
    QCOMPARE(vx::NumberText(vx::Round2(m_fixture->Balance(kZhang))), QStringLiteral("5.55"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 2);
    QCOMPARE(Rows(QStringLiteral("借书列表框")), 0);
}

void TestRentalDesk::secondConnectionAtOnce() {
    // The main program writes to the same file while the desk posts: each
    // side waits for the other, nothing is lost and nothing fails.
    QVERIFY(m_fixture->connection.Execute(QStringLiteral("update 会员表 set 帐户金额=1000 where 会员编号=?"),
                                          {kZhang}) == 1);
    QVERIFY(m_fixture->connection.Execute(QStringLiteral("update 图书表 set 拥有数量=100")) > 0);
    QAtomicInt stop = 0;
    QAtomicInt recharges = 0;
    QAtomicInt failures = 0;
    const QString path = m_fixture->db.path();
    const QString password = m_fixture->db.password();
    // The thread writes through a connection of its own to the same database. It counts recharges
    // that changed one row, and it counts every failure.
    QThread* other = QThread::create([&] {
        DbConnection connection;
        if (!connection.Connect(path, password)) {
            failures.fetchAndAddOrdered(1);
            return;
        }
        vx::ErrorCollector collectErrors;
        while (!stop.loadAcquire()) {
            // A short write transaction, then a recharge on its own.
            if (!connection.BeginTrans()) {
                failures.fetchAndAddOrdered(1);
                continue;
            }
            const bool inserted =
                connection.Execute(
                    QStringLiteral("insert into 图书表(条形码,图书编号,图书名称,类型,定价) values(?,?,?,?,?)"),
                    {QStringLiteral("8000000000000"), QStringLiteral("X"), QStringLiteral("X"), QStringLiteral("小说"),
                     1.0}) == 1;
            // The sleep holds the write transaction a few milliseconds, so the desk's posting
            // meets it and must wait.
            QThread::msleep(3);
            if (!inserted || !connection.CommitTrans()) {
                failures.fetchAndAddOrdered(1);
                connection.RollbackTrans();
            }
            if (connection.Execute(QStringLiteral("update 会员表 set 帐户金额=帐户金额+1 where 会员编号=?"),
                                   {kZhang}) == 1)
                recharges.fetchAndAddOrdered(1);
            else
                failures.fetchAndAddOrdered(1);
            QThread::msleep(10);
        }
    });
    other->start();

    const int rounds = 8;
    bool allConfirmed = true;
    for (int i = 0; i < rounds; ++i) {
        // The && chains stop a round's later steps once one fails. The result is checked only
        // after the thread has stopped.
        allConfirmed = allConfirmed && Member(QStringLiteral("1"));
        allConfirmed = allConfirmed && ScanCode(kHongloumeng); // 31.95
        allConfirmed = allConfirmed && ScanCode(kSanguo);      // 22.5
        allConfirmed = allConfirmed && ConfirmBorrow();
    }
    // The stop flag is set, and the thread is joined before it is deleted and before its counters
    // are read.
    stop.storeRelease(1);
    other->wait();
    delete other;

    QVERIFY(allConfirmed);
    QCOMPARE(failures.loadAcquire(), 0);
    QCOMPARE(m_dialogs->messages(), QStringList());
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表")), 2 * rounds);
    // 1000 plus each counted recharge, minus 8 × (31.95 + 22.5) for the deposits.
    QCOMPARE(vx::NumberText(m_fixture->Balance(kZhang)),
             vx::NumberText(1000 + recharges.loadAcquire() - rounds * (31.95 + 22.5)));
    // kSanguo's 是否借出 rises by one each round, so no posting's count was lost.
    QCOMPARE(m_fixture->Count(QStringLiteral("select 是否借出 as n from 图书表 where 条形码=?"), {kSanguo}), rounds);
}

// With 小票=PDF a posted return leaves its receipt in 小票/, read back as
// text: the member, the book with its days and rent, the ledger rows' keys.
void TestRentalDesk::receiptAfterReturn() {
    // The receipt setting and the library name are written before the posting reads them.
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kSettingKey, QStringLiteral("PDF")));
    QVERIFY(
        vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kLibraryNameKey, QStringLiteral("青柳书屋")));
    const qint64 id = m_fixture->AddRental(kZhao, kHongloumeng, QStringLiteral("B001"), 30, 0.7, QDate(2013, 2, 5));
    QVERIFY(id > 0);
    // From 2/5 to 12:00 on 2/7 is 2.5 days × 0.7 = 1.75, refund 28.25.
    SetNow(At(2013, 2, 7, 12));
    ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("12345")));
    QVERIFY(ScanCode(kHongloumeng));
    Click(QStringLiteral("完成"));
    QCOMPARE(m_dialogs->messages(),
             QStringList{QStringLiteral(
                 "该次还书业务顺利完成!\n  帐户金额 ： 28.25\n  租金合计 ： 1.75元\n  实际退还 ： 28.25元")});
    const std::optional<vx::receipt::Receipt>& receipt = m_desk->session().LastReceipt();
    QVERIFY(receipt);
    // Two ledger rows for one return, and their keys are printed on the receipt.
    QCOMPARE(receipt->ledgerKeys.size(), 2);
    // The file name joins the fixed time, the member number and the kind of posting.
    const QString path = vx::ReceiptFolder() + QStringLiteral("/20130207-120000-0000000012345-还书.pdf");
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const QStringList lines = vxtest::PdfLines(path);
    for (const QString& line :
         QStringList{QStringLiteral("青柳书屋"), QStringLiteral("还书小票"), QStringLiteral("会员编号：0000000012345"),
                     QStringLiteral("会员姓名：赵六"), QStringLiteral("条形码：") + kHongloumeng,
                     QStringLiteral("《红楼梦》"), QStringLiteral("押金 30.00 元 天数 2.5 租金 1.75 元"),
                     QStringLiteral("原余额：0.00 元"), QStringLiteral("现余额：28.25 元"),
                     QStringLiteral("帐户明细编号：%1,%2").arg(receipt->ledgerKeys[0]).arg(receipt->ledgerKeys[1])})
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" not in: ") + lines.join(u'|')));
}

// With 小票=打印 and no printer: one message after the posting's own, and
// the posting stands.
void TestRentalDesk::receiptWithoutPrinter() {
    // Only a machine without any printer can show the message.
    if (!QPrinterInfo::availablePrinters().isEmpty())
        QSKIP("this machine has a printer");
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kSettingKey, QStringLiteral("打印")));
    const qint64 id = m_fixture->AddRental(kZhao, kHongloumeng, QStringLiteral("B001"), 30, 0.7, QDate(2013, 2, 5));
    QVERIFY(id > 0);
    SetNow(At(2013, 2, 7));
    ClickMode(QStringLiteral("还书"));
    QVERIFY(Member(QStringLiteral("12345")));
    QVERIFY(ScanCode(kHongloumeng));
    Click(QStringLiteral("完成"));
    // The printer message comes after the posting's own and states that the business is done.
    QCOMPARE(
        m_dialogs->messages(),
        (QStringList{
            QStringLiteral("该次还书业务顺利完成!\n  帐户金额 ： 28.60\n  租金合计 ： 1.40元\n  实际退还 ： 28.60元"),
            QStringLiteral("没有找到打印机，小票没有打印。本次业务已经完成。")}));
    QCOMPARE(m_fixture->Text(QStringLiteral("select 是否归还 from 租借表 where 自动编号=?"), {id},
                             QStringLiteral("是否归还")),
             QStringLiteral("是"));
    // No receipt folder is created when printing fails.
    QVERIFY(!QFileInfo::exists(vx::ReceiptFolder()));
}

// QTEST_MAIN builds the application object the widgets need and runs each private slot, fed row by
// row by its _data slot, with init before and cleanup after each.
QTEST_MAIN(TestRentalDesk)
#include "tst_rentaldesk.moc"

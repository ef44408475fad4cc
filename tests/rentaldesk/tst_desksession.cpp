// The desk session without a window: member and barcode lookups, choices
// among several matches, the pending items and their totals, and checkout,
// on a real encrypted database. The operator is a recorder.

#include "common/conversions.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "deskfixture.h"
#include "rentaldesk/desksession.h"

#include <QCoreApplication>
#include <QTest>

#include <memory>

using namespace desktest;
using namespace rentaldesk;

namespace {

// Each Tell and Ask is appended to said in call order. Questions are answered from a queue, and
// the borrow confirmation returns a preset amount, so a test can both steer the session and read
// back everything it told the operator.
class RecordingOperator : public DeskOperator {
public:
    // One recorded message. question is set only by Ask, so a test can tell a question from a
    // notice that carries the same icon.
    struct Said {
        QString text;
        QString title;
        Icon icon = Icon::None;
        bool question = false;
    };

    // Tell leaves question false; the icon is whatever the session passed.
    void Tell(const QString& text, const QString& title, Icon icon) override { said.append({text, title, icon}); }
    // Ask records the question with Icon::Question. It then consumes the first queued answer. With
    // answers = {true}, the first question gets Yes and any later one gets No.
    bool Ask(const QString& text, const QString& title) override {
        said.append({text, title, Icon::Question, true});
        // An empty queue answers No. In copiesAllOut this is why the second scan of the only copy
        // comes back Refused without any setup.
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    // Every call is kept in confirmations, even when collected is empty.
    // checkoutMeasuresRoundedDeposits relies on this to read the amounts that a refused checkout
    // offered.
    std::optional<double> ConfirmBorrow(const ConfirmAmounts& amounts) override {
        confirmations.append(amounts);
        // An empty optional is the refusal path. A value is taken as the cash collected, such as
        // 21.66 or 50 in the checkout tests.
        return collected;
    }
    // Only the texts, in the order said, so a whole exchange can be compared with one QStringList.
    QStringList texts() const {
        QStringList list;
        for (const Said& s : said)
            list << s.text;
        return list;
    }

    QList<Said> said;
    QList<bool> answers;                 // for the questions in order; then No
    std::optional<double> collected = 0; // the confirmation's answer; nothing refuses
    // One entry per ConfirmBorrow call; a checkout that never reaches the confirmation adds none.
    QList<ConfirmAmounts> confirmations;
};

} // namespace

// Each test function runs between init and cleanup, so each gets a new fixture, state, session and
// recorder. Functions ending in _data supply the rows that QFETCH reads.
class TestDeskSession : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void memberLookup_data();
    void memberLookup();
    void memberTypeMissing_data();
    void memberTypeMissing();
    void borrowItemFromItsRow_data();
    void borrowItemFromItsRow();
    void choiceClosedByNewLookup();
    void bookTypeMissing_data();
    void bookTypeMissing();
    void copiesAllOut();
    void returnLookup();
    void pendingAndTotals();
    void checkoutMeasuresRoundedDeposits();
    void rechargeFindsNoMember();
    void receipts();
    void rechargeReceiptWhenLoanRefused();
    void discountAtEachMember_data();
    void discountAtEachMember();

private:
    // A session started on the fixture with `member` loaded in `mode`.
    bool Start(const QString& member = QString(), DeskMode mode = DeskMode::Borrow);

    std::unique_ptr<Fixture> m_fixture;
    // The session is built on this state and writes into it: tests read memberRate,
    // selectedRentalId and currentRentalId from it directly.
    std::unique_ptr<DeskState> m_state;
    std::unique_ptr<DeskSession> m_session;
    RecordingOperator m_operator;
    // Texts passed to the error sink during a test. rechargeFindsNoMember expects none, because
    // that failure must reach the operator instead.
    QStringList m_engineErrors;
};

// The session is created but not started. Each test calls Start, or StartUp through it, after it
// has written any settings it needs.
void TestDeskSession::init() {
    vx::SetClock({});
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    m_engineErrors.clear();
    // The sink captures this test's m_engineErrors. cleanup unsets it so a later test never writes
    // into a list of a finished one.
    vx::SetErrorSink([this](const QString& text) { m_engineErrors << text; });
    // Replacing the recorder by value clears said, answers and confirmations, and sets collected
    // back to 0. Its address does not change, so the pointer handed to SetOperator below still
    // refers to it.
    m_operator = RecordingOperator();
    m_state = std::make_unique<DeskState>();
    m_session = std::make_unique<DeskSession>(*m_state);
    m_session->SetOperator(&m_operator);
}

// The session goes first, before the fixture whose database it used. This reset also has to happen
// before init replaces m_state, which the session was built on.
void TestDeskSession::cleanup() {
    m_session.reset();
    m_fixture.reset();
    vx::SetErrorSink({});
    vx::SetClock({});
}

void TestDeskSession::discountAtEachMember_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("deposit"); // of 红楼梦 (35.5); empty: lending refused
    QTest::newRow("none") << QString() << QStringLiteral("31.95");
    QTest::newRow("9.5") << QStringLiteral("9.5") << QStringLiteral("33.73");
    QTest::newRow("不打折") << QStringLiteral("不打折") << QStringLiteral("35.50");
    QTest::newRow("5 gives nine tenths") << QStringLiteral("5") << QStringLiteral("31.95");
    QTest::newRow("95 by hand") << QStringLiteral("95") << QString();
    QTest::newRow("9.7") << QStringLiteral("9.7") << QString();
    QTest::newRow("0.5") << QStringLiteral("0.5") << QString();
    QTest::newRow("no number") << QStringLiteral("九折") << QString();
}

// The discount is read at each member, so a change saved while the desk is
// open applies to the next member; a value no choice gives lends nothing.
void TestDeskSession::discountAtEachMember() {
    QFETCH(QString, setting);
    QFETCH(QString, deposit);
    // A valid discount of 9 is saved before Start, so starting never fails. The row's value is
    // saved only afterwards, which proves that the lookup reads the setting again.
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9")));
    QVERIFY(Start());
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), setting));
    const Outcome outcome = m_session->LookupMember(kZhang);
    // The key is cleared right after the lookup and before any check. A failing QCOMPARE returns
    // early, and this keeps the row's value from reaching later tests.
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QString()));
    if (deposit.isEmpty()) {
        QCOMPARE(outcome, Outcome::Refused);
        QVERIFY(!m_session->MemberLoaded());
        // The refusal quotes the setting exactly as saved and is the only thing said.
        QCOMPARE(m_operator.texts(),
                 QStringList{QStringLiteral("押金折扣设置为“%1”，不是可选的折扣（1到9.5每0.5一档，或不打折），不能借书。"
                                            "请在高级管理中重新设置押金折扣。")
                                 .arg(setting)});
        return;
    }
    QCOMPARE(outcome, Outcome::Loaded);
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    // The first pending item's deposit is compared as two-decimal money text.
    QCOMPARE(vx::MoneyText(m_session->Pending().constFirst().deposit), deposit);
}

// An empty member only starts the session and sets the mode. Otherwise the member lookup counts as
// success only when it returns Loaded; Refused, NotFound and Skipped all make Start false.
bool TestDeskSession::Start(const QString& member, DeskMode mode) {
    // The shared path and password are set to the fixture's database before StartUp is called.
    vx::Shared().dbPath = m_fixture->db.path();
    vx::Shared().dbPassword = m_fixture->db.password();
    if (!m_session->StartUp() || !m_session->SetMode(mode))
        return false;
    return member.isEmpty() || m_session->LookupMember(member) == Outcome::Loaded;
}

void TestDeskSession::memberLookup_data() {
    QTest::addColumn<bool>("returning");
    QTest::addColumn<QString>("code");
    // The expected Outcome, held as an int and compared as an int.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("rate");
    // modeFixed is whether the lookup locked the desk's mode, checked by trying to switch away
    // from it afterwards.
    QTest::addColumn<bool>("modeFixed");

    QTest::newRow("borrow") << false << kZhang << int(Outcome::Loaded) << QStringLiteral("张三") << 0.8 << true;
    // A 13-character code whose member has rate 1.0 rather than 0.8.
    QTest::newRow("13 significant characters")
        << false << kQian << int(Outcome::Loaded) << QStringLiteral("钱七") << 1.0 << true;
    // Refused, and the operator told the card is lost.
    QTest::newRow("card lost, borrow") << false << kWang << int(Outcome::Refused) << QString() << 0.0 << true;
    // The same lost card loads in return mode, with its rate, and nothing is said.
    QTest::newRow("card lost, return") << true << kWang << int(Outcome::Loaded) << QStringLiteral("王五") << 0.8
                                       << true;
    // An unknown full-length code is NotFound, yet it still fixes the mode.
    QTest::newRow("unknown") << false << QStringLiteral("0000000000099") << int(Outcome::NotFound) << QString() << 0.0
                             << true;
    // Twelve characters are Skipped: no lookup takes place and the mode stays free.
    QTest::newRow("incomplete") << false << QStringLiteral("000000000001") << int(Outcome::Skipped) << QString() << 0.0
                                << false;
    // Thirteen characters with a space inside are looked up and found nowhere.
    QTest::newRow("spaces inside") << false << QStringLiteral("000000 000001") << int(Outcome::NotFound) << QString()
                                   << 0.0 << true;
}

void TestDeskSession::memberLookup() {
    QFETCH(bool, returning);
    QFETCH(QString, code);
    QFETCH(int, outcome);
    QFETCH(QString, name);
    QFETCH(double, rate);
    QFETCH(bool, modeFixed);

    QVERIFY(Start(QString(), returning ? DeskMode::Return : DeskMode::Borrow));
    // Compared as an int because the row holds the Outcome as an int.
    QCOMPARE(int(m_session->LookupMember(code)), outcome);
    QCOMPARE(m_session->Member().name, name);
    QCOMPARE(m_session->MemberLoaded(), !name.isEmpty());
    QCOMPARE(m_session->ModeFixed(), modeFixed);
    // This switches to the other mode. It succeeds exactly when the lookup left the mode free, as
    // in the incomplete row.
    QCOMPARE(m_session->SetMode(returning ? DeskMode::Borrow : DeskMode::Return), !modeFixed);
    // Only a lost card that would borrow is told about.
    QCOMPARE(m_operator.said.size(), code == kWang && !returning ? 1 : 0);
    // Code and rate are checked only for a loaded member. The rate must also have been written
    // into the shared state's memberRate.
    if (!name.isEmpty()) {
        QCOMPARE(m_session->Member().code, code);
        QCOMPARE(m_session->Member().rate, rate);
        QCOMPARE(m_state->memberRate, rate);
    }
}

void TestDeskSession::memberTypeMissing_data() {
    QTest::addColumn<bool>("afterAnother");
    QTest::newRow("first lookup of a fresh desk") << false;
    QTest::newRow("after a member with a rate") << true;
}

void TestDeskSession::memberTypeMissing() {
    // The member is refused and nothing of the member stays, nor of the
    // member before.
    QFETCH(bool, afterAnother);
    QVERIFY(Start());
    // A member is loaded and the transaction reset first. pendingAndTotals shows that a reset
    // keeps memberRate, so this row proves the refused lookup does not inherit 张三's rate.
    if (afterAnother) {
        QCOMPARE(m_session->LookupMember(kZhang), Outcome::Loaded);
        m_session->ResetTransaction();
    }
    // The recorder is cleared so only the refusal is counted.
    m_operator.said.clear();
    QCOMPARE(m_session->LookupMember(kZhao), Outcome::Refused);
    QVERIFY(!m_session->MemberLoaded());
    QCOMPARE(m_session->Member().code, QString());
    QCOMPARE(m_operator.said.size(), 1);
    // The single warning names the member's type, 贵宾.
    QVERIFY2(m_operator.said[0].text.contains(QStringLiteral("贵宾")), qPrintable(m_operator.said[0].text));
    QCOMPARE(m_operator.said[0].icon, DeskOperator::Icon::Warning);
    // Nothing can be lent to nobody.
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Skipped);
    QVERIFY(m_session->Pending().isEmpty());
}

void TestDeskSession::borrowItemFromItsRow_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("bookCode");
    QTest::addColumn<QString>("bookName");
    QTest::addColumn<double>("deposit");
    QTest::addColumn<double>("dailyRent");

    // 35.5 x 0.9 = 31.95 under the default discount, which is empty here.
    QTest::newRow("35.5 x 0.9") << QString() << kHongloumeng << QStringLiteral("B001") << QStringLiteral("红楼梦")
                                << 31.95 << 0.4;
    // 33.33 x 0.95 = 31.6635, kept as 31.66.
    QTest::newRow("33.33 x 0.95") << QStringLiteral("9.5") << kCidian << QStringLiteral("B005")
                                  << QStringLiteral("词典") << 31.66 << 0.4;
}

void TestDeskSession::borrowItemFromItsRow() {
    QFETCH(QString, setting);
    QFETCH(QString, barcode);
    QFETCH(QString, bookCode);
    QFETCH(QString, bookName);
    QFETCH(double, deposit);
    QFETCH(double, dailyRent);

    if (!setting.isEmpty())
        QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), setting));
    QVERIFY(Start(kZhang));
    // The clock is set after the member lookup. The borrow date is therefore taken at the barcode
    // lookup: 2013-02-05 09:03.
    SetNow(At(2013, 2, 5, 9, 3));
    QCOMPARE(m_session->LookupBarcode(barcode), Outcome::Added);
    QCOMPARE(m_session->Pending().size(), 1);
    const PendingItem& item = m_session->Pending().first();
    QCOMPARE(item.memberCode, kZhang);
    QCOMPARE(item.memberName, QStringLiteral("张三"));
    QCOMPARE(item.barcode, barcode);
    QCOMPARE(item.bookCode, bookCode);
    QCOMPARE(item.bookName, bookName);
    QCOMPARE(item.deposit, deposit);
    QCOMPARE(item.dailyRent, dailyRent);
    // The rental id is 0 because nothing has been posted for the pending item yet.
    QCOMPARE(item.rentalId, qint64(0));
    QCOMPARE(item.borrowDate, At(2013, 2, 5, 9, 3));
    QCOMPARE(m_session->ShownBook().code, bookCode);
    // value_or(-1) makes a missing rent fail the comparison instead of dereferencing an empty
    // optional.
    QCOMPARE(m_session->ShownDailyRent().value_or(-1), dailyRent);
    QVERIFY(m_operator.said.isEmpty());
}

void TestDeskSession::choiceClosedByNewLookup() {
    QVERIFY(Start(kLi)); // 全价: rate 1
    // kXiyou has two copies, B003a and B003b. The first row is preselected and shown.
    QCOMPARE(m_session->LookupBarcode(kXiyou), Outcome::Choose);
    QCOMPARE(m_session->BorrowChoices().size(), 2);
    QCOMPARE(m_session->ChoiceIndex(), 0);
    QCOMPARE(m_session->ShownBook().code, QStringLiteral("B003a"));
    // Selecting a row changes only the shown book; nothing is added until AcceptChoice.
    m_session->SelectChoice(1);
    QCOMPARE(m_session->ShownBook().code, QStringLiteral("B003b"));
    QVERIFY(m_session->Pending().isEmpty());

    // Another book scanned while the choice is open: the choice closes, the
    // new book is taken with its own values, and no later "是的" can add the
    // chosen code with them.
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    QVERIFY(!m_session->Choosing());
    // The open choice was dropped by the new lookup, so accepting now adds nothing.
    QCOMPARE(m_session->AcceptChoice(), Outcome::Skipped);
    QCOMPARE(m_session->Pending().size(), 1);
    QCOMPARE(m_session->Pending()[0].barcode, kHongloumeng);
    QCOMPARE(m_session->Pending()[0].bookCode, QStringLiteral("B001"));
    QCOMPARE(m_session->Pending()[0].deposit, 31.95);
    // With 李四's rate of 1 the rent is 0.5 a day, where 张三's 0.8 gives 0.4 in borrowItemFromItsRow.
    // The deposit, 31.95, is the same for both.
    QCOMPARE(m_session->Pending()[0].dailyRent, 0.5);

    // A choice taken: every value from the chosen row.
    QCOMPARE(m_session->LookupBarcode(kXiyou), Outcome::Choose);
    m_session->SelectChoice(1);
    // The added item takes the deposit 27 and the daily rent 1.0 from the chosen row B003b, not
    // from the first row.
    QCOMPARE(m_session->AcceptChoice(), Outcome::Added);
    QVERIFY(!m_session->Choosing());
    const PendingItem& chosen = m_session->Pending()[1];
    QCOMPARE(chosen.barcode, kXiyou);
    QCOMPARE(chosen.bookCode, QStringLiteral("B003b"));
    QCOMPARE(chosen.bookName, QStringLiteral("西游记下"));
    QCOMPARE(chosen.deposit, 27.0);
    QCOMPARE(chosen.dailyRent, 1.0);

    // "放弃" takes none.
    QCOMPARE(m_session->LookupBarcode(kXiyou), Outcome::Choose);
    // Dropping clears the shown book and leaves the two items already pending.
    m_session->DropChoices();
    QVERIFY(!m_session->Choosing());
    QCOMPARE(m_session->ShownBook().code, QString());
    QCOMPARE(m_session->Pending().size(), 2);
    QVERIFY(m_operator.said.isEmpty());
}

void TestDeskSession::bookTypeMissing_data() {
    QTest::addColumn<bool>("afterAnother");
    QTest::newRow("first book of a fresh desk") << false;
    QTest::newRow("after a book with a rent") << true;
}

void TestDeskSession::bookTypeMissing() {
    // The book is not put on the list, no rent is shown for it, and the
    // operator is told its type.
    QFETCH(bool, afterAnother);
    QVERIFY(Start(kZhang));
    if (afterAnother)
        QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    const qsizetype before = m_session->Pending().size();
    m_operator.said.clear();
    QCOMPARE(m_session->LookupBarcode(kShuihu), Outcome::Refused);
    QCOMPARE(m_session->Pending().size(), before);
    QCOMPARE(m_operator.said.size(), 1);
    QVERIFY2(m_operator.said[0].text.contains(QStringLiteral("武侠")), qPrintable(m_operator.said[0].text));
    // The refused book is still shown, but its rent is empty even after a book that had a rent.
    QCOMPARE(m_session->ShownBook().code, QStringLiteral("B004"));
    QVERIFY(!m_session->ShownDailyRent().has_value());
}

void TestDeskSession::copiesAllOut() {
    // One copy; the second scan of it (or a copy lent elsewhere) asks first.
    QVERIFY(Start(kZhang));
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    QVERIFY(m_operator.said.isEmpty());
    // The only copy is already pending, so the session asks. The empty answer queue says No.
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Refused); // answered No
    QCOMPARE(m_operator.said.size(), 1);
    QCOMPARE(m_operator.said[0].text, QStringLiteral("该书已全部借出，仍要借出吗？"));
    QVERIFY(m_operator.said[0].question);
    QCOMPARE(m_session->Pending().size(), 1);
    m_operator.answers = {true};
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    QCOMPARE(m_session->Pending().size(), 2);

    // Two copies, one marked as lent, leave exactly one copy on the shelf. Execute must report one
    // changed row.
    QVERIFY(m_fixture->connection.Execute(QStringLiteral("update 图书表 set 拥有数量=2,是否借出=1 where 条形码=?"),
                                          {kSanguo}) == 1);
    m_operator.said.clear();
    QCOMPARE(m_session->LookupBarcode(kSanguo), Outcome::Added); // the second copy is on the shelf
    QVERIFY(m_operator.said.isEmpty());
    // The shelf copy is now pending, so another scan of it asks, and is answered No.
    QCOMPARE(m_session->LookupBarcode(kSanguo), Outcome::Refused);
    QCOMPARE(m_operator.said.size(), 1);
}

void TestDeskSession::returnLookup() {
    const qint64 single =
        m_fixture->AddRental(kZhang, kHongloumeng, QStringLiteral("B001"), 30, 0.5, QDate(2013, 2, 5));
    // Two open rentals of the same barcode, for two different copies, so a return scan of kXiyou
    // has to offer a choice.
    const qint64 upper = m_fixture->AddRental(kZhang, kXiyou, QStringLiteral("B003a"), 18, 1, QDate(2013, 2, 1));
    const qint64 lower = m_fixture->AddRental(kZhang, kXiyou, QStringLiteral("B003b"), 27, 1, QDate(2013, 2, 3));
    QVERIFY(single > 0 && upper > 0 && lower > 0);
    // Now is 2013-02-07 06:00, which is 2 days 6 hours after the single loan.
    SetNow(At(2013, 2, 7, 6));
    QVERIFY(Start(kZhang, DeskMode::Return));

    // Several open rentals: the choice; another scan closes it.
    QCOMPARE(m_session->LookupBarcode(kXiyou), Outcome::Choose);
    QCOMPARE(m_session->ReturnChoices().size(), 2);
    m_session->SelectChoice(1);
    // The selected rental id is kept in the state as text.
    QCOMPARE(m_state->selectedRentalId, vx::NumberText(lower));
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    QVERIFY(!m_session->Choosing());
    const PendingItem& item = m_session->Pending().first();
    QCOMPARE(item.rentalId, single);
    QCOMPARE(item.bookCode, QStringLiteral("B001"));
    QCOMPARE(item.deposit, 30.0);
    // 2.25 days x 0.5 = 1.125, rounded to 1.13.
    QCOMPARE(item.totalRent, 1.13); // 2 days 6 hours at 0.5
    QCOMPARE(item.borrowDate, At(2013, 2, 5));

    // A rental that is already in the list is refused with a notice, not a question.
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Refused);
    QCOMPARE(m_operator.texts(), QStringList{QStringLiteral("该图书已在下面的列表中！")});

    QCOMPARE(m_session->LookupBarcode(kXiyou), Outcome::Choose);
    m_session->SelectChoice(1);
    QCOMPARE(m_session->AcceptChoice(), Outcome::Added);
    QCOMPARE(m_session->Pending()[1].rentalId, lower);
    QCOMPARE(m_session->Pending()[1].bookCode, QStringLiteral("B003b"));
    QCOMPARE(m_session->Pending()[1].deposit, 27.0);
    QCOMPARE(m_state->currentRentalId, vx::NumberText(lower));
    // A barcode this member does not have open.
    QCOMPARE(m_session->LookupBarcode(kSanguo), Outcome::NotFound);
}

void TestDeskSession::pendingAndTotals() {
    // The discount is 9.5: 35.5 gives 33.73, 25 gives 23.75 and 33.33 gives 31.66.
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9.5")));
    QVERIFY(Start(kZhang));
    int inserted = 0;
    int removed = -1;
    // The counters prove that each add and remove is signalled, and with which index.
    connect(m_session.get(), &DeskSession::pendingInserted, this, [&inserted] { ++inserted; });
    connect(m_session.get(), &DeskSession::pendingRemoved, this, [&removed](int index) { removed = index; });
    for (const QString& code : {kHongloumeng, kSanguo, kCidian})
        QCOMPARE(m_session->LookupBarcode(code), Outcome::Added);
    QCOMPARE(inserted, 3);
    // The totals add the amounts as posted: 33.73 + 23.75 + 31.66.
    QCOMPARE(vx::NumberText(m_session->Totals().deposits), QStringLiteral("89.14"));
    // Three items at 0.4 a day sum to 1.2.
    QCOMPARE(vx::NumberText(m_session->Totals().dailyRents), QStringLiteral("1.2"));
    // The free function over the pending list gives the same sum as Totals.
    QCOMPARE(vx::NumberText(DepositsToTake(m_session->Pending())), QStringLiteral("89.14"));

    // Removing index 0 signals 0 and moves kSanguo to the front. 89.14 - 33.73 = 55.41.
    QVERIFY(m_session->RemovePending(0));
    QCOMPARE(removed, 0);
    QCOMPARE(m_session->Pending()[0].barcode, kSanguo);
    QCOMPARE(vx::NumberText(m_session->Totals().deposits), QStringLiteral("55.41"));
    // Only two items remain, so index 2 is refused and the list is left as it was.
    QVERIFY(!m_session->RemovePending(2));
    QVERIFY(m_session->RemovePending(1));
    QCOMPARE(vx::NumberText(m_session->Totals().deposits), QStringLiteral("23.75"));

    m_session->ResetTransaction();
    QVERIFY(m_session->Pending().isEmpty());
    QCOMPARE(m_session->Totals().deposits, 0.0);
    QVERIFY(!m_session->ModeFixed());
    QCOMPARE(m_state->memberRate, 0.8); // a reset keeps it
}

void TestDeskSession::checkoutMeasuresRoundedDeposits() {
    // Balance 10, deposit 33.33 x 0.95 = 31.6635, 31.66 shown and taken: the
    // member must pay in 21.66, and 21.66 is enough.
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9.5")));
    QVERIFY(Start(kLi));
    QCOMPARE(m_session->LookupBarcode(kCidian), Outcome::Added);
    QCOMPARE(vx::NumberText(m_session->Totals().deposits), QStringLiteral("31.66"));

    // An empty confirmation answer refuses the checkout. The snapshot comparison shows the
    // database is untouched.
    m_operator.collected.reset(); // refused: nothing written, the list stays
    const QString before = m_fixture->Snapshot();
    m_session->Checkout();
    QCOMPARE(m_operator.confirmations.size(), 1);
    // The recharge is 31.66 - 10 = 21.66, based on the rounded deposit. 0 is shown as available.
    QCOMPARE(vx::NumberText(m_operator.confirmations[0].recharge), QStringLiteral("21.66"));
    QCOMPARE(vx::NumberText(m_operator.confirmations[0].available), QStringLiteral("0"));
    QCOMPARE(m_fixture->Snapshot(), before);
    QCOMPARE(m_session->Pending().size(), 1);
    QVERIFY(m_session->MemberLoaded());

    m_operator.collected = 21.66;
    // Exactly 21.66 is accepted. Afterwards the balance is 0, the stored deposit is 31.66, and the
    // desk is emptied.
    m_session->Checkout();
    QVERIFY(m_operator.said.isEmpty());
    QCOMPARE(vx::NumberText(m_fixture->Balance(kLi)), QStringLiteral("0"));
    QCOMPARE(m_fixture->Real(QStringLiteral("select 本书押金 from 租借表"), {}, QStringLiteral("本书押金")), 31.66);
    QVERIFY(m_session->Pending().isEmpty());
    QVERIFY(!m_session->MemberLoaded());
}

void TestDeskSession::rechargeFindsNoMember() {
    QVERIFY(Start(kLi)); // balance 10
    QCOMPARE(m_session->LookupBarcode(kHongloumeng), Outcome::Added);
    // Another workstation renumbers the member meanwhile.
    QCOMPARE(m_fixture->connection.Execute(
                 QStringLiteral("update 会员表 set 会员编号='7777777777777' where 会员编号=?"), {kLi}),
             qint64(1));
    const QString before = m_fixture->Snapshot();
    m_operator.collected = 50;
    m_session->Checkout();
    // One critical message names the old code and the 50 collected. The database is unchanged and
    // nothing reached the error sink.
    QCOMPARE(m_operator.said.size(), 1);
    QVERIFY2(m_operator.said[0].text.contains(kLi) && m_operator.said[0].text.contains(QStringLiteral("50")),
             qPrintable(m_operator.said[0].text));
    QCOMPARE(m_operator.said[0].icon, DeskOperator::Icon::Critical);
    QCOMPARE(m_fixture->Snapshot(), before);
    QVERIFY(m_engineErrors.isEmpty());
    // The desk stays as it was: the operator hands the money back or starts again.
    QCOMPARE(m_session->Pending().size(), 1);
    QVERIFY(m_session->MemberLoaded());
}

namespace {
// The ledger rows of a member as "kind amount", oldest first, and their keys.
QStringList LedgerRows(DbConnection& connection, const QString& member, QList<qint64>* keys = nullptr) {
    // Rows are read through the fixture's own connection, not the session's.
    DbRecordset rows;
    rows.Bind(&connection);
    QStringList list;
    // On a failed query the list is a single marker, so any expected ledger comparison fails and
    // shows why.
    if (!rows.OpenSql(QStringLiteral("select 自动编号,类别,金额 from 帐户明细表 where 会员编号=? order by 自动编号"),
                      {member}))
        return {QStringLiteral("<unreadable>")};
    // RecordCount bounds the loop, and each pass moves to the next row.
    for (int i = 0; i < rows.RecordCount(); ++i, rows.MoveNext()) {
        QString kind;
        double amount = 0;
        qint64 key = 0;
        rows.ReadText(QStringLiteral("类别"), kind);
        rows.ReadReal(QStringLiteral("金额"), amount);
        rows.ReadInt(QStringLiteral("自动编号"), key);
        // Amounts use money text, such as "押金 -31.66" or "结账充值 20.00".
        list << kind + u' ' + vx::MoneyText(amount);
        if (keys)
            keys->append(key);
    }
    return list;
}
} // namespace

// The receipt of a loan with the checkout's recharge, then of its return:
// the member, the items, the cash, the balances before and after, the
// ledger rows' keys as stored.
void TestDeskSession::receipts() {
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9.5")));
    // The loan is at 10:00. The loan keeps only the date, which the return's rent below counts
    // from.
    SetNow(At(2013, 2, 5, 10));
    QVERIFY(Start(kLi)); // balance 10
    QList<vx::receipt::Receipt> issued;
    connect(m_session.get(), &DeskSession::receiptReady, this,
            [&issued](const vx::receipt::Receipt& receipt) { issued << receipt; });
    QCOMPARE(m_session->LookupBarcode(kCidian), Outcome::Added); // deposit 31.66
    m_operator.collected = 21.66;
    m_session->Checkout();
    QCOMPARE(issued.size(), 1);
    QList<qint64> keys;
    // The recharge is posted before the deposit: 10 + 21.66 - 31.66 = 0.
    QCOMPARE(LedgerRows(m_fixture->connection, kLi, &keys),
             (QStringList{QStringLiteral("结账充值 21.66"), QStringLiteral("押金 -31.66")}));
    vx::receipt::Receipt receipt = issued.first();
    QCOMPARE(receipt.kind, vx::receipt::Kind::Borrow);
    QCOMPARE(receipt.memberCode, kLi);
    QCOMPARE(receipt.memberName, QStringLiteral("李四"));
    QCOMPARE(receipt.operatorName, vxtest::OnDuty().name);
    QCOMPARE(receipt.time, At(2013, 2, 5, 10));
    QCOMPARE(receipt.ledgerKeys, keys);
    QCOMPARE(receipt.cash, 21.66);
    QCOMPARE(receipt.balanceBefore, 10.0);
    QCOMPARE(receipt.balanceAfter, 0.0);
    QCOMPARE(receipt.items.size(), 1);
    QCOMPARE(receipt.items[0].barcode, kCidian);
    QCOMPARE(receipt.items[0].title, QStringLiteral("词典"));
    QCOMPARE(receipt.items[0].deposit, 31.66);
    // A borrowed item carries no days; only a returned one does.
    QVERIFY(!receipt.items[0].days);
    QCOMPARE(m_session->LastReceipt()->ledgerKeys, keys);

    // Back 2 days 16 hours after the day it was lent (the loan keeps the
    // date alone): 2.67 days at 0.5 a day.
    SetNow(At(2013, 2, 7, 16));
    // A new transaction in return mode on the same started session.
    m_session->ResetTransaction();
    QVERIFY(m_session->SetMode(DeskMode::Return));
    QCOMPARE(m_session->LookupMember(kLi), Outcome::Loaded);
    QCOMPARE(m_session->LookupBarcode(kCidian), Outcome::Added);
    m_session->Checkout();
    QCOMPARE(issued.size(), 2);
    keys.clear();
    QCOMPARE(LedgerRows(m_fixture->connection, kLi, &keys),
             (QStringList{QStringLiteral("结账充值 21.66"), QStringLiteral("押金 -31.66"),
                          QStringLiteral("退押金 31.66"), QStringLiteral("租金 -1.33")}));
    receipt = issued.last();
    QCOMPARE(receipt.kind, vx::receipt::Kind::Return);
    // The return receipt lists only its own two ledger rows, not the loan's.
    QCOMPARE(receipt.ledgerKeys, keys.mid(2));
    QCOMPARE(receipt.balanceBefore, 0.0);
    // 0 + 31.66 - 1.33 = 30.33, with no cash taken.
    QCOMPARE(receipt.balanceAfter, 30.33);
    QCOMPARE(receipt.cash, 0.0);
    QCOMPARE(receipt.items.size(), 1);
    QVERIFY(receipt.items[0].days);
    QCOMPARE(vx::NumberText(vx::Round2(*receipt.items[0].days)), QStringLiteral("2.67"));
    QCOMPARE(receipt.items[0].rent, 1.33);
    QCOMPARE(receipt.items[0].deposit, 31.66);
}

// A loan refused after the checkout's recharge was credited: the money
// stays on the account, and its receipt is a recharge's.
void TestDeskSession::rechargeReceiptWhenLoanRefused() {
    QVERIFY(Start(kLi)); // balance 10
    QList<vx::receipt::Receipt> issued;
    connect(m_session.get(), &DeskSession::receiptReady, this,
            [&issued](const vx::receipt::Receipt& receipt) { issued << receipt; });
    QCOMPARE(m_session->LookupBarcode(kSanguo), Outcome::Added); // deposit 22.5
    // Another workstation renames the book meanwhile: the loan is refused.
    QCOMPARE(
        m_fixture->connection.Execute(QStringLiteral("update 图书表 set 图书名称='三国' where 条形码=?"), {kSanguo}),
        qint64(1));
    m_operator.collected = 20;
    m_session->Checkout();
    // 10 + 20 = 30. The recharge stands even though no deposit was taken.
    QCOMPARE(vx::NumberText(m_fixture->Balance(kLi)), QStringLiteral("30"));
    QList<qint64> keys;
    QCOMPARE(LedgerRows(m_fixture->connection, kLi, &keys), QStringList{QStringLiteral("结账充值 20.00")});
    QCOMPARE(issued.size(), 1);
    // No item was lent, so the only receipt is a recharge one with an empty item list.
    QCOMPARE(issued[0].kind, vx::receipt::Kind::Recharge);
    QCOMPARE(issued[0].cash, 20.0);
    QCOMPARE(issued[0].ledgerKeys, keys);
    QCOMPARE(issued[0].balanceBefore, 10.0);
    QCOMPARE(issued[0].balanceAfter, 30.0);
    QVERIFY(issued[0].items.isEmpty());
}

// No widgets are involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDeskSession)
#include "tst_desksession.moc"

// A member's account to its end and a lost card, through the member window's
// real widgets on a real encrypted database (and, as tst_memberaccount_server,
// on a server): 删除 refused while the account holds money or books are out;
// 销户 paying the whole balance back with its ledger row and receipt and
// removing the member in one transaction; 解除挂失; 补卡 moving the member,
// the rentals and the ledger's chain to a new number. The check of the whole
// database and the statement of "vornlex-db ledger" read the result.

#include "common/datafolder.h"
#include "common/settings.h"
#include "ledgerfixture.h"
#include "receipt/receipt.h"
#include "receiptfixture.h"
#include "recordfixture.h"
#include "records/memberwindow.h"
#include "store/check.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

using namespace recordtest;
using vx::records::MemberWindow;

namespace {

const QString kNewCard = QStringLiteral("0000000002468");

QString MoneyLeft(const QString& amount) {
    return QStringLiteral("该会员帐户还有%1元，不能删除。请先销户退款。").arg(amount);
}

} // namespace

class TestMemberAccount : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void deleteGuardsTheAccount_data();
    void deleteGuardsTheAccount();
    void closeAccount_data();
    void closeAccount();
    void closeAccountRefused_data();
    void closeAccountRefused();
    void cancelLost();
    void replaceCard();
    void replaceCardRefused_data();
    void replaceCardRefused();

private:
    MemberWindow* Open(int row);
    void Click(const QString& name) { QTest::mouseClick(Find<QPushButton>(m_window, name), Qt::LeftButton); }
    QLineEdit* E(const QString& name) { return Edit(m_window, name); }
    QString Label(const QString& name) { return Find<QLabel>(m_window, name)->text(); }
    void LookUp(const QString& typed) {
        QLineEdit* code = E(QStringLiteral("会员编号1"));
        Type(code, typed);
        QTest::keyClick(code, Qt::Key_Tab);
    }
    int Count(const QString& sql, const QVariantList& params = {}) { return m_fixture->Count(sql, params); }
    int LedgerRows() { return Count(QStringLiteral("select count(*) as n from 帐户明细表")); }
    int Members() { return Count(QStringLiteral("select count(*) as n from 会员表")); }
    // The check's findings that concern the account ledger or name `code`.
    QStringList Findings(const QStringList& codes);
    // "vornlex-db ledger --member <code>": the rows' lines.
    QStringList LedgerLines(const QString& code);

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    QPointer<MemberWindow> m_window;
};

void TestMemberAccount::init() {
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
}

void TestMemberAccount::cleanup() {
    m_fixture.reset();
    m_dialogs.reset();
}

MemberWindow* TestMemberAccount::Open(int row) {
    if (row >= 0)
        Fixture::Choose(m_fixture->memberView, row);
    m_window = m_fixture->windows->OpenMemberWindow();
    if (m_window && !ShowActive(m_window))
        qWarning("the member window did not become active");
    return m_window;
}

QStringList TestMemberAccount::Findings(const QStringList& codes) {
    QList<vx::store::CheckFinding> findings;
    QString error;
    if (!vx::store::CheckDatabase(m_fixture->connection, findings, &error))
        return {QStringLiteral("the check did not run: ") + error};
    QStringList texts;
    for (const vx::store::CheckFinding& f : findings) {
        bool named = false;
        for (const QString& code : codes)
            named = named || f.text.contains(code);
        if (named || f.kind == vx::store::CheckFinding::Kind::LedgerMismatch ||
            f.kind == vx::store::CheckFinding::Kind::GoneMemberBalance)
            texts << f.text;
    }
    return texts;
}

QStringList TestMemberAccount::LedgerLines(const QString& code) {
    QProcess tool;
    tool.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"),
               {QStringLiteral("ledger"), m_fixture->db.path(), QStringLiteral("--password"),
                m_fixture->db.password(), QStringLiteral("--member"), code});
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        return {QStringLiteral("vornlex-db ledger failed")};
    return QString::fromLocal8Bit(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Both ways of deleting (the window's 删除 on the list's chosen row, the main
// menu's "删除当前记录"): a member with money in the account or with books
// out stays, whatever the card's state; an empty account goes. Nothing
// reaches the ledger either way.
void TestMemberAccount::deleteGuardsTheAccount_data() {
    QTest::addColumn<bool>("fromMenu");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("plant"); // run before; empty: none
    QTest::addColumn<QString>("told");  // after the question
    QTest::addColumn<bool>("deleted");
    const QString gone = QStringLiteral("已经删除！");
    const QString onLoan = QStringLiteral("该会员还有书籍没有归还,不能删除!");
    for (const bool menu : {false, true}) {
        const char* way = menu ? "menu" : "window";
        QTest::addRow("%s: money", way) << menu << 3 << QString() << MoneyLeft(QStringLiteral("20.13")) << false;
        QTest::addRow("%s: money on a lost card", way) << menu << 2 << QString() << MoneyLeft(QStringLiteral("50.00"))
                                                       << false;
        QTest::addRow("%s: a debt", way) << menu << 3 << "update 会员表 set 帐户金额=-5 where 自动编号=4"
                                         << MoneyLeft(QStringLiteral("-5.00")) << false;
        QTest::addRow("%s: books out, the account emptied", way)
            << menu << 1 << "update 会员表 set 帐户金额=0 where 自动编号=2" << onLoan << false;
        QTest::addRow("%s: the account emptied", way)
            << menu << 3 << "update 会员表 set 帐户金额=0 where 自动编号=4" << gone << true;
    }
}

void TestMemberAccount::deleteGuardsTheAccount() {
    QFETCH(bool, fromMenu);
    QFETCH(int, row);
    QFETCH(QString, plant);
    QFETCH(QString, told);
    QFETCH(bool, deleted);
    if (!plant.isEmpty())
        QCOMPARE(Exec(m_fixture->connection, plant), 1);
    m_fixture->Reload();
    const QStringList listed = Fixture::RowTexts(m_fixture->memberView, row);
    const double balance = m_fixture->Balance(listed.at(0).toLongLong());
    if (fromMenu) {
        m_dialogs->queueButton(QMessageBox::Yes);
        Fixture::Choose(m_fixture->memberView, row);
        m_fixture->windows->DeleteForPage(vx::records::RecordWindows::kMemberPage);
    } else {
        QVERIFY(Open(row));
        // Leaving the number looks the member up (a lost card is told of).
        E(QStringLiteral("金额1"))->setFocus(Qt::MouseFocusReason);
        m_dialogs->clear();
        m_dialogs->queueButton(QMessageBox::Yes);
        Fixture::Choose(m_fixture->memberView, row);
        Click(QStringLiteral("删除按钮"));
    }
    QCOMPARE(m_dialogs->messages(), (QStringList{QStringLiteral("是否删除会员编号为：%1会员名为：%2的记录?")
                                                     .arg(listed.at(1), listed.at(2)),
                                                 told}));
    if (!deleted)
        QCOMPARE(m_dialogs->requests.last().icon, QMessageBox::Warning);
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 会员表 where 自动编号=?"), {listed.at(0)}),
             deleted ? 0 : 1);
    QCOMPARE(m_fixture->memberView.model()->rowCount(), deleted ? 3 : 4);
    if (!deleted)
        QCOMPARE(m_fixture->Balance(listed.at(0).toLongLong()), balance);
    QCOMPARE(LedgerRows(), 0);
    QVERIFY(!m_fixture->connection.InTransaction());
}

// 销户 of the member the window holds, found by the lookup whatever the
// card's state: the question names the member and the amount; Yes pays the
// whole balance back (one 销户退款 row, also for an empty account), issues
// the receipt and removes the member with its list row; the check of the
// whole database then finds the ledger of the member gone closed at 0.
void TestMemberAccount::closeAccount_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("plant");
    QTest::addColumn<qint64>("id");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QStringList>("told"); // before the question
    QTest::newRow("money") << kZhao << QString() << qint64(4) << 20.125 << "20.13" << QStringList();
    QTest::newRow("a lost card") << kWang << QString() << qint64(3) << 50.0 << "50.00"
                                 << QStringList{QStringLiteral("会员编号0000000000789已挂失，不能充值或退款。")};
    QTest::newRow("an empty account") << kZhao << "update 会员表 set 帐户金额=0 where 自动编号=4" << qint64(4) << 0.0
                                      << "0.00" << QStringList();
}

void TestMemberAccount::closeAccount() {
    QFETCH(QString, typed);
    QFETCH(QString, plant);
    QFETCH(qint64, id);
    QFETCH(double, balance);
    QFETCH(QString, shown);
    QFETCH(QStringList, told);
    if (!plant.isEmpty())
        QCOMPARE(Exec(m_fixture->connection, plant), 1);
    m_fixture->Reload();
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kSettingKey, QStringLiteral("PDF")));
    QVERIFY(Open(-1));
    LookUp(typed);
    const QString name = E(QStringLiteral("会员姓名1"))->text();
    QCOMPARE(m_dialogs->messages(), told);

    // No: nothing happens.
    m_dialogs->queueButton(QMessageBox::No);
    Click(QStringLiteral("销户按钮"));
    const QString question = QStringLiteral("是否为会员编号为：%1会员名为：%2的会员销户？\n帐户余额%3元将全部退还，"
                                            "会员记录随即删除。")
                                 .arg(typed, name, shown);
    QCOMPARE(m_dialogs->messages(), told + QStringList{question});
    QCOMPARE(m_dialogs->requests.last().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(Members(), 4);
    QCOMPARE(LedgerRows(), 0);

    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("销户按钮"));
    QCOMPARE(m_dialogs->messages(),
             (QStringList{question, QStringLiteral("已经销户！退还%1元。").arg(shown)}));
    QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("成功："));
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 会员表 where 自动编号=?"), {id}), 0);
    QCOMPARE(Members(), 3);
    QCOMPARE(LedgerRows(), 1);
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 帐户明细表 where 会员自动编号=? and 会员编号=? and "
                                  "会员姓名=? and 类别='销户退款' and abs(金额+?)<0.0000001 and 余额=0"),
                   {id, typed, name, balance}),
             1);
    QCOMPARE(m_fixture->memberView.model()->rowCount(), 3);
    for (int r = 0; r < 3; ++r)
        QVERIFY(Fixture::RowTexts(m_fixture->memberView, r).at(0) != QString::number(id));
    QVERIFY(E(QStringLiteral("会员编号1"))->text().isEmpty());
    QVERIFY(m_window->currentRecordId().isEmpty());

    // The receipt names the member and the money paid back.
    const QStringList files = QDir(vx::ReceiptFolder()).entryList({QStringLiteral("*.pdf")});
    QCOMPARE(files.size(), 1);
    QVERIFY2(files[0].endsWith(QStringLiteral("-%1-销户.pdf").arg(typed)), qPrintable(files[0]));
    const QStringList lines = vxtest::PdfLines(vx::ReceiptFolder() + u'/' + files[0]);
    for (const QString& line : QStringList{QStringLiteral("销户小票"), QStringLiteral("会员编号：") + typed,
                                QStringLiteral("会员姓名：") + name, QStringLiteral("销户退款：%1 元").arg(shown),
                                QStringLiteral("原余额：%1 元").arg(shown), QStringLiteral("现余额：0.00 元")})
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" not in: ") + lines.join(u'|')));

    // The ledger of the member gone ends at 0: nothing to report.
    QCOMPARE(Findings({typed}), QStringList());
    // Removed members leave the others' as they were: the lookup finds
    // nobody under the number.
    m_dialogs->clear();
    LookUp(typed);
    QVERIFY(m_window->currentRecordId().isEmpty());
    QVERIFY(m_dialogs->requests.isEmpty());
}

// A member with a book out is not closed; a statement of the posting that
// fails stores nothing of it (the balance, the ledger row, the member); a
// window holding nobody is told so. The member stays in the window.
void TestMemberAccount::closeAccountRefused_data() {
    QTest::addColumn<QString>("typed"); // empty: no lookup
    QTest::addColumn<QString>("refuse"); // the statement the engine refuses: table|operation
    QTest::addColumn<QStringList>("told");
    QTest::addColumn<bool>("asked");
    const QString failed = QStringLiteral("销户失败！");
    const QString fixture = QStringLiteral("fixture failure");
    QTest::newRow("books out") << kLi << QString()
                               << QStringList{QStringLiteral("该会员还有书籍没有归还,不能销户!")} << false;
    QTest::newRow("nobody held") << QString() << QString() << QStringList{QStringLiteral("信息不全！") + QString(20, u' ')}
                                 << false;
    QTest::newRow("balance refused") << kZhao << "会员表|update" << QStringList{fixture, failed} << true;
    QTest::newRow("ledger row refused") << kZhao << "帐户明细表|insert" << QStringList{fixture, failed} << true;
    QTest::newRow("removal refused") << kZhao << "会员表|delete" << QStringList{fixture, failed} << true;
}

void TestMemberAccount::closeAccountRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, refuse);
    QFETCH(QStringList, told);
    QFETCH(bool, asked);
    if (!refuse.isEmpty())
        QVERIFY(vxtest::RefuseStatement(m_fixture->connection, refuse.section(u'|', 0, 0),
                                        refuse.section(u'|', 1, 1)));
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, vx::receipt::kSettingKey, QStringLiteral("PDF")));
    QVERIFY(Open(-1));
    if (!typed.isEmpty())
        LookUp(typed);
    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("销户按钮"));
    QStringList messages = m_dialogs->messages();
    if (asked) {
        QVERIFY(!messages.isEmpty());
        QVERIFY2(messages.takeFirst().startsWith(QStringLiteral("是否为会员编号为：")), qPrintable(messages.join(u'|')));
    }
    QCOMPARE(messages, told);
    if (!typed.isEmpty())
        QCOMPARE(m_dialogs->requests.last().icon, QMessageBox::Warning);
    QCOMPARE(Members(), 4);
    QCOMPARE(m_fixture->Balance(4), 20.125);
    QCOMPARE(m_fixture->Balance(2), 80.0);
    QCOMPARE(LedgerRows(), 0);
    QVERIFY(!m_fixture->connection.InTransaction());
    QCOMPARE(E(QStringLiteral("会员编号1"))->text(), typed);
    QVERIFY(QDir(vx::ReceiptFolder()).entryList({QStringLiteral("*.pdf")}).isEmpty());
}

// 解除挂失 gives a lost card back its use: found by the lookup again, money
// moves on it. A card that is not lost is refused.
void TestMemberAccount::cancelLost() {
    QVERIFY(Open(-1));
    LookUp(QStringLiteral("123"));
    Click(QStringLiteral("解除挂失按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("该会员没有挂失，不需要解除挂失！")});
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 1, QStringLiteral("会员状态")), QStringLiteral("正常"));

    m_dialogs->clear();
    LookUp(QStringLiteral("789"));
    QCOMPARE(Label(QStringLiteral("会员情况1")), QStringLiteral("挂失"));
    QVERIFY(!m_window->memberFound());
    // Money stays refused on the lost card shown.
    Type(E(QStringLiteral("金额1")), QStringLiteral("10"));
    Type(E(QStringLiteral("确认金额")), QStringLiteral("10"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_fixture->Balance(3), 50.0);
    Click(QStringLiteral("解除挂失按钮"));
    QCOMPARE(m_dialogs->messages(), (QStringList{QStringLiteral("会员编号0000000000789已挂失，不能充值或退款。"),
                                                 QStringLiteral("已解除挂失！")}));
    QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("成功："));
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 3, QStringLiteral("会员状态")), QStringLiteral("正常"));
    QCOMPARE(Fixture::RowTexts(m_fixture->memberView, 2).at(10), QStringLiteral("正常"));
    QVERIFY(m_window->currentRecordId().isEmpty());

    m_dialogs->clear();
    LookUp(QStringLiteral("789"));
    QVERIFY(m_window->memberFound());
    Type(E(QStringLiteral("金额1")), QStringLiteral("10"));
    Type(E(QStringLiteral("确认金额")), QStringLiteral("10"));
    Click(QStringLiteral("充值按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("充值成功！")});
    QCOMPARE(m_fixture->Balance(3), 60.0);
}

// 补卡 of a lost card: the new number asked for, the member under it in the
// state "正常", the rentals following; the ledger keeps the rows written
// under the old number and adds one of 0 naming both; the check finds
// nothing of either number, and the statement by the new number shows the
// old rows too. The old number then finds nobody.
void TestMemberAccount::replaceCard() {
    // 王五's history under the old number: the account's opening and a
    // recharge, a copy of 红楼梦 out and 西游记 returned (借书本数 counts
    // both), every counter as the rentals say.
    using namespace vx::store;
    QCOMPARE(Exec(m_fixture->connection, QStringLiteral("update 会员表 set 帐户金额=0,借书本数=2 where 自动编号=3")), 1);
    QVERIFY(vxtest::LedgerMove(m_fixture->connection, 3, kLedgerOpening, 50, QString(),
                               QDateTime(QDate(2026, 3, 1), QTime(9, 0))));
    QVERIFY(vxtest::LedgerMove(m_fixture->connection, 3, kLedgerRecharge, 30, QStringLiteral("甲"),
                               QDateTime(QDate(2026, 3, 2), QTime(9, 0))));
    const QString rental =
        QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,日租金,"
                       "合计租金,是否归还) values(?,'王五',?,?,?,10,'2026-3-2',0.5,0,?)");
    QCOMPARE(Exec(m_fixture->connection, rental, {kWang, kRedBarcode, "A0001", "红楼梦", "否"}), 1);
    QCOMPARE(Exec(m_fixture->connection, rental, {kWang, kWestBarcode, "A0002", "西游记", "是"}), 1);
    QCOMPARE(Exec(m_fixture->connection, QStringLiteral("update 图书表 set 是否借出=3 where 自动编号=1")), 1);
    m_fixture->Reload();
    QCOMPARE(Findings({kWang, kNewCard}), QStringList());

    QVERIFY(Open(2));
    LookUp(QStringLiteral("789"));
    m_dialogs->clear();
    m_dialogs->queueText(QStringLiteral("2468"));
    Click(QStringLiteral("补卡按钮"));
    QCOMPARE(m_dialogs->requests.first().kind, vx::DialogRequest::Input);
    QCOMPARE(m_dialogs->requests.first().text, QStringLiteral("请输入会员王五（原会员编号0000000000789）的新会员编号："));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("补卡"));
    QCOMPARE(m_dialogs->messages(), QStringList{QStringLiteral("补卡成功！新会员编号为0000000002468。")});
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 3, QStringLiteral("会员编号")), kNewCard);
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 3, QStringLiteral("会员状态")), QStringLiteral("正常"));
    QCOMPARE(m_fixture->Balance(3), 80.0);
    QCOMPARE(Fixture::RowTexts(m_fixture->memberView, 2).at(1), kNewCard);
    QCOMPARE(Fixture::RowTexts(m_fixture->memberView, 2).at(10), QStringLiteral("正常"));
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {kNewCard}), 2);
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {kWang}), 0);
    // The rows written under the old number are kept as written; one row
    // of 0 tells of the new card.
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 帐户明细表 where 会员自动编号=3 and 会员编号=?"), {kWang}),
             2);
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 帐户明细表 where 会员自动编号=3 and 会员编号=? and "
                                  "类别='补卡' and 金额=0 and 余额=80 and 备注=?"),
                   {kNewCard, QStringLiteral("原会员编号0000000000789，新会员编号0000000002468")}),
             1);
    QCOMPARE(Findings({kWang, kNewCard}), QStringList());
    QCOMPARE(LedgerLines(kNewCard).size(), 3);
    QVERIFY(LedgerLines(kNewCard).constFirst().contains(kWang));

    // The new card is a card like any: found, money moves on it.
    m_dialogs->clear();
    LookUp(QStringLiteral("2468"));
    QVERIFY(m_window->memberFound());
    QCOMPARE(E(QStringLiteral("会员姓名1"))->text(), QStringLiteral("王五"));
    // The old one finds nobody, lost or not.
    LookUp(QStringLiteral("789"));
    QVERIFY(!m_window->memberFound());
    QVERIFY(m_dialogs->requests.isEmpty());
}

// What 补卡 refuses stores nothing: the member keeps the lost card's number
// and state, the rentals stay, and no ledger row is written.
void TestMemberAccount::replaceCardRefused_data() {
    QTest::addColumn<QString>("typed");  // the lookup
    QTest::addColumn<QString>("answer"); // the input box; "<cancel>": cancelled
    QTest::addColumn<QString>("refuse"); // table|operation the engine refuses
    QTest::addColumn<QStringList>("told");
    QTest::newRow("a number in use") << "789" << "123" << QString()
                                     << QStringList{QStringLiteral("该会员编号已经存在，请选择其他编号！\n该编号的会员："
                                                                   "0000000000123 张三（正常）")};
    QTest::newRow("the same number")
        << "789" << "0000000000789" << QString()
        << QStringList{QStringLiteral("新会员编号与原会员编号相同，没有补卡。")};
    QTest::newRow("not digits") << "789" << "12a" << QString()
                                << QStringList{QStringLiteral("新会员编号应为13位以内的数字，没有补卡。")};
    QTest::newRow("too long") << "789" << "12345678901234" << QString()
                              << QStringList{QStringLiteral("新会员编号应为13位以内的数字，没有补卡。")};
    QTest::newRow("cancelled") << "789" << "<cancel>" << QString() << QStringList();
    QTest::newRow("a card not lost") << "123" << QString() << QString()
                                     << QStringList{QStringLiteral("会员编号0000000000123没有挂失，不能补卡！")};
    QTest::newRow("the rentals refused") << "789" << "2468" << "租借表|update"
                                         << QStringList{QStringLiteral("fixture failure")};
    QTest::newRow("the ledger row refused") << "789" << "2468" << "帐户明细表|insert"
                                            << QStringList{QStringLiteral("fixture failure")};
}

void TestMemberAccount::replaceCardRefused() {
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QFETCH(QString, refuse);
    QFETCH(QStringList, told);
    QVERIFY(vxtest::AddLedgerRental(m_fixture->connection, kWang, QStringLiteral("9787020008742"),
                                    QStringLiteral("三国演义"), 10, false) > 0);
    if (!refuse.isEmpty())
        QVERIFY(vxtest::RefuseStatement(m_fixture->connection, refuse.section(u'|', 0, 0),
                                        refuse.section(u'|', 1, 1)));
    QVERIFY(Open(-1));
    LookUp(typed);
    m_dialogs->clear();
    if (answer == QStringLiteral("<cancel>"))
        m_dialogs->queueText(QString(), false);
    else if (!answer.isEmpty())
        m_dialogs->queueText(answer);
    Click(QStringLiteral("补卡按钮"));
    QCOMPARE(m_dialogs->messages(), told);
    QCOMPARE(m_dialogs->requests.first().kind,
             answer.isEmpty() ? vx::DialogRequest::Message : vx::DialogRequest::Input);
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 3, QStringLiteral("会员编号")), kWang);
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 3, QStringLiteral("会员状态")), QStringLiteral("挂失"));
    QCOMPARE(m_fixture->Value(QStringLiteral("会员表"), 1, QStringLiteral("会员编号")), kZhang);
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 租借表 where 会员编号=?"), {kWang}), 1);
    QCOMPARE(LedgerRows(), 0);
    QVERIFY(!m_fixture->connection.InTransaction());
}

QTEST_MAIN(TestMemberAccount)
#include "tst_memberaccount.moc"

// A member's statement without a window, against figures worked out by
// hand: newest first, the book title of a rental's rows, the member as
// stored, a member whose row is gone, and the export read back. On both
// engines.

#include "common/conversions.h"
#include "ledgerfixture.h"
#include "records/membersession.h"
#include "records/statement.h"
#include "store/db.h"
#include "testsupport.h"
#include "xls/xlsreader.h"

#include <QTemporaryDir>
#include <QTest>

using vx::records::StatementModel;

namespace {
QDateTime At(int day, int hour) {
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0));
}
} // namespace

class TestStatement : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vxtest::TestDatabase> m_db;
    DbConnection m_connection;
    qint64 m_zhang = 0;
    qint64 m_li = 0;
    qint64 m_nobody = 0;

private slots:
    void initTestCase();
    void newestFirst();
    void otherMember();
    void memberGone();
    void exportReadBack();
    void postingMeanwhile();
};

// 张三: 1st 09:00 开户 +100 (甲) = 100; 10:00 押金 -20 for 《围城》 (甲) = 80;
// 李四 meanwhile 充值 +50; 2nd 09:00 退押金 +20 and 租金 -3 for 《围城》 (乙)
// = 100, 97; 11:00 押金 -30 of a rental whose row is gone (乙) = 67.
void TestStatement::initTestCase() {
    if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
        QSKIP(qPrintable(why));
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    QVERIFY(m_connection.Connect(m_db->path(), m_db->password()));
    m_zhang = vxtest::AddLedgerMember(m_connection, QStringLiteral("0000000000001"), QStringLiteral("张三"));
    m_li = vxtest::AddLedgerMember(m_connection, QStringLiteral("0000000000002"), QStringLiteral("李四"));
    m_nobody = vxtest::AddLedgerMember(m_connection, QStringLiteral("0000000000003"), QStringLiteral("王五"));
    QVERIFY(m_zhang > 0 && m_li > 0 && m_nobody > 0);
    const qint64 rental = vxtest::AddLedgerRental(m_connection, QStringLiteral("0000000000001"),
                                                  QStringLiteral("9787111111111"), QStringLiteral("围城"), 20, true);
    const qint64 gone = vxtest::AddLedgerRental(m_connection, QStringLiteral("0000000000001"),
                                                QStringLiteral("9787222222222"), QStringLiteral("边城"), 30, false);
    QVERIFY(rental > 0 && gone > 0);
    QCOMPARE(m_connection.Execute(QStringLiteral("delete from 租借表 where 自动编号=?"), {gone}), qint64(1));
    using namespace vx::store;
    const QString jia = QStringLiteral("甲");
    const QString yi = QStringLiteral("乙");
    QVERIFY(vxtest::LedgerMove(m_connection, m_zhang, kLedgerRegistration, 100, jia, At(1, 9)));
    QVERIFY(vxtest::LedgerMove(m_connection, m_zhang, kLedgerDeposit, -20, jia, At(1, 10), rental));
    QVERIFY(vxtest::LedgerMove(m_connection, m_li, kLedgerRecharge, 50, jia, At(1, 11)));
    QVERIFY(vxtest::LedgerMove(m_connection, m_zhang, kLedgerDepositBack, 20, yi, At(2, 9), rental));
    QVERIFY(vxtest::LedgerMove(m_connection, m_zhang, kLedgerRent, -3, yi, At(2, 9), rental));
    QVERIFY(vxtest::LedgerMove(m_connection, m_zhang, kLedgerDeposit, -30, yi, At(2, 11), gone));
}

void TestStatement::newestFirst() {
    StatementModel model;
    QVERIFY(model.Load(m_connection, m_zhang));
    QVERIFY(model.memberFound());
    QCOMPARE(model.memberCode(), QStringLiteral("0000000000001"));
    QCOMPARE(model.memberName(), QStringLiteral("张三"));
    QCOMPARE(vx::MoneyText(model.memberBalance()), QStringLiteral("67.00"));
    QCOMPARE(model.rowCount(), 5);
    QStringList rows;
    for (int i = 0; i < model.rowCount(); ++i)
        rows << model.RowTexts(i).mid(1).join(u'|');
    QCOMPARE(rows, (QStringList{
                       QStringLiteral("2026年3月2日11时|押金|-30.00|67.00|乙||"),
                       QStringLiteral("2026年3月2日9时|租金|-3.00|97.00|乙|围城|"),
                       QStringLiteral("2026年3月2日9时|退押金|20.00|100.00|乙|围城|"),
                       QStringLiteral("2026年3月1日10时|押金|-20.00|80.00|甲|围城|"),
                       QStringLiteral("2026年3月1日9时|开户|100.00|100.00|甲||"),
                   }));
    // The keys fall: the newest movement is the last written.
    for (int i = 1; i < model.rows().size(); ++i)
        QVERIFY(model.rows().at(i - 1).key > model.rows().at(i).key);
    // The view shows the same texts.
    QCOMPARE(model.data(model.index(1, StatementModel::kTitle)).toString(), QStringLiteral("围城"));
    QCOMPARE(model.headerData(StatementModel::kBalance, Qt::Horizontal).toString(), QStringLiteral("余额"));
}

void TestStatement::otherMember() {
    StatementModel model;
    QVERIFY(model.Load(m_connection, m_li));
    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.RowTexts(0).mid(2, 3),
             (QStringList{QStringLiteral("充值"), QStringLiteral("50.00"), QStringLiteral("50.00")}));
    // A member with no movement has an empty statement.
    QVERIFY(model.Load(m_connection, m_nobody));
    QVERIFY(model.memberFound());
    QCOMPARE(model.rowCount(), 0);
}

// A member deleted after their movements: the statement shows what the
// ledger kept.
void TestStatement::memberGone() {
    const qint64 member =
        vxtest::AddLedgerMember(m_connection, QStringLiteral("0000000000009"), QStringLiteral("赵六"));
    QVERIFY(vxtest::LedgerMove(m_connection, member, vx::store::kLedgerRecharge, 10, QStringLiteral("甲"), At(3, 9)));
    QVERIFY(vxtest::LedgerMove(m_connection, member, vx::store::kLedgerRefund, -10, QStringLiteral("甲"), At(3, 10)));
    // Deleted as the member list's 删除当前记录 does, the account at 0.
    struct Yes : vx::Prompter {
        void Tell(const vx::Notice&) override {}
        bool Ask(const vx::Notice&) override { return true; }
    } yes;
    QVERIFY(vx::records::MemberSession::DeleteListRow(
                m_connection, yes, {QString::number(member), QStringLiteral("0000000000009"), QStringLiteral("赵六")})
                .done());
    StatementModel model;
    QVERIFY(model.Load(m_connection, member));
    QVERIFY(!model.memberFound());
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(model.RowTexts(0).at(StatementModel::kKind), QStringLiteral("退款"));
}

void TestStatement::exportReadBack() {
    StatementModel model;
    QVERIFY(model.Load(m_connection, m_zhang));
    QTemporaryDir out;
    const QString path = out.filePath(QStringLiteral("帐户明细.xls"));
    QString error;
    QVERIFY2(model.Export(path, &error), qPrintable(error));
    vx::XlsReader reader;
    QVERIFY2(reader.open(path), qPrintable(reader.errorString()));
    vx::XlsSheet sheet;
    QVERIFY(reader.readSheet(0, sheet));
    QCOMPARE(sheet.rowTexts(0), StatementModel::Headers());
    for (int i = 0; i < model.rowCount(); ++i)
        QCOMPARE(sheet.rowTexts(i + 1), model.RowTexts(i));
}

// A recharge posted at another workstation between the statement's two
// reads: the balance shown is the newest row's 余额, never a balance whose
// movement the list lacks.
void TestStatement::postingMeanwhile() {
    DbConnection other;
    QVERIFY(other.Connect(m_db->path(), m_db->password()));
    StatementModel model;
    {
        vxtest::PostMeanwhile meanwhile(2, [&] {
            QVERIFY(vxtest::LedgerMove(other, m_li, vx::store::kLedgerRecharge, 5, QStringLiteral("丙"), At(4, 9)));
        });
        QVERIFY(model.Load(m_connection, m_li));
        QVERIFY(meanwhile.posted());
    }
    QVERIFY(model.rowCount() > 0);
    QCOMPARE(vx::MoneyText(model.memberBalance()), vx::MoneyText(model.rows().constFirst().balance));
    QVERIFY(model.Load(m_connection, m_li));
    QCOMPARE(vx::MoneyText(model.memberBalance()), vx::MoneyText(model.rows().constFirst().balance));
    QCOMPARE(model.RowTexts(0).at(StatementModel::kKind), vx::store::kLedgerRecharge);
}

QTEST_MAIN(TestStatement)
#include "tst_statement.moc"

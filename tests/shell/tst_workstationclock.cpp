// The main window on a workstation whose clock is off the database server's:
// at start its status bar says by how much once that is more than two
// minutes, and shows the server's date. On the file (one machine, one
// clock) it never says so.

#include "common/clock.h"
#include "common/settings.h"
#include "shell/mainwindow.h"
#include "testsupport.h"

#include <QLabel>
#include <QTest>

#include <memory>

class TestWorkstationClock : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init() {
        m_db = std::make_unique<vxtest::TestDatabase>();
        QVERIFY(m_db->isValid());
        // On the server the program finds its database through soft.ini, as
        // a workstation does.
        if (m_db->onServer()) {
            QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("类型"),
                                       QStringLiteral("postgresql")));
            QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kDatabaseSection, QStringLiteral("连接"), m_db->path()));
        }
        m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    }
    void cleanup() {
        vx::SetClock({});
        vx::SetSystemClockSkew(0);
        m_dialogs.reset();
        m_db.reset();
    }

    // `skew`: how far the workstation's clock runs ahead of the server's,
    // in seconds. Its clock reads 23:30 on 13 December.
    void statusBarAtStart_data() {
        QTest::addColumn<int>("skew");
        QTest::addColumn<QString>("onServer");
        const QString date = QStringLiteral("当前日期：2026年12月13日");
        QTest::newRow("same clock") << 0 << date;
        QTest::newRow("119 s ahead") << 119 << date;
        QTest::newRow("121 s ahead") << 121
                                     << date + QStringLiteral("　本机时钟比服务器快2分钟，租金和日结按服务器时间计算");
        QTest::newRow("3 h behind: the server's date")
            << -3 * 3600 << QStringLiteral("当前日期：2026年12月14日　本机时钟比服务器慢3小时，租金和日结按服务器时间计算");
        QTest::newRow("1 day 1 h 30 min ahead")
            << (25 * 60 + 30) * 60
            << QStringLiteral("当前日期：2026年12月12日　本机时钟比服务器快1天1小时30分钟，租金和日结按服务器时间计算");
    }
    void statusBarAtStart() {
        QFETCH(int, skew);
        QFETCH(QString, onServer);
        vx::SetSystemClockSkew(qint64(skew) * 1000);
        vx::SetClock([] { return QDateTime(QDate(2026, 12, 13), QTime(23, 30)); });

        MainWindow window;
        QVERIFY(window.Start());
        QVERIFY(m_dialogs->requests.isEmpty());
        auto* part = window.findChild<QLabel*>(QStringLiteral("状态条1_3"));
        QVERIFY(part);
        QCOMPARE(part->text(), m_db->onServer() ? onServer : QStringLiteral("当前日期：2026年12月13日"));
    }

private:
    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
};

QTEST_MAIN(TestWorkstationClock)
#include "tst_workstationclock.moc"

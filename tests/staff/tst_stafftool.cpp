// vornlex-db create --admin and vornlex-db staff, run as the process an
// administrator runs, with the passwords from VX_ADMIN_PASSWORD.

#include "common/adminpassword.h"
#include "store/db.h"
#include "testsupport.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace {

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// `staffPassword`: VX_ADMIN_PASSWORD for the run; none set when empty.
// Standard input is closed: no terminal to ask at.
Result Tool(const QStringList& arguments, const std::optional<QString>& staffPassword = std::nullopt) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The runner's own VX_ADMIN_PASSWORD is removed first, so a run asked to have none never picks
    // it up. An empty QString is still inserted, which sets the variable to empty; the tests rely
    // on this to tell an unset variable from an empty one.
    environment.remove(QStringLiteral("VX_ADMIN_PASSWORD"));
    if (staffPassword)
        environment.insert(QStringLiteral("VX_ADMIN_PASSWORD"), *staffPassword);
    process.setProcessEnvironment(environment);
    process.setStandardInputFile(QProcess::nullDevice());
    // The tool under test is the vornlex-db binary in the directory named by VX_RUN_DIR.
    process.start(qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db"), arguments);
    Result result;
    // The wait is 120000 ms. If the process fails to start, times out or errors, the default
    // Result comes back with exit code -1 and no output.
    if (!process.waitForFinished(120000))
        return result;
    // A crash also reads as -1, so checks against 0, 1 or 2 fail rather than pass by chance.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The 密码 hash of `name` in the database at `path`.
QString HashOf(const QString& path, const QString& name) {
    DbConnection connection;
    // The connection uses the same test password that the runs pass with --password.
    if (!connection.Connect(path, vxtest::kTestPassword))
        return {};
    DbRecordset rs;
    rs.Bind(&connection);
    QString hash;
    // An empty string is returned when the query fails, when the name is missing or when it
    // matches more than one row (RecordCount() != 1).
    if (!rs.OpenSql(QStringLiteral("select 密码 from 职员表 where 职员姓名 = ?"), {name}) || rs.RecordCount() != 1 ||
        !rs.ReadText(0, hash))
        return {};
    return hash;
}

} // namespace

class TestStaffTool : public QObject {
    Q_OBJECT
private slots:
    // The temporary directory holds every database these slots create, and QTemporaryDir removes
    // it when the test object is destroyed.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // create --admin: the new database's first administrator, with the
    // password of the environment; none without a password.
    void createWithAdministrator() {
        const QString path = m_dir.filePath(QStringLiteral("admin.db"));
        const Result created = Tool({QStringLiteral("create"), path, QStringLiteral("--password"),
                                     vxtest::kTestPassword, QStringLiteral("--admin"), QStringLiteral("馆长")},
                                    QStringLiteral("开门芝麻"));
        QVERIFY2(created.exitCode == 0, qPrintable(created.err));
        const Result listed = Tool({QStringLiteral("staff"), path, QStringLiteral("--password"), vxtest::kTestPassword,
                                    QStringLiteral("list")});
        QCOMPARE(listed.exitCode, 0);
        // list prints one line per staff member with fields joined by '|'. Only the leading
        // name|role|status part is checked here.
        const QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.at(0).startsWith(QStringLiteral("馆长|管理员|在职|")), qPrintable(lines.at(0)));
        // The stored value is a hash, so it is checked with Matches and not compared as plain
        // text.
        QVERIFY(vx::adminpassword::Matches(HashOf(path, QStringLiteral("馆长")), QStringLiteral("开门芝麻")));

        // No password, and no terminal to ask at: nothing is made.
        const QString none = m_dir.filePath(QStringLiteral("none.db"));
        // With no password argument the variable is unset. The run must end with exit code 2, name
        // the variable on stderr and leave no database file.
        const Result refused = Tool({QStringLiteral("create"), none, QStringLiteral("--password"),
                                     vxtest::kTestPassword, QStringLiteral("--admin"), QStringLiteral("馆长")});
        QCOMPARE(refused.exitCode, 2);
        QVERIFY(refused.err.contains(QStringLiteral("VX_ADMIN_PASSWORD")));
        QVERIFY(!QFile::exists(none));
        // The same path is reused because the refused run made nothing. Here the variable is set
        // but empty, and it must be refused in the same way.
        const Result empty = Tool({QStringLiteral("create"), none, QStringLiteral("--password"), vxtest::kTestPassword,
                                   QStringLiteral("--admin"), QStringLiteral("馆长")},
                                  QString());
        QCOMPARE(empty.exitCode, 2);
        QVERIFY(!QFile::exists(none));
    }

    // staff add, the refusals, disable, password and list.
    void staffCommand() {
        const QString path = m_dir.filePath(QStringLiteral("staff.db"));
        QCOMPARE(Tool({QStringLiteral("create"), path, QStringLiteral("--password"), vxtest::kTestPassword}).exitCode,
                 0);
        // Each staff subcommand is prefixed with the database path and its password, and the
        // optional VX_ADMIN_PASSWORD is passed through.
        const auto staff = [&](const QStringList& words, const std::optional<QString>& pw = std::nullopt) {
            return Tool(
                QStringList{QStringLiteral("staff"), path, QStringLiteral("--password"), vxtest::kTestPassword} + words,
                pw);
        };
        QCOMPARE(
            staff({QStringLiteral("add"), QStringLiteral("甲"), QStringLiteral("--role"), QStringLiteral("管理员")},
                  QStringLiteral("pw1"))
                .exitCode,
            0);
        QCOMPARE(
            staff({QStringLiteral("add"), QStringLiteral("小王"), QStringLiteral("--role"), QStringLiteral("店员")},
                  QStringLiteral("pw2"))
                .exitCode,
            0);
        // A name already present is refused with exit 1 even when a different role is given.
        const Result duplicate =
            staff({QStringLiteral("add"), QStringLiteral("小王"), QStringLiteral("--role"), QStringLiteral("主管")},
                  QStringLiteral("pw3"));
        QCOMPARE(duplicate.exitCode, 1);
        QVERIFY2(duplicate.err.contains(QStringLiteral("已有同名的职员")), qPrintable(duplicate.err));
        // An unknown role (老板) and a missing --role are usage errors with exit 2, unlike the
        // refusals of existing data, which give 1.
        QCOMPARE(
            staff({QStringLiteral("add"), QStringLiteral("小李"), QStringLiteral("--role"), QStringLiteral("老板")},
                  QStringLiteral("pw"))
                .exitCode,
            2);
        QCOMPARE(staff({QStringLiteral("add"), QStringLiteral("小李")}, QStringLiteral("pw")).exitCode, 2);
        // 甲 is the only active administrator, because 小王 is a 店员, so disabling 甲 is refused.
        const Result last = staff({QStringLiteral("disable"), QStringLiteral("甲")});
        QCOMPARE(last.exitCode, 1);
        QVERIFY2(last.err.contains(QStringLiteral("最后一个在职的管理员")), qPrintable(last.err));
        QCOMPARE(staff({QStringLiteral("disable"), QStringLiteral("小王")}).exitCode, 0);
        QCOMPARE(staff({QStringLiteral("disable"), QStringLiteral("nobody")}).exitCode, 1);
        // The new password is read from the environment. Afterwards the hash must match pw9 and no
        // longer pw1.
        QCOMPARE(staff({QStringLiteral("password"), QStringLiteral("甲")}, QStringLiteral("pw9")).exitCode, 0);
        QVERIFY(vx::adminpassword::Matches(HashOf(path, QStringLiteral("甲")), QStringLiteral("pw9")));
        QVERIFY(!vx::adminpassword::Matches(HashOf(path, QStringLiteral("甲")), QStringLiteral("pw1")));

        const Result listed = staff({QStringLiteral("list")});
        QCOMPARE(listed.exitCode, 0);
        QStringList lines = listed.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // section(u'|', 0, 2) keeps fields 0 to 2, for example "小王|店员|停用". The compare is ordered,
        // so 甲 must be listed before 小王.
        for (QString& line : lines)
            line = line.section(u'|', 0, 2);
        QCOMPARE(lines, (QStringList{QStringLiteral("甲|管理员|在职"), QStringLiteral("小王|店员|停用")}));
    }

    // The demonstration library's documented account.
    void demoAdministrator() {
        const QString path = m_dir.filePath(QStringLiteral("demo.db"));
        // With --demo the database must contain the account 管理员 with the password demo.
        QCOMPARE(Tool({QStringLiteral("create"), path, QStringLiteral("--demo"), QStringLiteral("--password"),
                       vxtest::kTestPassword})
                     .exitCode,
                 0);
        QVERIFY(vx::adminpassword::Matches(HashOf(path, QStringLiteral("管理员")), QStringLiteral("demo")));
    }

private:
    // Every slot shares this directory and uses its own file name inside it.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestStaffTool)
#include "tst_stafftool.moc"

// Where the data lives: beside a portable program, in the user's data folder
// for an installed one, or where VORNLEX_DATA_DIR or "文件=" say; and the
// user's folder as the first start makes it.

#include "common/datafolder.h"
#include "common/settings.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace vx;

namespace {

// A run directory and a home of their own, with the environment the rule
// reads set for the test and put back afterwards.
class Place {
public:
    Place() {
        m_saved[0] = qgetenv("HOME");
        m_saved[1] = qgetenv("XDG_DATA_HOME");
        m_saved[2] = qgetenv(kDataDirVariable);
        QDir().mkpath(run());
        QDir().mkpath(home());
        qputenv("HOME", home().toUtf8());
        qunsetenv("XDG_DATA_HOME");
        qunsetenv(kDataDirVariable);
        SetRunDirectory(run());
    }
    ~Place() {
        vxtest::ResetRunDirectory();
        const char* names[] = {"HOME", "XDG_DATA_HOME", kDataDirVariable};
        for (int i = 0; i < 3; ++i) {
            if (m_saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], m_saved[i]);
        }
    }
    bool isValid() const { return m_dir.isValid(); }
    QString run() const { return m_dir.path() + QStringLiteral("/opt/vornlex"); }
    QString home() const { return m_dir.path() + QStringLiteral("/home/reader"); }
    QString root() const { return m_dir.path(); }
    void markPackaged() const {
        QFile marker(run() + u'/' + kPackageMarker);
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_saved[3];
};

QString IniKey(const QString& key) {
    return IniFile::Read(IniPath(), kSystemSection, key);
}

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT
private slots:
    void location_data();
    void location();
    void readOnlyRunDirectory();
    void sharedFileSetting_data();
    void sharedFileSetting();
    void firstStartMakesPrivateFolder();
    void firstStartKeepsWhatIsThere();
    void portableRunDirectoryIsLeftAlone();
};

void TestDataFolder::location_data() {
    QTest::addColumn<bool>("packaged");
    QTest::addColumn<QString>("xdgDataHome"); // "<root>" stands for the test's folder
    QTest::addColumn<QString>("dataDirVariable");
    QTest::addColumn<QString>("expected"); // "<run>", "<home>", "<root>"

    QTest::newRow("portable: beside the program") << false << QString() << QString() << "<run>";
    QTest::newRow("portable, XDG set: still beside the program") << false << "<root>/xdg" << QString() << "<run>";
    QTest::newRow("package: ~/.local/share") << true << QString() << QString() << "<home>/.local/share/vornlex";
    QTest::newRow("package: XDG_DATA_HOME") << true << "<root>/xdg" << QString() << "<root>/xdg/vornlex";
    QTest::newRow("package: a relative XDG_DATA_HOME is ignored")
        << true << "relative/xdg" << QString() << "<home>/.local/share/vornlex";
    QTest::newRow("package: VORNLEX_DATA_DIR") << true << "<root>/xdg"
                                               << "<root>/demo"
                                               << "<root>/demo";
    QTest::newRow("portable: VORNLEX_DATA_DIR") << false << QString() << "<root>/demo"
                                                << "<root>/demo";
}

void TestDataFolder::location() {
    QFETCH(bool, packaged);
    QFETCH(QString, xdgDataHome);
    QFETCH(QString, dataDirVariable);
    QFETCH(QString, expected);
    Place place;
    QVERIFY(place.isValid());
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("<run>"), place.run())
            .replace(QStringLiteral("<home>"), place.home())
            .replace(QStringLiteral("<root>"), place.root());
    };
    if (packaged)
        place.markPackaged();
    if (!xdgDataHome.isEmpty())
        qputenv("XDG_DATA_HOME", expand(xdgDataHome).toUtf8());
    if (!dataDirVariable.isEmpty())
        qputenv(kDataDirVariable, expand(dataDirVariable).toUtf8());

    const QString data = expand(expected);
    QCOMPARE(DataDirectory(), data);
    QCOMPARE(DataBesideProgram(), data == place.run());
    QCOMPARE(IniPath(), data + QStringLiteral("/soft.ini"));
    QCOMPARE(DatabasePath(), data + QStringLiteral("/data/db.db"));
    QCOMPARE(DatabaseLocation(), data + QStringLiteral("/data/db.db"));
    QCOMPARE(BackupFolder(), data + QStringLiteral("/BACKUP"));
    QCOMPARE(ReceiptFolder(), data + QStringLiteral("/小票"));
    // The programs and the picture stay in the run directory.
    QCOMPARE(RunDirectory(), place.run());
}

void TestDataFolder::readOnlyRunDirectory() {
    if (::geteuid() == 0)
        QSKIP("the superuser may write into any folder");
    Place place;
    QVERIFY(place.isValid());
    QVERIFY(
        QFile::setPermissions(place.run(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString data = DataDirectory();
    QFile::setPermissions(place.run(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(data, place.home() + QStringLiteral("/.local/share/vornlex"));
}

void TestDataFolder::sharedFileSetting_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected"); // relative to the test's folder, or absolute as written
    QTest::newRow("absolute") << "<root>/srv/library.db"
                              << "<root>/srv/library.db";
    QTest::newRow("relative to the data folder") << "shared/library.db"
                                                 << "<home>/.local/share/vornlex/shared/library.db";
    QTest::newRow("empty: the folder's own") << QString() << "<home>/.local/share/vornlex/data/db.db";
}

void TestDataFolder::sharedFileSetting() {
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    Place place;
    QVERIFY(place.isValid());
    place.markPackaged();
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("<home>"), place.home()).replace(QStringLiteral("<root>"), place.root());
    };
    QVERIFY(QDir().mkpath(DataDirectory()));
    QVERIFY(IniFile::Write(IniPath(), kDatabaseSection, QStringLiteral("文件"), expand(setting)));
    QCOMPARE(DatabasePath(), expand(expected));
    QCOMPARE(DatabaseLocation(), expand(expected));
}

void TestDataFolder::firstStartMakesPrivateFolder() {
    Place place;
    QVERIFY(place.isValid());
    place.markPackaged();
    QString error;
    QVERIFY2(PrepareDataDirectory(&error), qPrintable(error));
    const QString data = place.home() + QStringLiteral("/.local/share/vornlex");
    QVERIFY(QFileInfo(data + QStringLiteral("/data")).isDir());
    QCOMPARE(QFileInfo(data).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                              QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    QCOMPARE(QFileInfo(IniPath()).permissions(),
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    // A key of this user's own, never the shipped default.
    const QString key = IniKey(QStringLiteral("数据库密码"));
    QCOMPARE(key.size(), 32);
    QCOMPARE(settings::DatabasePassword(), key);
    QCOMPARE(IniKey(QStringLiteral("自动备份")), QStringLiteral("每天"));
    QCOMPARE(IniKey(QStringLiteral("保留份数")), QStringLiteral("7"));

    // A second user draws another key.
    Place other;
    other.markPackaged();
    QVERIFY(PrepareDataDirectory());
    QVERIFY(IniPath() != place.home() + QStringLiteral("/.local/share/vornlex/soft.ini"));
    QVERIFY(IniKey(QStringLiteral("数据库密码")) != key);
}

void TestDataFolder::firstStartKeepsWhatIsThere() {
    Place place;
    QVERIFY(place.isValid());
    place.markPackaged();
    // A database put there before the first start keeps the default key.
    QVERIFY(QDir().mkpath(DataDirectory() + QStringLiteral("/data")));
    {
        QFile db(DataDirectory() + QStringLiteral("/data/db.db"));
        QVERIFY(db.open(QIODevice::WriteOnly));
    }
    QVERIFY(PrepareDataDirectory());
    QCOMPARE(IniKey(QStringLiteral("数据库密码")), QString());
    QCOMPARE(settings::DatabasePassword(), QStringLiteral("482915"));

    // A soft.ini of the user's is kept as it is, and made theirs alone.
    QVERIFY(IniFile::Write(IniPath(), kUserSection, QStringLiteral("押金折扣"), QStringLiteral("8")));
    QVERIFY(QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(PrepareDataDirectory());
    QCOMPARE(settings::DepositDiscount(), QStringLiteral("8"));
    QCOMPARE(QFileInfo(IniPath()).permissions() & QFile::ReadOther, QFile::Permissions());
}

void TestDataFolder::portableRunDirectoryIsLeftAlone() {
    Place place;
    QVERIFY(place.isValid());
    QVERIFY(PrepareDataDirectory());
    QVERIFY(!QFileInfo::exists(IniPath()));
    QVERIFY(!QFileInfo::exists(place.home() + QStringLiteral("/.local/share/vornlex")));
    QCOMPARE(settings::DatabasePassword(), QStringLiteral("482915"));
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"

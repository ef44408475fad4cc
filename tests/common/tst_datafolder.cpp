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

#include <sys/stat.h>
#include <unistd.h>

using namespace vx;

namespace {

// A run directory and a home of their own, with the environment the rule
// reads set for the test and put back afterwards.
class Place {
public:
    // Each variable's earlier value is saved before anything is changed, so the destructor can put
    // back exactly what the test process had.
    Place() {
        // qgetenv gives a null array for a variable that was unset, which the destructor uses to
        // tell "unset" apart from "set to an empty value".
        m_saved[0] = qgetenv("HOME");
        m_saved[1] = qgetenv("XDG_DATA_HOME");
        m_saved[2] = qgetenv(kDataDirVariable);
        // Folders another user may enter, up to the library's own.
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        // Each of the two folders is made, then every folder from it up to the temporary root is
        // opened to others, one level at a time through QFileInfo::path(). For run() that is
        // opt/vornlex, then opt. This lets the other-user probe in CheckPrivate reach files below
        // them.
        for (const QString& dir : {run(), home()}) {
            QDir().mkpath(dir);
            for (QString d = dir; d != m_dir.path(); d = QFileInfo(d).path())
                ::chmod(QFile::encodeName(d).constData(), 0755);
        }
        // With HOME pointed here, the installed default lands at <home>/.local/share/vornlex,
        // which the expected paths in the tests spell out.
        qputenv("HOME", home().toUtf8());
        // Both variables are cleared so every test starts from the rule's defaults. Rows that need
        // them set them explicitly after the Place is built.
        qunsetenv("XDG_DATA_HOME");
        qunsetenv(kDataDirVariable);
        // From here on the code under test takes run() as the program's own folder.
        SetRunDirectory(run());
    }
    // The run directory is reset first. The environment is restored afterwards, and the temporary
    // folder is removed last, when m_dir is destroyed after this body.
    ~Place() {
        vxtest::ResetRunDirectory();
        const char* names[] = {"HOME", "XDG_DATA_HOME", kDataDirVariable};
        for (int i = 0; i < 3; ++i) {
            // A null saved value means the variable did not exist before, so it is removed rather
            // than set to empty.
            if (m_saved[i].isNull())
                qunsetenv(names[i]);
            else
                qputenv(names[i], m_saved[i]);
        }
    }
    // False when the temporary folder could not be made. Every test checks this before relying on
    // run() or home().
    bool isValid() const { return m_dir.isValid(); }
    QString run() const { return m_dir.path() + QStringLiteral("/opt/vornlex"); }
    QString home() const { return m_dir.path() + QStringLiteral("/home/reader"); }
    QString root() const { return m_dir.path(); }
    // The empty marker file in the run directory is what turns a run into an installed one.
    // Without it, the portable rows' data stays beside the program. A failed QVERIFY here returns
    // only from this helper, but the test is still marked failed.
    void markPackaged() const {
        QFile marker(run() + u'/' + kPackageMarker);
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }

private:
    // Removed with everything in it when the Place is destroyed. That is why readOnlyRunDirectory
    // gives write access back before it compares.
    QTemporaryDir m_dir;
    // Same order as the names array in the destructor: HOME, XDG_DATA_HOME, then the data folder
    // variable.
    QByteArray m_saved[3];
};

// Reads from whatever IniPath() is at the moment of the call, so after a second Place is built it
// reads that Place's soft.ini.
QString IniKey(const QString& key) {
    return IniFile::Read(IniPath(), kSystemSection, key);
}

// A missing file and an empty one both give an empty array. newDatabaseKey therefore checks
// whether soft.ini exists separately.
QByteArray FileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A file with exactly the mode `mode`.
bool WriteFile(const QString& path, const QByteArray& text, int mode) {
    // The mode a new file gets depends on the umask, so the exact mode is set afterwards with
    // chmod. The file is closed before that so its contents are on disk. A short write gives
    // false.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), static_cast<mode_t>(mode)) == 0;
}

// Every path given is neither readable by another user nor open to them.
// `open` is a folder another user may enter, where a file of theirs to read
// shows that the reader would read what it is allowed to.
void CheckPrivate(const QStringList& files, const QStringList& folders, const QString& open) {
    // Folders must be exactly 0700 and files exactly 0600. The failure message prints the actual
    // mode in octal, for example "…/data: 755".
    for (const QString& folder : folders)
        QVERIFY2(vxtest::ModeOf(folder) == 0700,
                 qPrintable(QStringLiteral("%1: %2").arg(folder).arg(vxtest::ModeOf(folder), 0, 8)));
    for (const QString& file : files)
        QVERIFY2(vxtest::ModeOf(file) == 0600,
                 qPrintable(QStringLiteral("%1: %2").arg(file).arg(vxtest::ModeOf(file), 0, 8)));
    // The control file, readable by all in a folder others may enter, proves the probe works: a
    // result of 1 here means a 0 for the private files really reflects their protection.
    const QString control = open + QStringLiteral("/open.txt");
    QVERIFY(WriteFile(control, "anyone may read this", 0644));
    QString why;
    const int readable = vxtest::ReadableByAnotherUser(control, &why);
    // A negative result means the probe could not run as another user at all. Only the mode checks
    // above then count.
    if (readable < 0) {
        qInfo("not read as another user: %s", qPrintable(why));
        return;
    }
    QCOMPARE(readable, 1);
    // Each private file must give 0, that is, unreadable by the other user.
    for (const QString& file : files)
        QVERIFY2(vxtest::ReadableByAnotherUser(file, &why) == 0,
                 qPrintable(file + QStringLiteral(": read by the user nobody")));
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
    void newDatabaseKey_data();
    void newDatabaseKey();
    void startNarrowsLooseFolder_data();
    void startNarrowsLooseFolder();
};

// The placeholders are expanded in location() once the Place exists. The variable wins over both
// XDG_DATA_HOME and the run directory, and a portable run ignores XDG_DATA_HOME.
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
    // Empty columns leave the variable unset, as the Place left it.
    if (!xdgDataHome.isEmpty())
        qputenv("XDG_DATA_HOME", expand(xdgDataHome).toUtf8());
    if (!dataDirVariable.isEmpty())
        qputenv(kDataDirVariable, expand(dataDirVariable).toUtf8());

    // Every derived path hangs off the same folder. For the "package: XDG_DATA_HOME" row, data is
    // <root>/xdg/vornlex, so soft.ini is <root>/xdg/vornlex/soft.ini and the database is
    // <root>/xdg/vornlex/data/db.db.
    const QString data = expand(expected);
    QCOMPARE(DataDirectory(), data);
    // True only in the plain portable rows. "portable: VORNLEX_DATA_DIR" gives false, because its
    // data is <root>/demo.
    QCOMPARE(DataBesideProgram(), data == place.run());
    QCOMPARE(IniPath(), data + QStringLiteral("/soft.ini"));
    QCOMPARE(DatabasePath(), data + QStringLiteral("/data/db.db"));
    QCOMPARE(DatabaseLocation(), data + QStringLiteral("/data/db.db"));
    QCOMPARE(BackupFolder(), data + QStringLiteral("/BACKUP"));
    QCOMPARE(ReceiptFolder(), data + QStringLiteral("/小票"));
    // The programs and the picture stay in the run directory.
    QCOMPARE(RunDirectory(), place.run());
}

// There is no package marker here: an unwritable run directory alone must send the data to the
// user's folder.
void TestDataFolder::readOnlyRunDirectory() {
    if (::geteuid() == 0)
        QSKIP("the superuser may write into any folder");
    Place place;
    QVERIFY(place.isValid());
    // The owner's write bit is taken away, so a portable run cannot keep its data beside the
    // program.
    QVERIFY(
        QFile::setPermissions(place.run(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    const QString data = DataDirectory();
    // Write access is given back before the comparison, because a failing QCOMPARE returns at once
    // and would leave a folder the temporary directory cannot remove.
    QFile::setPermissions(place.run(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(data, place.home() + QStringLiteral("/.local/share/vornlex"));
}

// An absolute setting is used as written. A relative one is joined to the data folder. An empty
// one falls back to the folder's own data/db.db.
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
    // Packaged, so the data folder is <home>/.local/share/vornlex, which the relative and empty
    // rows expect.
    place.markPackaged();
    const auto expand = [&](QString text) {
        return text.replace(QStringLiteral("<home>"), place.home()).replace(QStringLiteral("<root>"), place.root());
    };
    // The data folder is made first, so the soft.ini written next has a folder to go in.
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
    // Only the group and other bits are masked in. All of them must be clear.
    QCOMPARE(QFileInfo(data).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup |
                                              QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
    // Qt reports the owner bits also as user bits for the file's owner, so both pairs are
    // expected, and nothing else.
    QCOMPARE(QFileInfo(IniPath()).permissions(),
             QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser));
    // A key of this user's own, never the shipped default.
    const QString key = IniKey(QStringLiteral("数据库密码"));
    // A key drawn on first start is 32 characters long. The settings reader must return that same
    // key.
    QCOMPARE(key.size(), 32);
    QCOMPARE(settings::DatabasePassword(), key);
    // Besides the key, the first start writes daily automatic backups keeping 7 copies.
    QCOMPARE(IniKey(QStringLiteral("自动备份")), QStringLiteral("每天"));
    QCOMPARE(IniKey(QStringLiteral("保留份数")), QStringLiteral("7"));

    // A second user draws another key.
    Place other;
    other.markPackaged();
    QVERIFY(PrepareDataDirectory());
    // IniPath() now follows the second user's home, so the key read next is theirs.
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
    // The key in soft.ini stays empty, and the settings fall back to the shipped default.
    QCOMPARE(IniKey(QStringLiteral("数据库密码")), QString());
    QCOMPARE(settings::DatabasePassword(), QStringLiteral("482915"));

    // A soft.ini of the user's is kept as it is, and made theirs alone.
    QVERIFY(IniFile::Write(IniPath(), kUserSection, QStringLiteral("押金折扣"), QStringLiteral("8")));
    QVERIFY(QFile::setPermissions(IniPath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    QVERIFY(PrepareDataDirectory());
    QCOMPARE(settings::DepositDiscount(), QStringLiteral("8"));
    QCOMPARE(QFileInfo(IniPath()).permissions() & QFile::ReadOther, QFile::Permissions());
}

// No marker, so the run is portable. Preparing creates neither a soft.ini beside the program nor a
// folder in the home, and the default key stays.
void TestDataFolder::portableRunDirectoryIsLeftAlone() {
    Place place;
    QVERIFY(place.isValid());
    QVERIFY(PrepareDataDirectory());
    QVERIFY(!QFileInfo::exists(IniPath()));
    QVERIFY(!QFileInfo::exists(place.home() + QStringLiteral("/.local/share/vornlex")));
    QCOMPARE(settings::DatabasePassword(), QStringLiteral("482915"));
}

// A new database's key: drawn at random and kept in the folder's soft.ini,
// whatever the kind of folder; a key set on purpose, or a database already
// there, is left as it is.
void TestDataFolder::newDatabaseKey_data() {
    // "named" points the variable at <root>/demo. portable uses the run directory, which the Place
    // already made. package uses the user's folder.
    QTest::addColumn<QString>("folder");    // "portable", "package", "named"
    QTest::addColumn<QString>("iniBefore"); // soft.ini as it was; "<none>": no file
    QTest::addColumn<bool>("databaseThere");
    QTest::addColumn<QString>("expected"); // the key read afterwards; "<drawn>": a new one

    const QString none = QStringLiteral("<none>");
    const QString drawn = QStringLiteral("<drawn>");
    QTest::newRow("portable, nothing there") << "portable" << none << false << drawn;
    QTest::newRow("package, nothing there") << "package" << none << false << drawn;
    QTest::newRow("named folder, nothing there") << "named" << none << false << drawn;
    QTest::newRow("portable, soft.ini without a key: the key is added")
        << "portable" << QStringLiteral("[用户配置]\n押金折扣=8\n") << false << drawn;
    QTest::newRow("a key set on purpose stays")
        << "portable" << QStringLiteral("[系统设置]\n数据库密码=my-own-key\n") << false << "my-own-key";
    // There is no soft.ini and a database is present, so nothing is written. The check on 326
    // confirms soft.ini is still absent.
    QTest::newRow("an existing database keeps the default key") << "portable" << none << true << "482915";
    QTest::newRow("an existing database keeps its soft.ini")
        << "named" << QStringLiteral("[用户配置]\n押金折扣=8\n") << true << "482915";
}

void TestDataFolder::newDatabaseKey() {
    QFETCH(QString, folder);
    QFETCH(QString, iniBefore);
    QFETCH(bool, databaseThere);
    QFETCH(QString, expected);
    // With umask 022, anything the code creates without narrowing it would be readable by others.
    // CheckPrivate below then proves the narrowing.
    vxtest::Umask loose(022);
    Place place;
    QVERIFY(place.isValid());
    if (folder == QLatin1String("package"))
        place.markPackaged();
    if (folder == QLatin1String("named"))
        qputenv(kDataDirVariable, (place.root() + QStringLiteral("/demo")).toUtf8());
    // Read only after the variable and the marker are in place, since both change the answer.
    const QString data = DataDirectory();
    // Recorded before anything is made. Only a folder that the key preparation itself creates must
    // be 0700; an existing run directory is not checked.
    const bool folderThere = QFileInfo::exists(data);
    // The folder is only made when the row puts a file into it.
    if (iniBefore != QLatin1String("<none>") || databaseThere)
        QVERIFY(QDir().mkpath(data + QStringLiteral("/data")));
    if (iniBefore != QLatin1String("<none>"))
        QVERIFY(WriteFile(IniPath(), iniBefore.toUtf8(), 0644));
    if (databaseThere)
        QVERIFY(WriteFile(DatabasePath(), "a database", 0600));
    // A snapshot that proves, in the rows that keep their key, that soft.ini was not rewritten at
    // all.
    const QByteArray before = FileText(IniPath());

    QString error;
    QVERIFY2(PrepareNewDatabaseKey(&error), qPrintable(error));
    const QString key = settings::DatabasePassword();
    if (expected != QLatin1String("<drawn>")) {
        QCOMPARE(key, expected);
        // Nothing was written.
        QCOMPARE(FileText(IniPath()), before);
        // Existence must not change. In the row with a database and no soft.ini, none may appear.
        QCOMPARE(QFileInfo::exists(IniPath()), iniBefore != QLatin1String("<none>"));
        return;
    }
    QCOMPARE(key.size(), 32);
    QCOMPARE(IniKey(QStringLiteral("数据库密码")), key);
    // The other settings stay.
    if (before.contains("押金折扣"))
        QCOMPARE(settings::DepositDiscount(), QStringLiteral("8"));
    // The data folder is passed only if this call created it. Otherwise only soft.ini is checked.
    CheckPrivate({IniPath()}, folderThere ? QStringList() : QStringList{data}, place.root());
    // Asked again (a second create, a restart), the key stays.
    QVERIFY(PrepareNewDatabaseKey());
    QCOMPARE(settings::DatabasePassword(), key);
    // Another library draws another key.
    Place other;
    QVERIFY(PrepareNewDatabaseKey());
    QVERIFY(settings::DatabasePassword() != key);
}

// A data folder made before, under a loose umask, is the user's alone after
// a start; a database shared through "文件=" is not touched.
void TestDataFolder::startNarrowsLooseFolder_data() {
    QTest::addColumn<bool>("packaged");
    QTest::newRow("portable: beside the program") << false;
    QTest::newRow("package: the user's data folder") << true;
}

void TestDataFolder::startNarrowsLooseFolder() {
    QFETCH(bool, packaged);
    // The loose umask makes the files and folders written below start out open to others.
    vxtest::Umask loose(022);
    Place place;
    QVERIFY(place.isValid());
    if (packaged)
        place.markPackaged();
    const QString data = DataDirectory();
    QStringList folders = {data, data + QStringLiteral("/data"), BackupFolder(), ReceiptFolder()};
    for (const QString& folder : folders) {
        QVERIFY(QDir().mkpath(folder));
        // Each folder is set to 0755 explicitly, so it starts loose whatever mode mkpath gave it.
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }
    // A shared database outside the data folder, writable by the group, which the start must leave
    // at 0664.
    const QString shared = place.root() + QStringLiteral("/srv/library.db");
    QVERIFY(QDir().mkpath(place.root() + QStringLiteral("/srv")));
    QVERIFY(WriteFile(shared, "shared by the users of the machine", 0664));
    // The ini file, the database with its -wal and -shm companions, finished and partial backups,
    // and a receipt: everything holding library data inside the folder.
    const QStringList files = {IniPath(),
                               data + QStringLiteral("/data/db.db"),
                               data + QStringLiteral("/data/db.db-wal"),
                               data + QStringLiteral("/data/db.db-shm"),
                               BackupFolder() + QStringLiteral("/自动-20261214-102030.dbak"),
                               BackupFolder() + QStringLiteral("/恢复前-20261214-102030.dbak"),
                               BackupFolder() + QStringLiteral("/2026年12月14日.dbak.part"),
                               ReceiptFolder() + QStringLiteral("/20261214-102030-0000000000042-还书.pdf")};
    for (const QString& file : files)
        QVERIFY(WriteFile(file, "members' names and balances", 0644));
    // 文件= points at the shared file, so it becomes the database while the files in data/ stay in
    // place.
    QVERIFY(IniFile::Write(IniPath(), kDatabaseSection, QStringLiteral("文件"), shared));
    // Set back to 0644 after the write, so soft.ini is loose whatever mode the write left it with.
    QVERIFY(::chmod(QFile::encodeName(IniPath()).constData(), 0644) == 0);

    QString error;
    QVERIFY2(PrepareDataDirectory(&error), qPrintable(error));
    // A run directory holds the programs, which others may run: only what
    // it holds of the library is narrowed.
    if (!packaged) {
        // The portable data folder is the run directory itself. It stays 0755 and is dropped from
        // the folders that must be 0700.
        QCOMPARE(vxtest::ModeOf(data), 0755);
        folders.removeFirst();
    }
    CheckPrivate(files, folders, place.root());
    // The shared database keeps its group-writable mode.
    QCOMPARE(vxtest::ModeOf(shared), 0664);
    // Narrowing changes modes only. The contents stay as they were.
    QCOMPARE(FileText(data + QStringLiteral("/data/db.db")), QByteArray("members' names and balances"));
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"

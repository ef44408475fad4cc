// A library made by vornlex-db create is private to the user who made it,
// whatever their umask: its folders open to them alone, its files read by
// them alone, and a key of its own kept in its soft.ini (never the published
// default). A database made before keeps its key. The run directory's
// programs find their libraries beside themselves.

#include "common/datafolder.h"
#include "common/settings.h"
#include "store/db.h"
#include "testsupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

struct Result {
    int exitCode = -1;
    QString err;
};

// A folder of the test that another user may enter.
class OpenFolder {
public:
    OpenFolder() { ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755); }
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

Result Run(const QString& program, const QStringList& arguments, const QString& dataDir) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QString::fromLatin1(vx::kDataDirVariable));
    if (!dataDir.isEmpty())
        env.insert(QString::fromLatin1(vx::kDataDirVariable), dataDir);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Result result;
    if (!process.waitForFinished(120000))
        return result;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// A copy of the run directory's schema tool with the libraries it needs: a
// portable installation of its own.
bool CopyRunDirectory(const QString& to) {
    const QDir run(qEnvironmentVariable("VX_RUN_DIR"));
    if (!QDir().mkpath(to) || ::chmod(QFile::encodeName(to).constData(), 0755) != 0)
        return false;
    for (const QString& name : run.entryList({QStringLiteral("vornlex-db"), QStringLiteral("lib*.so")}, QDir::Files)) {
        if (!QFile::copy(run.filePath(name), to + u'/' + name) ||
            !QFile::setPermissions(to + u'/' + name, QFile::permissions(run.filePath(name))))
            return false;
    }
    return true;
}

QString IniKey(const QString& iniPath) {
    return vx::IniFile::Read(iniPath, vx::kSystemSection, QStringLiteral("数据库密码"));
}

} // namespace

class TestPrivateLibrary : public QObject {
    Q_OBJECT
private slots:
    void newLibraryIsPrivate_data();
    void newLibraryIsPrivate();
    void existingDatabaseKeepsItsKey();
    void runDirectoryFindsItsOwnLibraries();
};

void TestPrivateLibrary::newLibraryIsPrivate_data() {
    QTest::addColumn<bool>("portable"); // a copy of the run directory, else a folder VORNLEX_DATA_DIR names
    QTest::addColumn<QString>("kind");  // create's option
    QTest::newRow("named folder, preset types") << false << QString();
    QTest::newRow("named folder, demonstration library") << false << "--demo";
    QTest::newRow("named folder, empty") << false << "--empty";
    QTest::newRow("portable copy, preset types") << true << QString();
    QTest::newRow("portable copy, demonstration library") << true << "--demo";
}

void TestPrivateLibrary::newLibraryIsPrivate() {
    QFETCH(bool, portable);
    QFETCH(QString, kind);
    vxtest::Umask loose(022);
    OpenFolder root;
    QVERIFY(root.isValid());
    QString program = qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db");
    QString data = root.path() + QStringLiteral("/library");
    if (portable) {
        QVERIFY(CopyRunDirectory(data));
        program = data + QStringLiteral("/vornlex-db");
    }
    const QString db = data + QStringLiteral("/data/db.db");
    const QString ini = data + QStringLiteral("/soft.ini");
    QStringList arguments = {QStringLiteral("create"), db};
    if (!kind.isEmpty())
        arguments << kind;
    const Result made = Run(program, arguments, portable ? QString() : data);
    QVERIFY2(made.exitCode == 0, qPrintable(made.err));

    // A key of its own, in its soft.ini.
    const QString key = IniKey(ini);
    QCOMPARE(key.size(), 32);
    QVERIFY(key != QLatin1String("482915"));
    {
        DbConnection connection;
        QVERIFY(!connection.Connect(db, QStringLiteral("482915")));
    }
    DbConnection connection;
    QVERIFY(connection.Connect(db, key));
    QVERIFY(connection.Execute(QStringLiteral("insert into 会员表(会员编号,会员姓名) values(?,?)"),
                               {QStringLiteral("0000000000901"), QStringLiteral("张三")}) == 1);
    // The tool reads the key from there too.
    const Result sum = Run(program, {QStringLiteral("sum"), db}, portable ? QString() : data);
    QVERIFY2(sum.exitCode == 0, qPrintable(sum.err));

    // The user's alone: the folders, the database, its log, soft.ini.
    QStringList folders = {data + QStringLiteral("/data")};
    if (!portable)
        folders << data;
    for (const QString& folder : folders)
        QCOMPARE(vxtest::ModeOf(folder), 0700);
    QStringList files = {db, ini};
    if (QFileInfo::exists(db + QStringLiteral("-wal")))
        files << db + QStringLiteral("-wal");
    for (const QString& file : files)
        QVERIFY2(vxtest::ModeOf(file) == 0600, qPrintable(file));
    const QString open = root.path() + QStringLiteral("/open.txt");
    {
        QFile control(open);
        QVERIFY(control.open(QIODevice::WriteOnly));
        control.write("anyone may read this");
    }
    QString why;
    const int controlRead = vxtest::ReadableByAnotherUser(open, &why);
    if (controlRead < 0)
        QSKIP(qPrintable(QStringLiteral("not read as another user: ") + why));
    QCOMPARE(controlRead, 1);
    for (const QString& file : files)
        QVERIFY2(vxtest::ReadableByAnotherUser(file, &why) == 0, qPrintable(file));
}

// A database made before the keys were drawn opens with the default key, and
// a create over it changes neither the database nor its key setting.
void TestPrivateLibrary::existingDatabaseKeepsItsKey() {
    OpenFolder root;
    QVERIFY(root.isValid());
    const QString program = qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex-db");
    const QString data = root.path() + QStringLiteral("/library");
    const QString db = data + QStringLiteral("/data/db.db");
    const QString ini = data + QStringLiteral("/soft.ini");
    const Result earlier =
        Run(program, {QStringLiteral("create"), db, QStringLiteral("--password"), QStringLiteral("482915")}, data);
    QVERIFY2(earlier.exitCode == 0, qPrintable(earlier.err));
    QVERIFY(!QFileInfo::exists(ini));

    const Result again = Run(program, {QStringLiteral("create"), db}, data);
    QCOMPARE(again.exitCode, 1);
    QVERIFY(!QFileInfo::exists(ini));
    const Result sum = Run(program, {QStringLiteral("sum"), db}, data);
    QVERIFY2(sum.exitCode == 0, qPrintable(sum.err));
    DbConnection connection;
    QVERIFY(connection.Connect(db, QStringLiteral("482915")));
}

// Every program and library of the run directory looks for libraries in its
// own folder, never by the build folder's path.
void TestPrivateLibrary::runDirectoryFindsItsOwnLibraries() {
    const QString runDir = qEnvironmentVariable("VX_RUN_DIR");
    QStringList checked;
    for (QDirIterator it(runDir, QDir::Files); it.hasNext();) {
        const QString path = it.next();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArray("\x7f" "ELF"))
            continue;
        QProcess readelf;
        readelf.start(QStringLiteral("readelf"), {QStringLiteral("-d"), path});
        QVERIFY(readelf.waitForFinished(60000));
        QCOMPARE(readelf.exitCode(), 0);
        QStringList paths;
        for (const QString& line : QString::fromUtf8(readelf.readAllStandardOutput()).split(u'\n')) {
            if (!line.contains(QLatin1String("(RUNPATH)")) && !line.contains(QLatin1String("(RPATH)")))
                continue;
            const qsizetype open = line.indexOf(u'[');
            paths << line.mid(open + 1, line.lastIndexOf(u']') - open - 1).split(u':');
        }
        QVERIFY2(paths.contains(QStringLiteral("$ORIGIN")), qPrintable(path + u' ' + paths.join(u':')));
        for (const QString& entry : paths)
            QVERIFY2(!entry.startsWith(u'/'), qPrintable(path + u' ' + entry));
        checked << it.fileName();
    }
    for (const QString& program : {QStringLiteral("vornlex"), QStringLiteral("vornlex-db"), QStringLiteral("update")})
        QVERIFY2(checked.contains(program), qPrintable(program));
}

QTEST_GUILESS_MAIN(TestPrivateLibrary)
#include "tst_privatelibrary.moc"

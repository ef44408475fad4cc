// The real program as a process: one running copy per user. Each test runs
// a copy of the executable placed in a temporary run directory (beside the
// libraries it finds there), with a runtime folder of its own for the lock.
// The lock's folder is the user's alone; a lock that cannot be had says why.

#include "shell/instancelock.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

class ProgramCopy {
public:
    ProgramCopy() {
        const QDir run(qEnvironmentVariable("VX_RUN_DIR"));
        m_valid = m_db.isValid() && m_runtime.isValid() &&
                  QFile::copy(run.filePath(QStringLiteral("vornlex")), m_db.runDir() + QStringLiteral("/vornlex"));
        // The program finds its libraries in its own folder.
        for (const QString& name : run.entryList({QStringLiteral("lib*.so")}, QDir::Files))
            m_valid = m_valid && QFile::link(run.filePath(name), m_db.runDir() + u'/' + name);
    }
    bool isValid() const { return m_valid; }
    QString lockPath() const { return m_runtime.path() + QStringLiteral("/Marrowfen.lock"); }

    // The process id written into the lock, or 0.
    qint64 lockOwner() const {
        QFile file(lockPath());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        return file.readLine().trimmed().toLongLong();
    }

    // `unavailableLock`: no runtime folder, and a cache folder that cannot
    // be made.
    void start(QProcess& process, bool unavailableLock = false) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        if (unavailableLock) {
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), blockedCache());
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(m_db.runDir() + QStringLiteral("/vornlex"));
        process.start();
    }

    // A path under a plain file: no folder can be made there.
    QString blockedCache() const { return m_db.runDir() + QStringLiteral("/plain-file/cache"); }

private:
    vxtest::TestDatabase m_db;
    QTemporaryDir m_runtime;
    bool m_valid = false;
};

void Stop(QProcess& process) {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void secondInstanceEndsAndSaysWhy();
    void lockOfCrashedInstanceIsTaken();
    void lockFolder_data();
    void lockFolder();
    void lockThatCannotBeMade();
};

void TestStartup::secondInstanceEndsAndSaysWhy() {
    ProgramCopy program;
    QVERIFY(program.isValid());
    QProcess first;
    program.start(first);
    QVERIFY(first.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(program.lockOwner(), first.processId(), 20000);

    QProcess second;
    program.start(second);
    QVERIFY(second.waitForStarted(10000));
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(second.readAllStandardOutput(), QByteArray());
    // Nothing shown; whoever started it from a terminal reads why.
    const QString said = QString::fromUtf8(second.readAllStandardError());
    QVERIFY2(said.contains(QStringLiteral("Vornlex 已经在运行")) && said.contains(program.lockPath()),
             qPrintable(said));
    // The first copy runs on and keeps the lock.
    QCOMPARE(first.state(), QProcess::Running);
    QCOMPARE(program.lockOwner(), first.processId());
    Stop(first);
}

void TestStartup::lockOfCrashedInstanceIsTaken() {
    ProgramCopy program;
    QVERIFY(program.isValid());
    QProcess crashed;
    program.start(crashed);
    QVERIFY(crashed.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(program.lockOwner(), crashed.processId(), 20000);
    crashed.kill(); // no chance to remove its lock
    QVERIFY(crashed.waitForFinished(5000));
    QVERIFY(QFile::exists(program.lockPath()));

    QProcess next;
    program.start(next);
    QVERIFY(next.waitForStarted(10000));
    QTRY_COMPARE_WITH_TIMEOUT(program.lockOwner(), next.processId(), 20000);
    QCOMPARE(next.state(), QProcess::Running);
    Stop(next);
}

namespace {

// The variables the lock's folder comes from, set for a test and put back.
class LockEnvironment {
public:
    LockEnvironment() {
        for (const char* name : kNames)
            m_saved << qgetenv(name);
    }
    ~LockEnvironment() {
        for (int i = 0; i < 3; ++i) {
            if (m_saved.at(i).isNull())
                qunsetenv(kNames[i]);
            else
                qputenv(kNames[i], m_saved.at(i));
        }
    }

private:
    static constexpr const char* kNames[3] = {"HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
    QList<QByteArray> m_saved;
};

} // namespace

// The lock lives in a folder of the user's alone, never in a folder every
// user may write into (where another user could hold it first).
void TestStartup::lockFolder_data() {
    QTest::addColumn<QString>("runtime"); // "<root>" stands for the test's folder; empty: unset
    QTest::addColumn<int>("runtimeMode");
    QTest::addColumn<QString>("cache");
    QTest::addColumn<QString>("expected");

    QTest::newRow("the user's runtime folder") << "<root>/runtime" << 0700 << QString() << "<root>/runtime";
    QTest::newRow("a runtime folder others may write into: the cache folder")
        << "<root>/runtime" << 01777 << QString() << "<root>/home/.cache/vornlex";
    QTest::newRow("a runtime folder others may read: the cache folder")
        << "<root>/runtime" << 0755 << QString() << "<root>/home/.cache/vornlex";
    QTest::newRow("no runtime folder: ~/.cache/vornlex") << QString() << 0 << QString() << "<root>/home/.cache/vornlex";
    QTest::newRow("a relative runtime folder is ignored")
        << "runtime" << 0 << QString() << "<root>/home/.cache/vornlex";
    QTest::newRow("no runtime folder: XDG_CACHE_HOME")
        << QString() << 0 << "<root>/cache" << "<root>/cache/vornlex";
}

void TestStartup::lockFolder() {
    QFETCH(QString, runtime);
    QFETCH(int, runtimeMode);
    QFETCH(QString, cache);
    QFETCH(QString, expected);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    LockEnvironment saved;
    const auto expand = [&](QString text) { return text.replace(QStringLiteral("<root>"), root.path()); };
    qputenv("HOME", expand(QStringLiteral("<root>/home")).toUtf8());
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
    if (!runtime.isEmpty()) {
        qputenv("XDG_RUNTIME_DIR", expand(runtime).toUtf8());
        if (runtimeMode != 0) {
            QVERIFY(QDir().mkpath(expand(runtime)));
            QVERIFY(::chmod(QFile::encodeName(expand(runtime)).constData(), static_cast<mode_t>(runtimeMode)) == 0);
        }
    }
    if (!cache.isEmpty())
        qputenv("XDG_CACHE_HOME", expand(cache).toUtf8());

    QString why;
    const QString folder = InstanceLock::LockFolder(&why);
    QCOMPARE(folder, expand(expected));
    QCOMPARE(vxtest::ModeOf(folder), 0700);
    QCOMPARE(InstanceLock::LockPath(), folder + QStringLiteral("/Marrowfen.lock"));
    InstanceLock lock;
    QCOMPARE(int(lock.Acquire()), int(InstanceLock::Result::Acquired));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/Marrowfen.lock")));
}

// A lock that cannot be made is told, in the process and by the program,
// instead of the program silently not starting.
void TestStartup::lockThatCannotBeMade() {
    ProgramCopy program;
    QVERIFY(program.isValid());
    {
        QFile blocker(QFileInfo(program.blockedCache()).path());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    {
        LockEnvironment saved;
        qunsetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_CACHE_HOME", program.blockedCache().toUtf8());
        InstanceLock lock;
        QCOMPARE(int(lock.Acquire()), int(InstanceLock::Result::Unavailable));
        QVERIFY2(lock.Message().startsWith(QStringLiteral("Vornlex 没有启动：无法建立防止重复运行的锁")) &&
                     lock.Message().contains(program.blockedCache()),
                 qPrintable(lock.Message()));
    }
    QProcess process;
    program.start(process, true);
    QVERIFY(process.waitForStarted(10000));
    QByteArray said;
    QTRY_VERIFY_WITH_TIMEOUT((said += process.readAllStandardError()).contains("Vornlex 没有启动"), 20000);
    Stop(process);
}

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

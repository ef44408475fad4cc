// The real program as a process: one running copy per user. Each test runs
// a copy of the executable placed in a temporary run directory, with a
// runtime folder of its own for the lock.

#include "testsupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

class ProgramCopy {
public:
    ProgramCopy() {
        const QString source = qEnvironmentVariable("VX_RUN_DIR") + QStringLiteral("/vornlex");
        m_valid =
            m_db.isValid() && m_runtime.isValid() && QFile::copy(source, m_db.runDir() + QStringLiteral("/vornlex"));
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

    void start(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.setProgram(m_db.runDir() + QStringLiteral("/vornlex"));
        process.start();
    }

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
    void secondInstanceEndsSilently();
    void lockOfCrashedInstanceIsTaken();
};

void TestStartup::secondInstanceEndsSilently() {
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

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"

// The updater on an installation of the package manager: it says to use the
// package manager and changes nothing.

#include "common/datafolder.h"
#include "common/settings.h"
#include "testsupport.h"
#include "updater/program.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Two rows: a full update request must fail with exit code 1 and show only the
// managed-installation message; an empty argument list must end with code 0 and no dialog, even
// with the marker present.
class TestUpdateManaged : public QObject {
    Q_OBJECT
private slots:
    void refusedOnAPackageInstallation_data();
    void refusedOnAPackageInstallation();
};

void TestUpdateManaged::refusedOnAPackageInstallation_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("an update asked for") << QStringList{QStringLiteral("http://127.0.0.1:9/up.zip"),
                                                        QStringLiteral("2.0")}
                                         << 1 << QStringList{vx::updater::kManagedInstallation};
    // Fewer than two arguments end at once and show nothing, as anywhere.
    QTest::newRow("no arguments") << QStringList() << 0 << QStringList();
}

void TestUpdateManaged::refusedOnAPackageInstallation() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QStringList, messages);
    QTemporaryDir run;
    QVERIFY(run.isValid());
    {
        // An empty file named kPackageMarker in the run directory makes the installation count as
        // managed; the inner scope closes the file before the updater looks.
        QFile marker(run.path() + u'/' + vx::kPackageMarker);
        QVERIFY(marker.open(QIODevice::WriteOnly));
    }
    // The updater takes the temporary directory as its run directory; ResetRunDirectory at the end
    // undoes this.
    vx::SetRunDirectory(run.path());
    // The listing is taken after the marker exists, so the final comparison checks that the
    // updater added, removed or renamed nothing.
    const QStringList before = QDir(run.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    vxtest::DialogRecorder dialogs;
    // RunUpdate needs the QApplication that QTEST_MAIN created, so the core instance is cast back
    // to that type.
    QCOMPARE(vx::updater::RunUpdate(*qobject_cast<QApplication*>(QCoreApplication::instance()), arguments), exitCode);
    QCOMPARE(dialogs.messages(), messages);
    QCOMPARE(QDir(run.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    vxtest::ResetRunDirectory();
}

QTEST_MAIN(TestUpdateManaged)
#include "tst_updatemanaged.moc"

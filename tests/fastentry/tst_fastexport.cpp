// The library as the main program uses it: loaded by file name, its one
// export called, the modal window driven by the test support's driver. The
// numbering state outlives the window within one loaded library.

#include "entryfixture.h"
#include "modaldriver.h"

#include <QApplication>
#include <QDialog>
#include <QLibrary>
#include <QTimer>

#include <functional>

using namespace entrytest;

class TestFastExport : public QObject {
    Q_OBJECT
private slots:
    void stateSurvivesReopening();
    void missingDatabaseReturnsToTheCaller();
};

namespace {

using Entry = int (*)(const char*, const char*);

// Calls the export with `act` run on its window; a window that does not
// open in time fails the test instead of hanging it, and leaves `seen`
// false.
int RunWindow(Entry brisken, const Fixture& fixture, const QString& path, std::function<void(QDialog*)> act,
              bool* seen) {
    vxtest::ModalDriver driver(QStringLiteral("FastEntryWindow"), [act, seen](QDialog* window) {
        *seen = true;
        if (!QTest::qWaitForWindowActive(window))
            qWarning("fast entry window did not become active");
        act(window);
    });
    const QByteArray pathText = path.toUtf8();
    const QByteArray password = fixture.db.password().toUtf8();
    return brisken(pathText.constData(), password.constData());
}

} // namespace

void TestFastExport::stateSurvivesReopening() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    vxtest::DialogRecorder dialogs;
    QLibrary library(QStringLiteral(BRISKEN_LIBRARY_PATH));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto brisken = reinterpret_cast<Entry>(library.resolve("Brisken"));
    QVERIFY(brisken);

    // First opening: the number offered for a numbered book is declined.
    bool seen = false;
    QString title;
    dialogs.queueButton(QMessageBox::No);
    const int first = RunWindow(
        brisken, fixture, fixture.db.path(),
        [&title](QDialog* window) {
            title = window->windowTitle();
            StartNumbering(window, QStringLiteral("A"), QStringLiteral("0007"), QStringLiteral("4"));
            Position(window, kNumbered);
        },
        &seen);
    QVERIFY(seen);
    QCOMPARE(first, 1);
    QCOMPARE(title, QStringLiteral("图书快速入库"));
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该条形码图书已经编号,是否为套书系列？")});

    // Second opening: the numbering fields start empty and unchecked, and
    // the declined number is still owed: the suffix typed as 0008 is offered
    // as it stands, not advanced.
    seen = false;
    dialogs.clear();
    bool startedEmpty = false;
    QString code;
    RunWindow(
        brisken, fixture, fixture.db.path(),
        [&](QDialog* window) {
            startedEmpty = !Find<QCheckBox>(window, QStringLiteral("选择框1"))->isChecked() &&
                           Edit(window, QStringLiteral("编号前缀"))->text().isEmpty() &&
                           Edit(window, QStringLiteral("编号后缀"))->text().isEmpty() &&
                           Edit(window, QStringLiteral("后缀长度"))->text().isEmpty() &&
                           Edit(window, QStringLiteral("编号前缀"))->isEnabled();
            StartNumbering(window, QStringLiteral("A"), QStringLiteral("0008"), QStringLiteral("4"));
            Position(window, kNew);
            code = Edit(window, QStringLiteral("图书编号框"))->text();
        },
        &seen);
    QVERIFY(seen);
    QVERIFY(startedEmpty);
    QCOMPARE(code, QStringLiteral("A0008"));

    // Third opening: that lookup used the number; the next one advances.
    seen = false;
    RunWindow(
        brisken, fixture, fixture.db.path(),
        [&](QDialog* window) {
            StartNumbering(window, QStringLiteral("A"), QStringLiteral("0008"), QStringLiteral("4"));
            Position(window, kNew);
            code = Edit(window, QStringLiteral("图书编号框"))->text();
        },
        &seen);
    QVERIFY(seen);
    QCOMPARE(code, QStringLiteral("A0009"));
}

void TestFastExport::missingDatabaseReturnsToTheCaller() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    vxtest::DialogRecorder dialogs;
    QLibrary library(QStringLiteral(BRISKEN_LIBRARY_PATH));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    auto brisken = reinterpret_cast<Entry>(library.resolve("Brisken"));
    QVERIFY(brisken);

    bool seen = false;
    const int result = RunWindow(
        brisken, fixture, fixture.db.runDir() + QStringLiteral("/data/none.db"), [](QDialog*) {}, &seen);
    QCOMPARE(result, 0);
    QVERIFY(!seen);
    QVERIFY(dialogs.messages().contains(QStringLiteral("打开数据库错误，请检查数据库是否可读！")));
}

QTEST_MAIN(TestFastExport)
#include "tst_fastexport.moc"

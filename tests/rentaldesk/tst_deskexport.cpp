// The library as the main program uses it: loaded by file name, its one
// export called, the modal desk driven from a zero-delay timer.

#include "common/settings.h"
#include "deskui.h"

#include <QLabel>
#include <QLibrary>
#include <QPushButton>

using namespace desktest;

class TestDeskExport : public QObject {
    Q_OBJECT
private slots:
    void borrowThroughTheExport();
};

void TestDeskExport::borrowThroughTheExport() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    vxtest::DialogRecorder dialogs;
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9.5")));

    QLibrary library(QStringLiteral(DESK_LIBRARY_PATH));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    using Entry = int (*)(const char*, const char*);
    auto management = reinterpret_cast<Entry>(library.resolve("management"));
    QVERIFY(management);

    SetNow(At(2013, 2, 5, 9, 3));
    QString title;
    QString depositTotal;
    bool scanned = false;
    bool confirmed = false;
    ModalDriver desk(QStringLiteral("RentalDeskWindow"), [&](QDialog* window) {
        title = window->windowTitle();
        scanned = EnterMember(window, QStringLiteral("1")) && Scan(window, kCidian); // 33.33 x 0.95
        depositTotal = Find<QLabel>(window, QStringLiteral("押金合计"))->text();
        ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* confirmWindow) {
            QTest::mouseClick(Find<QPushButton>(confirmWindow, QStringLiteral("最后完成")), Qt::LeftButton);
        });
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("完成")), Qt::LeftButton);
        confirmed = confirm.opened();
        window->close();
    });
    const QByteArray path = fixture.db.path().toUtf8();
    const QByteArray password = fixture.db.password().toUtf8();
    management(path.constData(), password.constData());
    vx::SetClock({});

    QVERIFY(desk.opened());
    QCOMPARE(title, QStringLiteral("图书租借管理"));
    QVERIFY2(scanned, "the desk window cannot be activated");
    QCOMPARE(depositTotal, QStringLiteral("31.6635"));
    QVERIFY(confirmed);
    QVERIFY(dialogs.requests.isEmpty());
    QCOMPARE(vx::NumberText(fixture.Balance(kZhang)), QStringLiteral("68.34"));
    QCOMPARE(fixture.Real(QStringLiteral("select 本书押金 from 租借表"), {}, QStringLiteral("本书押金")), 31.66);
    QCOMPARE(fixture.Text(QStringLiteral("select 借书日期 from 租借表"), {}, QStringLiteral("借书日期")),
             QStringLiteral("2013年2月5日"));
}

QTEST_MAIN(TestDeskExport)
#include "tst_deskexport.moc"

// The library as the main program uses it: loaded by file name, its one
// export called, the modal desk driven from a zero-delay timer.

#include "common/settings.h"
#include "deskui.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLibrary>
#include <QPushButton>
#include <QTranslator>

using namespace desktest;

// Each slot loads the desk library by file name, calls its one export with a database path and
// password, and drives the modal desk window from inside that call.
class TestDeskExport : public QObject {
    Q_OBJECT
private slots:
    void qtTextsInChinese();
    void borrowThroughTheExport();
    void failedOpeningAfterPendingBook();

private:
    // The library's export, loaded as the main program loads it.
    using Entry = int (*)(const char*, const char*);
    // Returns null when the library cannot be loaded or has no symbol named "management"; every
    // caller checks the pointer with QVERIFY before calling it.
    Entry Management(QLibrary& library);
};

TestDeskExport::Entry TestDeskExport::Management(QLibrary& library) {
    // A failed load is only logged here, so the null result from resolve is what stops the test.
    if (!library.load())
        qWarning("%s", qPrintable(library.errorString()));
    return reinterpret_cast<Entry>(library.resolve("management"));
}

// Qt's own buttons read as the rest of the program once the library's window
// has opened in a host that loaded no translation of its own.
void TestDeskExport::qtTextsInChinese() {
    // A new button box is built on each call, so its texts reflect whatever translation is
    // installed at that moment; the ampersand is stripped from Yes and No because those texts
    // carry a mnemonic marker.
    auto texts = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes |
                             QDialogButtonBox::No);
        return QStringList{box.button(QDialogButtonBox::Ok)->text(), box.button(QDialogButtonBox::Cancel)->text(),
                           box.button(QDialogButtonBox::Yes)->text().remove(u'&'),
                           box.button(QDialogButtonBox::No)->text().remove(u'&')};
    };
    // Nothing has loaded a translation yet, so Qt's built-in English texts are expected here.
    QCOMPARE(texts(), (QStringList{QStringLiteral("OK"), QStringLiteral("Cancel"), QStringLiteral("Yes"),
                                   QStringLiteral("No")}));
    Fixture fixture;
    QVERIFY(fixture.valid);
    vxtest::DialogRecorder dialogs;
    QLibrary library(QStringLiteral(DESK_LIBRARY_PATH));
    const Entry management = Management(library);
    QVERIFY(management);
    QStringList inside;
    // The driver acts once a window with this object name opens; it reads the texts while the desk
    // is up, then closes it so the call to management can return.
    ModalDriver desk(QStringLiteral("RentalDeskWindow"), [&](QDialog* window) {
        inside = texts();
        window->close();
    });
    // The UTF-8 path is kept in a named array so the pointer passed to management stays valid for
    // the whole call.
    const QByteArray path = fixture.db.path().toUtf8();
    management(path.constData(), fixture.db.password().toUtf8().constData());
    QVERIFY(desk.opened());
    const QStringList chinese{QStringLiteral("确定"), QStringLiteral("取消"), QStringLiteral("是(Y)"),
                              QStringLiteral("否(N)")};
    QCOMPARE(inside, chinese);
    // A second opening keeps the one translation.
    ModalDriver again(QStringLiteral("RentalDeskWindow"), [](QDialog* window) { window->close(); });
    management(path.constData(), fixture.db.password().toUtf8().constData());
    // After two openings the application object must have exactly one QTranslator child, so a
    // second opening does not install the translation again.
    QCOMPARE(QCoreApplication::instance()->findChildren<QTranslator*>().size(), 1);
    QCOMPARE(texts(), chinese);
}

void TestDeskExport::borrowThroughTheExport() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    vxtest::DialogRecorder dialogs;
    // The deposit discount of 9.5 is written before the library opens. Scanning a 33.33 deposit
    // gives 33.33 × 0.95 = 31.6635, shown as 31.66, which leaves 100 − 31.66 = 68.34 on the
    // member's balance.
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("9.5")));

    QLibrary library(QStringLiteral(DESK_LIBRARY_PATH));
    const Entry management = Management(library);
    QVERIFY(management);

    // The fixed clock makes the stored borrow date 2013年2月5日; it is reset right after the export
    // returns.
    SetNow(At(2013, 2, 5, 9, 3));
    QString title;
    QString depositTotal;
    bool scanned = false;
    bool confirmed = false;
    ModalDriver desk(QStringLiteral("RentalDeskWindow"), [&](QDialog* window) {
        title = window->windowTitle();
        // This is false when the member entry or scan could not reach the window, which is why the
        // failure message at the check speaks of activation.
        scanned = EnterMember(window, QStringLiteral("1")) && Scan(window, kCidian); // 33.33 x 0.95
        depositTotal = Find<QLabel>(window, QStringLiteral("押金合计"))->text();
        // This inner driver is set up before 完成 is clicked, so it is ready when the confirmation
        // opens inside the desk's own modal loop.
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
    QCOMPARE(depositTotal, QStringLiteral("31.66"));
    QVERIFY(confirmed);
    QVERIFY(dialogs.requests.isEmpty());
    QCOMPARE(vx::NumberText(fixture.Balance(kZhang)), QStringLiteral("68.34"));
    QCOMPARE(fixture.Real(QStringLiteral("select 本书押金 from 租借表"), {}, QStringLiteral("本书押金")), 31.66);
    QCOMPARE(fixture.Text(QStringLiteral("select 借书日期 from 租借表"), {}, QStringLiteral("借书日期")),
             QStringLiteral("2013年2月5日"));
}

// A desk closed with a book still on its list, then a desk that cannot
// connect (a wrong key): the second shows an empty desk, and 完成 finds
// nothing to lend rather than asking for a deposit it cannot post.
void TestDeskExport::failedOpeningAfterPendingBook() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    vxtest::DialogRecorder dialogs;
    QLibrary library(QStringLiteral(DESK_LIBRARY_PATH));
    const Entry management = Management(library);
    QVERIFY(management);
    const QByteArray path = fixture.db.path().toUtf8();

    // The value −1 stays only if the driver never ran or the scan failed, so the later comparison
    // with 1 catches both cases.
    int pendingRows = -1;
    ModalDriver first(QStringLiteral("RentalDeskWindow"), [&](QDialog* window) {
        if (EnterMember(window, QStringLiteral("1")) && Scan(window, kHongloumeng))
            pendingRows = Find<QAbstractItemView>(window, QStringLiteral("借书列表框"))->model()->rowCount();
        window->close();
    });
    management(path.constData(), fixture.db.password().toUtf8().constData());
    QVERIFY(first.opened());
    QCOMPARE(pendingRows, 1);
    QVERIFY(dialogs.requests.isEmpty());

    QStringList shown;
    // This starts as true so the check fails if the driver never reaches the click.
    bool confirmationOpened = true;
    ModalDriver second(QStringLiteral("RentalDeskWindow"), [&](QDialog* window) {
        shown << QString::number(Find<QAbstractItemView>(window, QStringLiteral("借书列表框"))->model()->rowCount())
              << QString::number(Find<QAbstractItemView>(window, QStringLiteral("还书列表框"))->model()->rowCount())
              << Find<QLabel>(window, QStringLiteral("押金合计"))->text()
              << Find<QLabel>(window, QStringLiteral("日租金合计"))->text()
              << Edit(window, QStringLiteral("会员姓名"))->text() << Edit(window, QStringLiteral("书籍名称"))->text();
        ModalDriver confirm(
            QStringLiteral("CheckoutConfirmWindow"), [](QDialog*) {}, 300);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("完成")), Qt::LeftButton);
        confirmationOpened = confirm.opened();
        window->close();
    });
    // The wrong password stops the connection, which gives the first recorded message; clicking 完成
    // on an empty list then gives the second.
    management(path.constData(), "wrong");
    QVERIFY(second.opened());
    QCOMPARE(shown, (QStringList{QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0.00"),
                                 QStringLiteral("0.00"), QString(), QString()}));
    QVERIFY(!confirmationOpened);
    QCOMPARE(dialogs.messages(), (QStringList{QStringLiteral("打开数据库错误，请检查数据库是否可读！"),
                                              QStringLiteral("你还没有选择租借的图书！")}));
    // No rental row exists, not even from the first desk, because that desk was closed before 完成.
    QCOMPARE(fixture.Count(QStringLiteral("select count(*) as n from 租借表")), 0);
}

QTEST_MAIN(TestDeskExport)
#include "tst_deskexport.moc"

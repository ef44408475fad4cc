// The import window as the administration window uses it: the library
// loaded by file name, its one export called, the modal window driven by
// the test support's driver through its controls' names.

#include "import/bookimport.h"
#include "importfixture.h"
#include "modaldriver.h"

#include <QApplication>
#include <QDialog>
#include <QLibrary>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include <functional>

namespace {

using Entry = int (*)(const char*, const char*);

// Looks a child up by object name anywhere under the window; a missing name is logged before the
// null comes back, so a renamed control shows up by name in the test output.
template <typename T> T* Find(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (!widget)
        qWarning("no control %s", qPrintable(name));
    return widget;
}

} // namespace

// Each test slot runs with its own empty database, dialog recorder and temporary folder, made by
// init and freed by cleanup; the library and its export are loaded once, by initTestCase, for all
// slots.
class TestImportWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void choosingWorkbooks();
    void importRunsAndCloses();
    void refusedRowsListedAndSaved();
    void stoppedImport();
    void unreadableWorkbookAtImport();
    void noDatabaseReturnsToTheCaller();

private:
    // Calls the export; `drive` runs once the modal window is up. A window
    // that stays open is closed after a while, so a test fails instead of
    // hanging.
    int runWindow(const std::function<void(QDialog*)>& drive, const QString& dbPath = QString());
    // Clicks the import button, then waits up to 50 seconds for the window to be hidden or
    // destroyed; true means it went away in time.
    bool clickImportAndWait(QDialog* window);

    // The library path comes from the build as a macro; the library is only loaded in
    // initTestCase.
    QLibrary m_library{QStringLiteral(IMPORT_LIBRARY_PATH)};
    // Takes the database path and password as UTF-8 C strings; the tests expect 1 after the window
    // was shown and 0 when the database could not be opened.
    Entry m_import = nullptr;
    vxtest::TestDatabase* m_db = nullptr;
    vxtest::DialogRecorder* m_dialogs = nullptr;
    QTemporaryDir* m_dir = nullptr;
    // Set only from the driver's callback and cleared by init, so it tells whether this test's
    // window actually opened.
    bool m_windowSeen = false;
};

void TestImportWindow::initTestCase() {
    // Loading fails the whole run with the loader's own error text, since no slot can work without
    // the export.
    QVERIFY2(m_library.load(), qPrintable(m_library.errorString()));
    // The symbol is looked up by its plain name "import" and cast to the two-string signature.
    m_import = reinterpret_cast<Entry>(m_library.resolve("import"));
    QVERIFY(m_import);
}

void TestImportWindow::init() {
    m_db = new vxtest::TestDatabase;
    // A fixture database that could not be created stops this test before the window is driven.
    QVERIFY(m_db->isValid());
    m_dialogs = new vxtest::DialogRecorder;
    m_dir = new QTemporaryDir;
    m_windowSeen = false;
}

void TestImportWindow::cleanup() {
    delete m_dialogs;
    delete m_db;
    delete m_dir;
}

int TestImportWindow::runWindow(const std::function<void(QDialog*)>& drive, const QString& dbPath) {
    // The driver ends with this call, so that it never drives a later
    // test's window; a window that does not open in time fails the test.
    vxtest::ModalDriver driver(QStringLiteral("ImportWindow"), [this, drive](QDialog* window) {
        m_windowSeen = true;
        drive(window);
    });
    // An empty dbPath means the fixture's database; noDatabaseReturnsToTheCaller passes a file
    // that does not exist.
    const QByteArray path = (dbPath.isEmpty() ? m_db->path() : dbPath).toUtf8();
    // Both byte arrays are locals so the pointers handed over stay valid for the whole blocking
    // call.
    const QByteArray password = m_db->password().toUtf8();
    return m_import(path.constData(), password.constData());
}

bool TestImportWindow::clickImportAndWait(QDialog* window) {
    // The window may be deleted when it closes; the QPointer turns null then instead of dangling,
    // and the wait checks it first.
    QPointer<QDialog> guard(window);
    QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮导入数据")), Qt::LeftButton);
    return QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 50000);
}

void TestImportWindow::choosingWorkbooks() {
    const QString good = importtest::WriteWorkbook(*m_dir, QStringLiteral("好.xls"), {QStringLiteral("条形码")},
                                                   {{QStringLiteral("1")}});
    const QString noSheet = importtest::WriteWorkbookWithoutSheet1(*m_dir, QStringLiteral("无表.xls"));
    const QString broken = importtest::WriteFile(*m_dir, QStringLiteral("坏.xls"), QByteArray("not a workbook"));
    // An empty path stops the test here, before any window is opened.
    QVERIFY(!good.isEmpty() && !noSheet.isEmpty() && !broken.isEmpty());

    // One snapshot of the window after each step: its title, the file field's text and colour, and
    // whether each button is on.
    struct Seen {
        QString title, text;
        bool red = false, importEnabled = false, openEnabled = false;
    };
    QList<Seen> seen;
    QString filter;
    QString startDir;
    const int shown = runWindow([&](QDialog* window) {
        auto* file = Find<QLineEdit>(window, QStringLiteral("编辑框1"));
        auto* open = Find<QPushButton>(window, QStringLiteral("按钮xls"));
        auto* start = Find<QPushButton>(window, QStringLiteral("按钮导入数据"));
        // Red means the field's text colour is exactly RGB 255, 0, 0; any other colour counts as
        // not red.
        auto look = [&] {
            seen.append({window->windowTitle(), file->text(),
                         file->palette().color(QPalette::Text) == QColor(255, 0, 0), start->isEnabled(),
                         open->isEnabled()});
        };
        // The first snapshot is taken before any choice, so four choices give five snapshots in
        // all.
        look();
        for (const QString& choice : {noSheet, good, QString(), broken}) {
            // The empty entry is queued with false, which the window sees as a cancelled file
            // dialog; the others are accepted with their path.
            m_dialogs->queueText(choice, !choice.isEmpty());
            QTest::mouseClick(open, Qt::LeftButton);
            // The file is checked on a worker thread, the buttons off meanwhile.
            if (!QTest::qWaitFor([&] { return open->isEnabled(); }, 30000))
                qWarning("the check of %s did not end", qPrintable(choice));
            look();
        }
        // The first recorded request is the file dialog; its value holds the file-type filter
        // checked below.
        filter = m_dialogs->requests.value(0).value;
        // Closing here ends the modal loop so the export returns and the checks can run.
        window->close();
    });
    QVERIFY(m_windowSeen);
    QCOMPARE(shown, 1);
    QCOMPARE(seen.size(), 5);
    QCOMPARE(seen[0].title, QStringLiteral("图书数据导入"));
    QVERIFY(!seen[0].importEnabled && seen[0].openEnabled && seen[0].text.isEmpty());
    // No "Sheet1": the field turns red and the import stays off, without a box.
    QCOMPARE(seen[1].text, QStringLiteral("请选择有效的excel文件！"));
    QVERIFY(seen[1].red && !seen[1].importEnabled);
    // A good workbook: its path in black, the import on.
    QCOMPARE(seen[2].text, good);
    QVERIFY(!seen[2].red && seen[2].importEnabled);
    // A cancelled dialog keeps the previous choice.
    QCOMPARE(seen[3].text, good);
    QVERIFY(!seen[3].red && seen[3].importEnabled);
    // A file that is no workbook says why and is refused like the first.
    QCOMPARE(seen[4].text, QStringLiteral("请选择有效的excel文件！"));
    QVERIFY(seen[4].red && !seen[4].importEnabled);
    QVERIFY(filter.contains(QStringLiteral("*.xls")));
    const QStringList messages = m_dialogs->messages();
    // Only the unreadable file raises a message box; the workbook lacking "Sheet1" is refused
    // through the red field alone.
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages[0].contains(QStringLiteral("坏.xls")), qPrintable(messages[0]));
    QCOMPARE(importtest::BookCount(m_db->path(), m_db->password()), 0);
}

void TestImportWindow::importRunsAndCloses() {
    QList<QStringList> rows;
    // Row 1 has barcode "*0000000000001*", title "书 1" and price "1.005"; the checks below expect
    // "0000000000001", "书1" and "1.01", so the asterisks and the space are dropped and the price
    // rounds to two decimals.
    for (int i = 1; i <= 200; ++i)
        rows << QStringList{QStringLiteral("*%1*").arg(i, 13, 10, QLatin1Char('0')), QStringLiteral("书 %1").arg(i),
                            QStringLiteral("%1.005").arg(i)};
    const QString path =
        importtest::WriteWorkbook(*m_dir, QStringLiteral("二百.xls"),
                                  {QStringLiteral("条形码"), QStringLiteral("图书名称"), QStringLiteral("定价")}, rows);
    QList<int> positions;
    bool buttonsOffWhileRunning = false;
    bool closed = false;
    const int shown = runWindow([&](QDialog* window) {
        auto* bar = Find<QProgressBar>(window, QStringLiteral("进度条1"));
        // The window is the connection's context, so the lambda is disconnected once the window is
        // gone and does not write into positions afterwards.
        connect(bar, &QProgressBar::valueChanged, window, [&](int value) { positions.append(value); });
        m_dialogs->queueText(path);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮xls")), Qt::LeftButton);
        auto* start = Find<QPushButton>(window, QStringLiteral("按钮导入数据"));
        if (!QTest::qWaitFor([&] { return start->isEnabled(); }, 30000))
            qWarning("the chosen file was not accepted");
        QTest::mouseClick(start, Qt::LeftButton);
        // Read right after the click, while the rows are still being written.
        buttonsOffWhileRunning = !Find<QPushButton>(window, QStringLiteral("按钮导入数据"))->isEnabled() &&
                                 !Find<QPushButton>(window, QStringLiteral("按钮xls"))->isEnabled();
        // Closing while the rows are written does not cut the import short.
        window->close();
        QPointer<QDialog> guard(window);
        closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 50000);
    });
    QVERIFY(m_windowSeen);
    QCOMPARE(shown, 1);
    QVERIFY(closed);
    QVERIFY(buttonsOffWhileRunning);
    // Progress passes 50, ends at 100 and never goes back.
    QVERIFY(positions.contains(50));
    QCOMPARE(positions.constLast(), 100);
    QVERIFY(std::is_sorted(positions.begin(), positions.end()));

    QCOMPARE(m_dialogs->requests.size(), 2); // the file dialog, then the result
    const vx::DialogRequest& done = m_dialogs->requests.constLast();
    QCOMPARE(done.text, QStringLiteral("数据导入成功！"));
    QCOMPARE(done.title, QStringLiteral("信息："));
    QCOMPARE(done.icon, QMessageBox::Information);

    const importtest::Books books = importtest::ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), 200);
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("0000000000001"));
    QCOMPARE(books.at(0, QStringLiteral("图书名称")), QStringLiteral("书1"));
    QCOMPARE(books.at(0, QStringLiteral("定价")), QStringLiteral("1.01"));
    QCOMPARE(books.at(199, QStringLiteral("定价")), QStringLiteral("200.01"));
}

void TestImportWindow::refusedRowsListedAndSaved() {
    // A value the rules refuse, and a row the database refuses (on a server
    // that ends the open transaction): both listed, the good rows stored.
    {
        // The scope closes this connection before the window opens its own.
        DbConnection connection;
        QVERIFY(connection.Connect(m_db->path(), m_db->password()));
        // A4 is refused by the database with the text "不收此书"; the other rows go through the rules
        // only.
        QVERIFY(importtest::RefuseBarcodes(connection, {QStringLiteral("A4")}, QStringLiteral("不收此书")));
    }
    // With the header as row 1: A2's price -5 fails the range rule (row 3), A3's "12元" is stored
    // as 12, and A4 (row 5) is refused by the database, so A1 and A3 are stored.
    const QString path =
        importtest::WriteWorkbook(*m_dir, QStringLiteral("坏值.xls"),
                                  {QStringLiteral("条形码"), QStringLiteral("图书名称"), QStringLiteral("定价")},
                                  {{QStringLiteral("A1"), QStringLiteral("一"), QStringLiteral("10")},
                                   {QStringLiteral("A2"), QStringLiteral("二"), QStringLiteral("-5")},
                                   {QStringLiteral("A3"), QStringLiteral("三"), QStringLiteral("12元")},
                                   {QStringLiteral("A4"), QStringLiteral("四"), QStringLiteral("4")}});
    const QString list = m_dir->filePath(QStringLiteral("未导入.xls"));
    QList<QStringList> shown;
    bool listed = false;
    bool closed = false;
    runWindow([&](QDialog* window) {
        m_dialogs->queueText(path);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮xls")), Qt::LeftButton);
        auto* start = Find<QPushButton>(window, QStringLiteral("按钮导入数据"));
        if (!QTest::qWaitFor([&] { return start->isEnabled(); }, 30000))
            qWarning("the chosen file was not accepted");
        QTest::mouseClick(start, Qt::LeftButton);
        // Refused rows keep the window open and add a table named "拒绝列表"; waiting for it means the
        // import has ended.
        listed = QTest::qWaitFor([&] { return window->findChild<QTableWidget*>(QStringLiteral("拒绝列表")); }, 50000);
        if (!listed)
            return;
        auto* table = window->findChild<QTableWidget*>(QStringLiteral("拒绝列表"));
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList texts;
            for (int c = 0; c < table->columnCount(); ++c)
                texts.append(table->item(r, c)->text());
            shown.append(texts);
        }
        // The save path is queued before the click so the save dialog answers with it.
        m_dialogs->queueText(list);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮保存清单")), Qt::LeftButton);
        QPointer<QDialog> guard(window);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮关闭")), Qt::LeftButton);
        // Closing via the close button should be quick; 5 seconds is enough.
        closed = QTest::qWaitFor([&] { return !guard || !guard->isVisible(); }, 5000);
    });
    QVERIFY(listed);
    QVERIFY(closed);
    QCOMPARE(shown.size(), 2);
    // A rule refusal lists sheet, row, column with its header, value and reason.
    QCOMPARE(shown[0], (QStringList{QStringLiteral("Sheet1"), QStringLiteral("3"), QStringLiteral("C（定价）"),
                                    QStringLiteral("-5"), QStringLiteral("不在0到1000000之间")}));
    // A database refusal has no column and no value; its reason holds the database's text.
    QCOMPARE(shown[1].mid(0, 4), (QStringList{QStringLiteral("Sheet1"), QStringLiteral("5"), QString(), QString()}));
    QVERIFY2(shown[1][4].contains(QStringLiteral("不收此书")), qPrintable(shown[1][4]));

    const QStringList messages = m_dialogs->messages();
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[0].startsWith(QStringLiteral("数据导入完成，共导入2条记录；2行数据不符合要求或无法写入，未导入（"
                                                   "第3行、第5行）。\nC（定价） “-5”：不在0到1000000之间")),
             qPrintable(messages[0]));
    QCOMPARE(messages[1], QStringLiteral("未导入的行已保存到%1").arg(list));
    QVERIFY(QFileInfo::exists(list));

    const importtest::Books books = importtest::ReadBooks(m_db->path(), m_db->password());
    QCOMPARE(books.size(), 2);
    QCOMPARE(books.at(0, QStringLiteral("条形码")), QStringLiteral("A1"));
    QCOMPARE(books.at(1, QStringLiteral("定价")), QStringLiteral("12"));
}

void TestImportWindow::stoppedImport() {
    // The engine ends the transaction of the second batch (a full disk): the
    // first batch stays, and the message says where the import stopped.
    const int rows = vx::bookimport::kBatchRows + 50;
    {
        DbConnection connection;
        QVERIFY(connection.Connect(m_db->path(), m_db->password()));
        // Barcode B(rows − 10) is kBatchRows + 40, inside the second batch; true makes the refusal
        // end the transaction, so the rest of the import is lost.
        QVERIFY(importtest::RefuseBarcodes(connection, {QStringLiteral("B%1").arg(rows - 10)},
                                           QStringLiteral("磁盘已满"), true));
    }
    QList<QStringList> cells;
    for (int i = 1; i <= rows; ++i)
        cells << QStringList{QStringLiteral("B%1").arg(i), i == 5 ? QStringLiteral("-1") : QStringLiteral("1")};
    const QString path = importtest::WriteWorkbook(*m_dir, QStringLiteral("中断.xls"),
                                                   {QStringLiteral("条形码"), QStringLiteral("拥有数量")}, cells);
    bool closed = false;
    runWindow([&](QDialog* window) {
        m_dialogs->queueText(path);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮xls")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return Find<QPushButton>(window, QStringLiteral("按钮导入数据"))->isEnabled(); },
                             30000))
            qWarning("the chosen file was not accepted");
        // The refused row before the stop is listed: the window stays with its list.
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮导入数据")), Qt::LeftButton);
        // Here closed only records that the refusal table appeared; the window is then closed by
        // accept.
        closed = QTest::qWaitFor([&] { return window->findChild<QTableWidget*>(QStringLiteral("拒绝列表")); }, 50000);
        // The window stays open with its list, so the test closes it so that the export can
        // return.
        window->accept();
    });
    QVERIFY(closed);
    const QStringList messages = m_dialogs->messages();
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0],
             QStringLiteral("数据导入中断，已导入%1条记录，其余数据未导入。中断前有1行数据不符合要求或无法写入，"
                            "未导入。\n磁盘已满")
                 .arg(vx::bookimport::kBatchRows - 1));
    QCOMPARE(m_dialogs->requests.constLast().icon, QMessageBox::Critical);
    QCOMPARE(importtest::BookCount(m_db->path(), m_db->password()), vx::bookimport::kBatchRows - 1);
}

void TestImportWindow::unreadableWorkbookAtImport() {
    // The path is edited by hand after a good choice; the import reads what
    // the field holds, finds no workbook there and writes nothing.
    const QString good = importtest::WriteWorkbook(*m_dir, QStringLiteral("好.xls"), {QStringLiteral("条形码")},
                                                   {{QStringLiteral("1")}});
    // 3000 bytes of one value: not a workbook, and large enough to be read as a file.
    const QString broken = importtest::WriteFile(*m_dir, QStringLiteral("broken.xls"), QByteArray(3000, '\x11'));
    bool closed = false;
    runWindow([&](QDialog* window) {
        m_dialogs->queueText(good);
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("按钮xls")), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return Find<QPushButton>(window, QStringLiteral("按钮导入数据"))->isEnabled(); },
                             30000))
            qWarning("the chosen file was not accepted");
        auto* file = Find<QLineEdit>(window, QStringLiteral("编辑框1"));
        // Selecting all first makes the typed path replace the good one, not add to it.
        file->selectAll();
        QTest::keyClicks(file, broken);
        closed = clickImportAndWait(window);
    });
    QVERIFY(closed);
    const QStringList messages = m_dialogs->messages();
    // The first message names the file; the second is the import's connection failure, shown
    // without an icon.
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[0].contains(QStringLiteral("broken.xls")), qPrintable(messages[0]));
    QCOMPARE(messages[1], QStringLiteral("xls文件数据库连接方式失败"));
    QCOMPARE(m_dialogs->requests.constLast().icon, QMessageBox::NoIcon);
    QCOMPARE(importtest::BookCount(m_db->path(), m_db->password()), 0);
}

void TestImportWindow::noDatabaseReturnsToTheCaller() {
    // The caller's other windows go on: the library says so and returns.
    QWidget callerWindow;
    // Text typed in the caller's window that must still be there after the export returns.
    auto* unsaved = new QLineEdit(&callerWindow);
    unsaved->setText(QStringLiteral("未保存的输入"));
    callerWindow.show();
    // The drive callback would close the window if it ever opened; a missing database file means
    // it must not.
    const int shown = runWindow([](QDialog* window) { window->close(); }, m_dir->filePath(QStringLiteral("无.db")));
    // 0 from the export and no driver callback: the window was never shown.
    QCOMPARE(shown, 0);
    QVERIFY(!m_windowSeen);
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("打开数据库错误，请检查数据库是否可读！"));
    QCOMPARE(m_dialogs->requests[0].icon, QMessageBox::Critical);
    QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("信息："));
    // The export returns without closing or touching the caller's windows.
    QVERIFY(callerWindow.isVisible());
    QCOMPARE(unsaved->text(), QStringLiteral("未保存的输入"));
}

QTEST_MAIN(TestImportWindow)
#include "tst_importwindow.moc"

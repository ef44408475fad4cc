// Export of the lists to .xls, read back with the FreeXL reader.

#include "common/sharedstate.h"
#include "listfixture.h"
#include "lists/listexport.h"
#include "shell/listscontroller.h"
#include "xls/xlsreader.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

// Qt Test builds one object and runs each private slot as a test, with init before and cleanup
// after each, so every test gets a fresh database, connection, window, controller, dialog recorder
// and output folder.
class ListExportTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void membersWithHeaders();
    void cellsStayText();
    void emptyListOrNoList();
    void cancelled();
    void unwritableTarget_data();
    void unwritableTarget();
    void stoppedExportWritesNothing();

private:
    bool fill(void (ListsController::*button)());
    bool exportTo(const QString& path);
    bool readBack(const QString& path, vx::XlsSheet& sheet);

    // Owned pointers, created in init and deleted in cleanup.
    vxtest::TestDatabase* m_db = nullptr;
    DbConnection* m_connection = nullptr;
    listtest::Window* m_window = nullptr;
    ListsController* m_lists = nullptr;
    vxtest::DialogRecorder* m_dialogs = nullptr;
    QTemporaryDir* m_out = nullptr;
    AppState m_state;
};

void ListExportTest::init() {
    m_db = new vxtest::TestDatabase;
    QVERIFY(m_db->isValid());
    m_connection = new DbConnection;
    QVERIFY(m_connection->Connect(m_db->path(), m_db->password()));
    QVERIFY(listtest::AddBooks(*m_connection));
    QVERIFY(listtest::AddMembers(*m_connection));
    // The test object outlives each test, so the state is reset here to keep one test's flags from
    // reaching the next.
    m_state = AppState();
    // Points the process-wide shared settings at this test's database.
    vx::Shared().dbPath = m_db->path();
    vx::Shared().dbPassword = m_db->password();
    m_window = new listtest::Window;
    m_lists = new ListsController(m_window, m_state, {m_window->tabs, m_window->busy, m_window->menu}, m_connection);
    // Lets the tests reach exportCurrent by triggering the action, as the menu would.
    connect(m_window->exportAction, &QAction::triggered, m_lists, &ListsController::exportCurrent);
    m_window->show();
    m_dialogs = new vxtest::DialogRecorder;
    m_out = new QTemporaryDir;
}

void ListExportTest::cleanup() {
    delete m_window;
    delete m_connection;
    delete m_db;
    delete m_dialogs;
    delete m_out;
}

// Calls the given controller command, then waits up to 30 s for fillBusy to fall; false on
// timeout, and true at once if the command never set the flag.
bool ListExportTest::fill(void (ListsController::*button)()) {
    (m_lists->*button)();
    return QTest::qWaitFor([&] { return !m_state.fillBusy; }, 30000);
}

// Runs the menu command with the save dialog answered by `path`; true when
// the export has ended.
bool ListExportTest::exportTo(const QString& path) {
    // The spy is made before the trigger so an early exportFinished is not missed.
    QSignalSpy finished(m_lists, &ListsController::exportFinished);
    // The queued text answers the save dialog that the command opens.
    m_dialogs->queueText(path);
    m_window->exportAction->trigger();
    // fillBusy must already be set when trigger returns, so the export runs in the background
    // rather than inside the call.
    if (!m_state.fillBusy)
        return false;
    // While the export runs the panel shows and list commands do nothing.
    if (!m_window->busy->isVisible())
        return false;
    // A list command during the export must be ignored: if the tabs moved to index 3, it was not.
    m_lists->showRentalList();
    if (m_window->tabs->currentIndex() == 3)
        return false;
    // Waits up to 60 s for exportFinished, then requires both the busy flag and the panel to be
    // cleared.
    return finished.wait(60000) && !m_state.fillBusy && m_window->busy->isHidden();
}

// Fails with the reader's message logged if the file won't open, and also unless there is exactly
// one sheet.
bool ListExportTest::readBack(const QString& path, vx::XlsSheet& sheet) {
    vx::XlsReader reader;
    if (!reader.open(path)) {
        qWarning("%s", qPrintable(reader.errorString()));
        return false;
    }
    return reader.sheetCount() == 1 && reader.readSheet(0, sheet);
}

void ListExportTest::membersWithHeaders() {
    QVERIFY(fill(&ListsController::showMemberList));
    const QString path = m_out->filePath(QStringLiteral("会员.xls"));
    QVERIFY(exportTo(path));
    // Two requests: the save dialog with its *.xls filter, then the success message.
    QCOMPARE(m_dialogs->requests.size(), 2);
    const vx::DialogRequest& save = m_dialogs->requests.at(0);
    QCOMPARE(save.kind, vx::DialogRequest::SaveFile);
    QCOMPARE(save.value, QStringLiteral("*.xls"));
    const vx::DialogRequest& done = m_dialogs->requests.at(1);
    QCOMPARE(done.text, QStringLiteral("导出成功!"));
    QCOMPARE(done.title, QStringLiteral("信息："));
    QCOMPARE(done.icon, QMessageBox::Information);

    vx::XlsSheet sheet;
    QVERIFY(readBack(path, sheet));
    // One header row plus the three members.
    QCOMPARE(sheet.rowCount(), 4);
    QCOMPARE(sheet.columnCount(), 11); // a to k
    QCOMPARE(sheet.rowTexts(0), QStringList({"编号", "会员编号", "会员姓名", "姓名拼音", "登记日期", "会员类型", "性别",
                                             "联系电话", "联系地址", "账户金额", "会员状态"}));
    QAbstractItemModel* model = m_window->findChild<QTableView*>(QStringLiteral("会员列表框"))->model();
    // Sheet row r + 1 holds model row r because row 0 holds the headers; every data cell must be
    // text.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 11; ++c) {
            QCOMPARE(sheet.cell(r + 1, c).type, vx::XlsCellType::Text);
            QCOMPARE(sheet.text(r + 1, c), model->index(r, c).data().toString());
        }
    }
    QCOMPARE(sheet.text(1, 2), QStringLiteral("张三"));
    // The balance is written as the model shows it, "12.345", not rounded or turned into a number.
    QCOMPARE(sheet.text(1, 9), QStringLiteral("12.345"));
}

void ListExportTest::cellsStayText() {
    QVERIFY(fill(&ListsController::showBookList));
    const QString path = m_out->filePath(QStringLiteral("books.xls"));
    QVERIFY(exportTo(path));
    vx::XlsSheet sheet;
    QVERIFY(readBack(path, sheet));
    // One header row plus the five books.
    QCOMPARE(sheet.rowCount(), 6);
    QCOMPARE(sheet.columnCount(), 15); // a to o
    // Book 3: a barcode with leading zeros, a quote, a price; book 1: a date.
    QCOMPARE(sheet.cell(3, 1).type, vx::XlsCellType::Text);
    // Stored as text, the barcode keeps its leading zeros.
    QCOMPARE(sheet.text(3, 1), QStringLiteral("0000000000123"));
    QCOMPARE(sheet.text(3, 3), QStringLiteral("O'Brien's Tales"));
    QCOMPARE(sheet.cell(3, 9).type, vx::XlsCellType::Text);
    QCOMPARE(sheet.text(3, 9), QStringLiteral("12.345"));
    QCOMPARE(sheet.cell(1, 8).type, vx::XlsCellType::Text);
    QCOMPARE(sheet.text(1, 8), QStringLiteral("2013年2月25日"));
    QCOMPARE(sheet.text(1, 3), QStringLiteral("红楼梦"));
    // Column 14 is the last of the 15 headers.
    QCOMPARE(sheet.text(0, 14), QStringLiteral("被借次数"));
}

void ListExportTest::emptyListOrNoList() {
    // An empty rental list: the message, no dialog, no file.
    QVERIFY(fill(&ListsController::showRentalList));
    m_window->exportAction->trigger();
    // Only the message is recorded: no save dialog opens for an empty list.
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests.first().kind, vx::DialogRequest::Message);
    QCOMPARE(m_dialogs->requests.first().text, QStringLiteral("查询的数据为空不能导出！"));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("提示："));
    QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::NoIcon);
    QVERIFY(!m_state.fillBusy);

    // The picture page has no list: nothing at all.
    m_dialogs->clear();
    m_window->tabs->setCurrentIndex(1);
    m_window->exportAction->trigger();
    QVERIFY(m_dialogs->requests.isEmpty());
    QVERIFY(!m_state.fillBusy);
}

void ListExportTest::cancelled() {
    QVERIFY(fill(&ListsController::showMemberList));
    // An empty, refused answer cancels the save dialog, so no export starts and the folder stays
    // empty.
    m_dialogs->queueText(QString(), false);
    m_window->exportAction->trigger();
    QCOMPARE(m_dialogs->requests.size(), 1);
    QVERIFY(!m_state.fillBusy);
    QVERIFY(m_window->busy->isHidden());
    QVERIFY(QDir(m_out->path()).isEmpty());
}

void ListExportTest::unwritableTarget_data() {
    QTest::addColumn<QString>("name");
    // One target sits under a regular file; the other names an existing directory.
    QTest::newRow("folder that is a file") << "plain.txt/list.xls";
    QTest::newRow("name of a folder") << "folder.xls";
}

void ListExportTest::unwritableTarget() {
    QFETCH(QString, name);
    QFile plain(m_out->filePath(QStringLiteral("plain.txt")));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QDir(m_out->path()).mkdir(QStringLiteral("folder.xls")));
    // Hidden entries are included so a leftover temporary file would show in the comparison.
    const QStringList before = QDir(m_out->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

    QVERIFY(fill(&ListsController::showBookList));
    const QString path = m_out->filePath(name);
    // exportTo still returns true: the export ends, and the failure comes as a dialog.
    QVERIFY(exportTo(path));
    QCOMPARE(m_dialogs->requests.size(), 2);
    const vx::DialogRequest& box = m_dialogs->requests.at(1);
    // Only the fixed prefix and the full path at its start are checked; the rest of the text may
    // vary.
    QVERIFY(box.text.startsWith(QStringLiteral("导出失败，文件没有写入：") + path));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(!QFileInfo(path).isFile());
    // Nothing left behind: no temporary file next to the target either.
    QCOMPARE(QDir(m_out->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    QVERIFY(QDir(m_out->filePath(QStringLiteral("folder.xls"))).isEmpty());
}

// The program ends while an export runs: the export stops between rows,
// after some of them, and leaves no file, not even a partial one; the same
// rows export whole when nobody stops them.
void ListExportTest::stoppedExportWritesNothing() {
    const int total = 50, stopAfter = 20;
    vx::lists::RowStore rows(2);
    for (int i = 0; i < total; ++i)
        rows.appendRow({QStringLiteral("%1").arg(i, 13, 10, QLatin1Char('0')), QStringLiteral("张三%1").arg(i)});
    const QStringList headers{QStringLiteral("条形码"), QStringLiteral("姓名")};
    const QString path = m_out->filePath(QStringLiteral("stopped.xls"));
    std::atomic<bool> stop{false};
    QList<qsizetype> added;
    QString error;
    // The callback gets the count of rows done; at 20 it sets stop, and since the flag is read
    // before each row, the callback runs exactly 20 times.
    QVERIFY(!vx::lists::ExportList(path, headers, rows, &error, &stop, [&](qsizetype done) {
        added.append(done);
        if (done == stopAfter)
            stop = true;
    }));
    // It stopped at the next row, having taken fewer than all of them.
    QCOMPARE(added.size(), stopAfter);
    QCOMPARE(added.last(), qsizetype(stopAfter));
    QCOMPARE(error, QStringLiteral("导出已取消"));
    QVERIFY(QDir(m_out->path()).isEmpty());

    // Stopped before the first row: the same.
    const std::atomic<bool> stopped{true};
    error.clear();
    QVERIFY(!vx::lists::ExportList(path, headers, rows, &error, &stopped));
    QCOMPARE(error, QStringLiteral("导出已取消"));
    QVERIFY(QDir(m_out->path()).isEmpty());

    const std::atomic<bool> go{false};
    added.clear();
    // With the flag never set, the callback runs once per row, 50 times.
    QVERIFY(vx::lists::ExportList(path, headers, rows, &error, &go, [&](qsizetype done) { added.append(done); }));
    QCOMPARE(added.size(), total);
    vx::XlsSheet sheet;
    QVERIFY(readBack(path, sheet));
    // 50 data rows plus the header; row 50 holds i = 49.
    QCOMPARE(sheet.rowCount(), total + 1);
    QCOMPARE(sheet.rowTexts(total), (QStringList{QStringLiteral("0000000000049"), QStringLiteral("张三49")}));
}

QTEST_MAIN(ListExportTest)
#include "tst_listexport.moc"

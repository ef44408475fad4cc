/*
 * Runs the book import dialog: the constructor builds fixed-geometry widgets and opens the
 * database connection and recordset, and isReady reports whether that open worked. Choosing a file
 * and importing both go through RunInBackground, which runs work on one worker thread and then
 * calls a completion method on the window's thread. While m_worker is set, ChooseFile,
 * StartImport, closing and rejecting do nothing. The worker writes m_chosen, m_readOk, m_readError
 * and m_result, and FileChecked and ImportFinished read them only after that thread has ended.
 * After an import the connection is closed, and the window either accepts or grows a list of
 * refused rows that can be saved.
 */
#include "import/importwindow.h"

#include "common/errorsink.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "common/ui/dialogs.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

namespace vx::bookimport {

namespace {

// Text colour of the file box when it holds the refusal message instead of a usable path.
const QColor kInvalidColour(255, 0, 0);

// Message for an import that ended with rejected rows. The third argument joins the listed
// rejected rows. The fourth adds a trailing marker only when more rows were rejected than listed,
// for example 12 rejected with 10 rows listed. Any rejection text from the session goes on its own
// line.
QString RejectedText(const ImportResult& result) {
    QString text = QStringLiteral("数据导入完成，共导入%1条记录；%2行数据不符合要求或无法写入，未导入（%3%4）。")
                       .arg(result.stored)
                       .arg(result.rejected)
                       .arg(result.rejectedRows.join(QStringLiteral("、")),
                            result.rejected > result.rejectedRows.size() ? QStringLiteral("等") : QString());
    if (!result.rejection.isEmpty())
        text += u'\n' + result.rejection;
    return text;
}

// Message for a stopped import: the stored count always, the rejected count only when it is
// positive, then any stop reason on a new line.
QString StoppedText(const ImportResult& result) {
    QString text = QStringLiteral("数据导入中断，已导入%1条记录，其余数据未导入。").arg(result.stored);
    if (result.rejected > 0)
        text += QStringLiteral("中断前有%1行数据不符合要求或无法写入，未导入。").arg(result.rejected);
    if (!result.stopReason.isEmpty())
        text += u'\n' + result.stopReason;
    return text;
}

} // namespace

// Open's result is kept for isReady; when the open fails, its error box has already been shown.
ImportWindow::ImportWindow(QWidget* parent) : QDialog(parent) {
    BuildUi();
    m_ready = Open();
}

// A running worker is asked to stop through m_stop and waited for before the recordset and
// connection are closed, because the worker's import writes through m_connection.
ImportWindow::~ImportWindow() {
    if (m_worker) {
        m_stop = true;
        m_worker->wait();
    }
    m_recordset.Close();
    m_connection.Close();
}

// Fixed 335 by 150 layout. The import button stays disabled until FileChecked accepts a file.
// Neither button is auto-default.
void ImportWindow::BuildUi() {
    setObjectName(QStringLiteral("ImportWindow"));
    setWindowTitle(QStringLiteral("图书数据导入"));
    setFixedSize(335, 150);

    m_group = new QGroupBox(QStringLiteral("指定xls文件"), this);
    m_group->setObjectName(QStringLiteral("分组框1"));
    m_group->setGeometry(5, 5, 320, 107);

    m_file = new QLineEdit(m_group);
    m_file->setObjectName(QStringLiteral("编辑框1"));
    m_file->setGeometry(8, 24, 232, 24);

    m_progress = new QProgressBar(m_group);
    m_progress->setObjectName(QStringLiteral("进度条1"));
    m_progress->setGeometry(8, 58, 232, 24);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    m_openButton = new QPushButton(QStringLiteral("打开文件"), m_group);
    m_openButton->setObjectName(QStringLiteral("按钮xls"));
    m_openButton->setGeometry(247, 27, 64, 24);
    m_openButton->setAutoDefault(false);

    m_importButton = new QPushButton(QStringLiteral("开始导入"), m_group);
    m_importButton->setObjectName(QStringLiteral("按钮导入数据"));
    m_importButton->setGeometry(247, 64, 64, 24);
    m_importButton->setAutoDefault(false);
    m_importButton->setEnabled(false);

    connect(m_openButton, &QPushButton::clicked, this, &ImportWindow::ChooseFile);
    connect(m_importButton, &QPushButton::clicked, this, &ImportWindow::StartImport);
}

// Connects with the shared path and password, then binds the recordset to the connection. Either
// failure shows its own box and returns false.
bool ImportWindow::Open() {
    const SharedState& shared = Shared();
    if (!m_connection.Connect(shared.dbPath, shared.dbPassword)) {
        MessageBox(this, QStringLiteral("打开数据库错误，请检查数据库是否可读！"), kDefaultTitle, QMessageBox::Ok,
                   QMessageBox::Critical);
        return false;
    }
    if (!m_recordset.Bind(&m_connection)) {
        MessageBox(this, QStringLiteral("数据库连接失败！"));
        return false;
    }
    return true;
}

// Records whether the text is a usable path and paints it black or in kInvalidColour; FileChecked
// reads m_fileValid to decide whether the import button is enabled.
void ImportWindow::ShowFile(const QString& text, bool valid) {
    m_fileValid = valid;
    QPalette palette = m_file->palette();
    palette.setColor(QPalette::Text, valid ? QColor(Qt::black) : kInvalidColour);
    m_file->setPalette(palette);
    m_file->setText(text);
}

// Only one worker exists at a time, because callers return early while m_worker is set. The
// finished signal is handled on this window's thread. The handler waits for the thread to end
// fully and resets m_worker before calling `then`, so `then` may start another run.
void ImportWindow::RunInBackground(std::function<void()> work, void (ImportWindow::*then)()) {
    m_worker.reset(QThread::create(std::move(work)));
    connect(m_worker.get(), &QThread::finished, this, [this, then] {
        m_worker->wait();
        m_worker.reset();
        (this->*then)();
    });
    m_worker->start();
}

void ImportWindow::ChooseFile() {
    if (m_worker)
        return;
    const QString path =
        OpenFileName(this, QStringLiteral("打开"), RunDirectory(), QStringLiteral("*.xls(EXCEL文件) (*.xls)"));
    if (path.isEmpty()) {
        // A cancelled dialog leaves the previous choice as it was.
        return;
    }
    // The path is shown as valid before it is checked; FileChecked replaces it with the refusal
    // text if the check fails.
    ShowFile(path, true);
    // Reading a large or damaged file takes a while: the window keeps
    // painting meanwhile, with its buttons off.
    m_openButton->setEnabled(false);
    m_importButton->setEnabled(false);
    RunInBackground(
        [this, path] {
            // Collects errors raised during the check so that none is shown from the worker
            // thread; FileChecked reports the session's errorString instead.
            ErrorCollector errors;
            m_chosen = m_session.ChooseWorkbook(path);
        },
        &ImportWindow::FileChecked);
}

// Runs on the window's thread after the check. The import button comes back only for a non-empty
// path still marked valid, so a failed check leaves it off.
void ImportWindow::FileChecked() {
    m_openButton->setEnabled(true);
    if (!m_chosen) {
        // A file that cannot be read says why before it is refused.
        if (!m_session.errorString().isEmpty())
            MessageBox(this, m_session.errorString(), kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
        ShowFile(QStringLiteral("请选择有效的excel文件！"), false);
    }
    m_importButton->setEnabled(!m_file->text().isEmpty() && m_fileValid);
}

void ImportWindow::StartImport() {
    if (m_worker)
        return;
    m_importButton->setEnabled(false);
    m_openButton->setEnabled(false);
    // The path as the box holds it now; it may have been edited by hand.
    const QString path = m_file->text();
    // Read here on the window's thread, so the worker never queries the progress bar itself.
    const int maximum = m_progress->maximum();
    RunInBackground(
        [this, path, maximum] {
            // Nothing on this thread may show a box: errors are collected and
            // reported by the window when the work is done.
            ErrorCollector errors;
            // These results are read by ImportFinished only after the thread has been waited on.
            m_readOk = m_session.ReadWorkbook(path);
            if (!m_readOk) {
                m_readError = m_session.errorString();
                return;
            }
            // Holds the last position sent, starting at -1 so that the first call always posts.
            // Rows that map to an unchanged position queue no event.
            int shown = -1;
            const auto progress = [this, &shown, maximum](qint64 row, qint64 rowCount) {
                const int position = ProgressPosition(row, rowCount, maximum);
                if (position == shown)
                    return;
                shown = position;
                // Queued to the bar's thread instead of set directly, because widgets may only be
                // touched from the GUI thread.
                QMetaObject::invokeMethod(
                    m_progress, [bar = m_progress, position] { bar->setValue(position); }, Qt::QueuedConnection);
            };
            // m_stop is passed so that the destructor can ask a running import to end early.
            m_result = m_session.WriteBooks(m_connection, progress, &m_stop);
        },
        &ImportWindow::ImportFinished);
}

void ImportWindow::ImportFinished() {
    // One opening imports at most once: the connection closes with the run.
    m_recordset.Close();
    m_connection.Close();
    // A failed read shows the session's error, if any, then a general failure box. Otherwise a
    // stopped run takes precedence over rejected rows, which take precedence over plain success.
    if (!m_readOk) {
        if (!m_readError.isEmpty())
            MessageBox(this, m_readError, kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
        MessageBox(this, QStringLiteral("xls文件数据库连接方式失败"));
    } else if (m_result.stopped) {
        MessageBox(this, StoppedText(m_result), kDefaultTitle, QMessageBox::Ok, QMessageBox::Critical);
    } else if (m_result.rejected > 0) {
        MessageBox(this, RejectedText(m_result), kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
    } else {
        MessageBox(this, QStringLiteral("数据导入成功！"), kDefaultTitle, QMessageBox::Ok, QMessageBox::Information);
    }
    // The refused list appears only after a successful read with refused rows; every other outcome
    // closes the dialog through accept.
    if (m_readOk && !m_result.refused.isEmpty()) {
        // The refused rows stay on view until the operator closes the window.
        ShowRefused();
        return;
    }
    accept();
}

// Enlarges the fixed window and places the list below the original group box. Widgets added after
// the dialog is already visible must be shown explicitly, hence the final loop.
void ImportWindow::ShowRefused() {
    setFixedSize(640, 420);
    auto* label = new QLabel(QStringLiteral("未导入的行（%1行）：").arg(m_result.refused.size()), this);
    label->setObjectName(QStringLiteral("拒绝标签"));
    label->setGeometry(5, 117, 400, 20);
    // Five columns, matching the header labels and the texts built for each row below.
    m_refusedList = new QTableWidget(static_cast<int>(m_result.refused.size()), 5, this);
    m_refusedList->setObjectName(QStringLiteral("拒绝列表"));
    m_refusedList->setGeometry(5, 140, 630, 240);
    m_refusedList->setHorizontalHeaderLabels({QStringLiteral("工作表"), QStringLiteral("行"), QStringLiteral("列"),
                                              QStringLiteral("值"), QStringLiteral("原因")});
    m_refusedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_refusedList->verticalHeader()->hide();
    m_refusedList->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < m_result.refused.size(); ++i) {
        const RefusedRow& row = m_result.refused.at(i);
        // A long cell is shown by its beginning; the saved list holds it whole.
        const QString value = row.value.size() > 200 ? row.value.left(200) + QStringLiteral("…") : row.value;
        const QStringList texts{row.sheet, QString::number(row.row), row.column, value, row.reason};
        for (int c = 0; c < texts.size(); ++c)
            m_refusedList->setItem(i, c, new QTableWidgetItem(texts.at(c)));
    }
    m_saveButton = new QPushButton(QStringLiteral("保存清单"), this);
    m_saveButton->setObjectName(QStringLiteral("按钮保存清单"));
    m_saveButton->setGeometry(5, 388, 90, 26);
    m_saveButton->setAutoDefault(false);
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("按钮关闭"));
    closeButton->setGeometry(545, 388, 90, 26);
    closeButton->setAutoDefault(false);
    connect(m_saveButton, &QPushButton::clicked, this, &ImportWindow::SaveRefused);
    connect(closeButton, &QPushButton::clicked, this, &ImportWindow::accept);
    for (QWidget* widget : {static_cast<QWidget*>(label), static_cast<QWidget*>(m_refusedList),
                            static_cast<QWidget*>(m_saveButton), static_cast<QWidget*>(closeButton)})
        widget->show();
}

// Saves m_result.refused with the full values, not the shortened cells. An empty path means the
// save dialog was cancelled.
void ImportWindow::SaveRefused() {
    const QString path = SaveFileName(this, QStringLiteral("保存未导入的行"), RunDirectory(),
                                      QStringLiteral("*.xls(EXCEL文件) (*.xls)"), QStringLiteral("xls"));
    if (path.isEmpty())
        return;
    QString error;
    if (SaveRefusedRows(path, m_result.refused, &error))
        MessageBox(this, QStringLiteral("未导入的行已保存到%1").arg(path), kDefaultTitle, QMessageBox::Ok,
                   QMessageBox::Information);
    else
        MessageBox(this, QStringLiteral("保存失败：%1").arg(error), kDefaultTitle, QMessageBox::Ok,
                   QMessageBox::Warning);
}

void ImportWindow::closeEvent(QCloseEvent* event) {
    // The window closes itself when the import has run; until then, and
    // while a chosen file is checked, it stays.
    if (m_worker) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Escape and the dialog's cancel path call reject. While a worker runs, reject does nothing, so
// the window and the members the worker uses outlive the run.
void ImportWindow::reject() {
    if (m_worker)
        return;
    QDialog::reject();
}

} // namespace vx::bookimport

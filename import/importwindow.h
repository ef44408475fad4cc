#pragma once
// ImportWindow ("图书数据导入"): the operator picks an .xls workbook, and
// "开始导入" appends its rows to the book table. The window is a view over an
// ImportSession; the reading and writing run on a worker thread so that the
// window keeps painting its progress, and the window closes itself when the
// import has run, unless rows were refused: it then grows a list of them
// (sheet, row, column, value, why) that "保存清单" writes into a workbook,
// and closes when the operator closes it.

#include "import/bookimport.h"
#include "store/db.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <memory>

class QGroupBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QThread;

namespace vx::bookimport {

class ImportWindow : public QDialog {
    Q_OBJECT
public:
    explicit ImportWindow(QWidget* parent = nullptr);
    ~ImportWindow() override;

    // False when the database could not be opened; the message has been
    // shown and the window is not to be shown.
    bool isReady() const { return m_ready; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void BuildUi();
    bool Open();
    // Runs `work` on the worker thread, then `then` on the window's thread.
    void RunInBackground(std::function<void()> work, void (ImportWindow::*then)());
    void ChooseFile();
    void FileChecked();
    void StartImport();
    void ImportFinished();
    void ShowFile(const QString& text, bool valid);
    void ShowRefused();
    void SaveRefused();

    DbConnection m_connection; // 数据库连接1
    DbRecordset m_recordset;   // 记录集1
    ImportSession m_session;

    QGroupBox* m_group = nullptr;
    QLineEdit* m_file = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_importButton = nullptr;
    QTableWidget* m_refusedList = nullptr; // 拒绝列表, once rows were refused
    QPushButton* m_saveButton = nullptr;   // 按钮保存清单

    bool m_ready = false;
    bool m_fileValid = false; // the text shows a chosen workbook with "Sheet1"

    // The check of a chosen file or the import, run on the worker thread,
    // and what they leave for the window.
    std::unique_ptr<QThread> m_worker;
    std::atomic<bool> m_stop{false};
    bool m_chosen = false;
    bool m_readOk = false;
    QString m_readError;
    ImportResult m_result;
};

} // namespace vx::bookimport

#pragma once
// The main window of Vornlex: toolbar, menus, the four pages, the busy panel,
// the status bar, the program's one database connection and recordset, the
// calls into the window libraries, the tray icon and the end of the program.

#include "shell/appstate.h"
#include "store/db.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTabWidget;
class QToolBar;
class AutoBackup;
class BusyPanel;
class LibraryBinder;
class ListsController;
class StatsWindow;
class TrayIcon;
namespace vx::records {
class AdminWindow;
class RecordWindows;
} // namespace vx::records
namespace vx::staff {
class LogInSession;
} // namespace vx::staff

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // What follows the building of the controls when the window is created:
    // the tray icon, the connection, the type lists, the counts, the status
    // bar, the log-in (unless someone is logged in already), and the
    // maximised show. False when the database cannot be opened (the message
    // has been shown, nothing has been loaded) or when the log-in is left by
    // 退出: the program ends with exit code 0.
    bool Start();
    // A check of an installation starts with nobody at the screen: its start
    // does all up to the log-in, and ends there as a log-in left by 退出 does.
    void SetUnattended(bool unattended) { m_unattended = unattended; }

    enum class Library { Management, Brisken, Import };
    // Calls a window library with the database path and password and returns
    // when its window has closed. A library file or export that cannot be
    // found ends the program (after the message naming both). The library's
    // window opens centred on `from` (this window when none is given).
    bool CallLibrary(Library which, QWidget* from = nullptr);

    AppState& state() { return m_state; }
    DbConnection& connection() { return m_connection; }
    DbRecordset& recordset() { return m_recordset; }
    TrayIcon* tray() const { return m_tray; }
    ListsController* lists() const { return m_lists.get(); }
    // The book, member and rental record windows (after Start()).
    vx::records::RecordWindows* records() const { return m_records; }
    bool HasEnded() const { return m_ended; }

    static const QString kCaption;
    static const QString kCloseQuestion;
    // "退出系统" while a record window holds typed, unsaved changes.
    static const QString kUnsavedQuestion;
    static const QString kConnectFailed;
    static const QString kTrayTip;
    static const QString kBalloonTitle;
    static const QString kBalloonText;
    // Shown after the date in the status bar when an automatic backup failed.
    static const QString kAutoBackupFailed;
    // Shown after the date at start when the workstation's clock is more
    // than kClockToleranceSeconds away from the database server's; %1 is
    // "快"/"慢" and the difference ("快3小时").
    static const QString kClockDiffers;
    static constexpr qint64 kClockToleranceSeconds = 120;
    static constexpr int kBalloonMs = 3000;
    // Exit code after a library that cannot be bound.
    static constexpr int kLibraryFailureExitCode = 1;

public slots:
    // "退出系统": removes the tray icon, closes the connection and ends the
    // program with exit code 0. While a record window holds typed changes
    // not yet saved it asks first; No keeps the program running.
    void ExitProgram();
    // "还原界面" and the tray's clicks: visible, in its normal state.
    void RestoreWindow();
    // "切换用户": the one logged in is logged out and the program is locked
    // behind the log-in window until someone logs in; every open window
    // stays as it is, typed text and all. Leaving the log-in asks whether to
    // end the program (as "退出系统" asks with unsaved typing, else as the
    // close box asks); No brings the log-in back.
    void SwitchUser();

signals:
    // The program ends with this exit code (the event loop is left).
    void programEnded(int exitCode);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QAction* MakeAction(const QString& text, const QString& tip, const QString& icon);
    void BuildActions();
    void BuildToolBar();
    void BuildMenus();
    void BuildPages();
    void BuildStatusBar();
    void ConnectCommands();

    void LoadPicture();
    void LoadTypeNames(const QString& table, const QString& field, QStringList& names);
    void WriteCount(const QString& table, const QString& label, QLabel* part);
    void PlaceBusyPanel();
    void HideIntoTray();
    void StartTool(const QString& configured, const QStringList& candidates, const QString& toolName,
                   const QString& settingKey);
    void OpenSupportLink();
    void ShowAbout();
    void ShowStats();
    void ShowAdmin();
    // Before a restore replaces the database file: every connection of the
    // program but the shared one is closed (the list fills are stopped).
    void ReleaseDatabase();
    // The automatic backup of the day's first start (shell/autobackup.h).
    void StartAutoBackup();
    void BuildRecordWindows();
    void CloseRecordWindows();
    void EndProgram(int exitCode);
    // Status bar part 0: "操作员：" and who is logged in, with their role.
    void ShowOperator();
    // Whether a locked program ends: the question of the exit.
    bool EndWhileLocked();

    AppState m_state;
    DbConnection m_connection; // 数据库连接1
    DbRecordset m_recordset;   // 记录集1
    std::unique_ptr<AutoBackup> m_autoBackup;
    // The log-in over the window's connection: one for the program's life, so
    // the wrong tries count across 切换用户.
    std::unique_ptr<vx::staff::LogInSession> m_logIn;

    QToolBar* m_toolBar = nullptr;
    QTabWidget* m_tabs = nullptr;
    QLabel* m_picture = nullptr;
    BusyPanel* m_busyPanel = nullptr;
    QLabel* m_statusParts[4] = {};
    QMenu* m_dataMenu = nullptr;
    QMenu* m_systemMenu = nullptr;
    QMenu* m_trayMenu = nullptr;

    QAction* m_bookList = nullptr;
    QAction* m_bookRecords = nullptr;
    QAction* m_memberList = nullptr;
    QAction* m_memberRecords = nullptr;
    QAction* m_rentalList = nullptr;
    QAction* m_rentalDesk = nullptr;
    QAction* m_fastEntry = nullptr;
    QAction* m_admin = nullptr;
    QAction* m_stats = nullptr;
    QAction* m_help = nullptr;
    QAction* m_exit = nullptr;
    QAction* m_export = nullptr;
    QAction* m_editRecord = nullptr;
    QAction* m_deleteRecord = nullptr;
    QAction* m_calculator = nullptr;
    QAction* m_editor = nullptr;
    QAction* m_restore = nullptr;
    QAction* m_switchUser = nullptr;
    QAction* m_about = nullptr;

    TrayIcon* m_tray = nullptr;
    std::unique_ptr<ListsController> m_lists;
    vx::records::RecordWindows* m_records = nullptr; // a child of the window
    QPointer<StatsWindow> m_statsWindow;
    QPointer<vx::records::AdminWindow> m_adminWindow;
    std::unique_ptr<LibraryBinder> m_management;
    std::unique_ptr<LibraryBinder> m_brisken;
    std::unique_ptr<LibraryBinder> m_import;
    bool m_inLibraryCall = false;
    bool m_ended = false;
    bool m_locked = false; // 切换用户 waits for a log-in
    bool m_unattended = false;
};

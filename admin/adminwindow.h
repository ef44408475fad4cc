#pragma once
// The administration window "高级管理": a side toolbar of five buttons over
// five pages — the book types, the member types, the resets of the tables,
// the system settings (backup, restore, the check of the whole database,
// deposit discount, the limit on one amount taken in, administrator
// password) and the import. The window is a view: the checks and writes are
// those of admin/typesdata.h and admin/adminsession.h.

#include "admin/adminsession.h"
#include "admin/databasecheck.h"
#include "admin/typesdata.h"

#include <QWidget>

#include <functional>
#include <memory>

class DbConnection;
class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolBar;
class QTreeWidget;

namespace vx::records {

class AdminWindow : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        // The main program's connection; a restore closes it.
        DbConnection* connection = nullptr;
        // The main program's cached type names (BookTypeNames,
        // MemberTypeNames); an added type is appended.
        QStringList* bookTypeNames = nullptr;
        QStringList* memberTypeNames = nullptr;
        // Calls the import library with the database path and password and
        // returns when its window has closed.
        std::function<void()> callImport;
        // Ends the program with the exit code (after a restore). The
        // default leaves the event loop with it.
        std::function<void(int)> exitProgram;
        // Closes every connection of the program to the database other than
        // `connection` (running list fills, the shared recordset) before a
        // restore replaces the file. A failed restore connects `connection`
        // again; the others open their own when they next need one.
        std::function<void()> releaseDatabase;
    };

    explicit AdminWindow(const Sources& sources, QWidget* parent = nullptr);
    ~AdminWindow() override;

    static const QString kCaption;
    static const QString kFirstTabTitle;
    // The button texts, which are also their tooltips and the frame's titles.
    static const QStringList& ButtonTexts();

    // The administrator password prompt: true when the typed text is the
    // password. When none is set yet, the operator chooses one (typed twice)
    // and the guarded action goes on. A wrong password or Cancel shows
    // nothing.
    bool AskAdminPassword();

    // A click on toolbar button `page` (0-4).
    void ChoosePage(int page);
    int currentPage() const;

private:
    struct TypePage;

    void BuildToolBar();
    QWidget* BuildTypePage(TypeKind kind);
    QWidget* BuildResetPage();
    QWidget* BuildSettingsPage();
    QWidget* BuildImportPage();

    TypePage& PageOf(TypeKind kind);
    void StartTypeLoad(TypeKind kind);
    void TypeLoadArrived(TypeKind kind, int generation, TypeListLoad::Result result);
    void RefillNow(TypeKind kind);
    void ShowTypeRows(TypeKind kind);
    void StopTypeLoads();
    void TypeRowChosen(TypeKind kind);
    void AddType(TypeKind kind);
    void DeleteType(TypeKind kind);
    void ClearType(TypeKind kind);

    void ChangePassword();
    void BackupNow();
    void RestoreBackup();
    void ResetTables(AdminSession::ResetSet set);
    void SaveDiscount();
    void SaveCollectLimit();
    void RunImport();
    void CheckData();
    void RepairCounters();
    void StartCheck(DatabaseCheckRun::Mode mode);
    void CheckArrived(DatabaseCheckRun::Mode mode, DatabaseCheckRun::Result result);
    QWidget* CheckWindow();

    Sources m_sources;
    AdminSession m_session;
    std::unique_ptr<TypePage> m_bookTypes;
    std::unique_ptr<TypePage> m_memberTypes;

    QToolBar* m_toolBar = nullptr;
    QActionGroup* m_buttons = nullptr;
    QTabWidget* m_frame = nullptr;       // 选择夹1
    QStackedWidget* m_pages = nullptr;   // 高级选择夹1
    QComboBox* m_discount = nullptr;     // 折扣
    QLineEdit* m_collectLimit = nullptr; // 单笔收款上限
    bool m_busy = false;

    // "数据校验": the run on its own thread and the window of its findings.
    std::unique_ptr<DatabaseCheckRun> m_check;
    QPushButton* m_checkButton = nullptr; // 数据校验
    QWidget* m_checkWindow = nullptr;     // DataCheckWindow
    QListWidget* m_checkList = nullptr;   // 校验结果
    QLabel* m_checkSummary = nullptr;     // 校验摘要
    QPushButton* m_repair = nullptr;      // 修正计数
    QList<store::CheckFinding> m_findings;
};

} // namespace vx::records

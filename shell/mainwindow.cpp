#include "shell/mainwindow.h"
#include "common/sharedstate.h"

#include "admin/adminwindow.h"
#include "common/clock.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/settings.h"
#include "common/ui/dialogs.h"
#include "records/recordwindows.h"
#include "shell/aboutwindow.h"
#include "shell/autobackup.h"
#include "shell/busypanel.h"
#include "shell/desktoptools.h"
#include "shell/firststart.h"
#include "shell/librarybinder.h"
#include "shell/listscontroller.h"
#include "shell/trayicon.h"
#include "staff/loginsession.h"
#include "staff/staffsession.h"
#include "staff/ui/login.h"
#include "staff/ui/loginwindow.h"
#include "stats/statswindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cstdlib>

const QString MainWindow::kCaption = QStringLiteral("Quorvel图书管理系统-主界面");
const QString MainWindow::kCloseQuestion = QStringLiteral("是否退出程序?            ");
const QString MainWindow::kUnsavedQuestion = QStringLiteral("有窗口中的内容还没有保存，确定要退出系统吗？");
const QString MainWindow::kConnectFailed = QStringLiteral("无法连接数据库,请检测数据库是否存在!");
const QString MainWindow::kTrayTip = QStringLiteral("Quorvel图书管理系统");
const QString MainWindow::kBalloonTitle = QStringLiteral("Quorvel图书提示你");
const QString MainWindow::kAutoBackupFailed = QStringLiteral("自动备份失败，下次启动时重试");
const QString MainWindow::kClockDiffers = QStringLiteral("本机时钟比服务器%1，租金和日结按服务器时间计算");
const QString MainWindow::kBalloonText = QStringLiteral("Quorvel图书管理已经最小化运行，双击可显示主窗口。");

namespace {
const QString kQuestionTitle = QStringLiteral("提示：");

// The note beside the date when the workstation's clock is off the server's
// (`offset`: the server's clock minus the workstation's, in seconds) by more
// than the tolerance; empty otherwise and on the file (offset 0). The
// difference in days, hours and minutes, as far as they are not 0.
QString ClockNote(qint64 offset) {
    if (offset >= -MainWindow::kClockToleranceSeconds && offset <= MainWindow::kClockToleranceSeconds)
        return {};
    const qint64 minutes = (std::abs(offset) + 30) / 60;
    QString difference = offset < 0 ? QStringLiteral("快") : QStringLiteral("慢");
    if (const qint64 days = minutes / (24 * 60))
        difference += QStringLiteral("%1天").arg(days);
    if (const qint64 hours = minutes / 60 % 24)
        difference += QStringLiteral("%1小时").arg(hours);
    if (const qint64 rest = minutes % 60)
        difference += QStringLiteral("%1分钟").arg(rest);
    return QStringLiteral("　") + MainWindow::kClockDiffers.arg(difference);
}

QIcon ProgramIcon() {
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/vornlex-64.png"));
    icon.addFile(QStringLiteral(":/icons/vornlex-256.png"));
    return icon;
}
} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent),
      m_management(std::make_unique<LibraryBinder>(QStringLiteral("management"), QStringLiteral("management"))),
      m_brisken(std::make_unique<LibraryBinder>(QStringLiteral("Brisken"), QStringLiteral("Brisken"))),
      m_import(std::make_unique<LibraryBinder>(QStringLiteral("import"), QStringLiteral("import"))) {
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(kCaption);
    // The tray takes the window's own icon, so the window always has one.
    setWindowIcon(ProgramIcon());
    setGeometry(50, 50, 900, 600);

    BuildActions();
    BuildToolBar();
    BuildMenus();
    BuildPages();
    BuildStatusBar();

    m_tray = new TrayIcon(this);
    connect(m_tray, &TrayIcon::restoreRequested, this, &MainWindow::RestoreWindow);
}

MainWindow::~MainWindow() {
    // The administration and record windows work on the connection and the
    // type lists of this window: they go before they do. The lists stop their
    // work before the connection they use goes away.
    delete m_adminWindow.data();
    CloseRecordWindows();
    m_lists.reset();
    m_tray->Remove();
    if (m_autoBackup)
        m_autoBackup->Wait();
}

QAction* MainWindow::MakeAction(const QString& text, const QString& tip, const QString& icon) {
    auto* action = new QAction(text, this);
    action->setObjectName(text);
    if (!tip.isEmpty())
        action->setToolTip(tip);
    if (!icon.isEmpty())
        action->setIcon(QIcon(QStringLiteral(":/icons/") + icon + QStringLiteral(".png")));
    return action;
}

void MainWindow::BuildActions() {
    m_bookList = MakeAction(QStringLiteral("图书列表"), QStringLiteral("图书信息列表"), QStringLiteral("book-list"));
    m_bookRecords =
        MakeAction(QStringLiteral("图书管理"), QStringLiteral("图书录入修改删除"), QStringLiteral("book-edit"));
    m_memberList =
        MakeAction(QStringLiteral("会员列表"), QStringLiteral("会员信息列表"), QStringLiteral("member-list"));
    m_memberRecords =
        MakeAction(QStringLiteral("会员管理"), QStringLiteral("会员录入修改删除"), QStringLiteral("member-edit"));
    m_rentalList =
        MakeAction(QStringLiteral("租借列表"), QStringLiteral("租借信息列表"), QStringLiteral("rental-list"));
    m_rentalDesk =
        MakeAction(QStringLiteral("租借管理"), QStringLiteral("图书租借归还管理"), QStringLiteral("rental-desk"));
    m_fastEntry = MakeAction(QStringLiteral("快速入库"), QStringLiteral("图书快速入库"), QStringLiteral("fast-entry"));
    m_admin = MakeAction(QStringLiteral("高级管理"), QStringLiteral("高级信息设置管理"), QStringLiteral("admin"));
    m_stats = MakeAction(QStringLiteral("数据统计"), QStringLiteral("图书数据统计"), QStringLiteral("stats"));
    m_help = MakeAction(QStringLiteral("在线求助"), QStringLiteral("在线求助"), QStringLiteral("help"));
    m_exit = MakeAction(QStringLiteral("退出系统"), QStringLiteral("退出系统"), QStringLiteral("exit"));

    // The toolbar's commands from the keyboard, the key named in each tip.
    const std::pair<QAction*, QKeySequence> keys[] = {
        {m_bookList, QKeySequence(Qt::CTRL | Qt::Key_1)},   {m_bookRecords, QKeySequence(Qt::CTRL | Qt::Key_2)},
        {m_memberList, QKeySequence(Qt::CTRL | Qt::Key_3)}, {m_memberRecords, QKeySequence(Qt::CTRL | Qt::Key_4)},
        {m_rentalList, QKeySequence(Qt::CTRL | Qt::Key_5)}, {m_rentalDesk, QKeySequence(Qt::CTRL | Qt::Key_6)},
        {m_fastEntry, QKeySequence(Qt::CTRL | Qt::Key_7)},  {m_admin, QKeySequence(Qt::CTRL | Qt::Key_8)},
        {m_stats, QKeySequence(Qt::CTRL | Qt::Key_9)},      {m_help, QKeySequence(Qt::Key_F1)},
        {m_exit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
    };
    for (const auto& [action, key] : keys) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
        action->setToolTip(QStringLiteral("%1 (%2)").arg(action->toolTip(), key.toString(QKeySequence::NativeText)));
    }

    m_export = MakeAction(QStringLiteral("导出到EXCEL"), {}, {});
    m_editRecord = MakeAction(QStringLiteral("修改当前记录"), {}, {});
    m_deleteRecord = MakeAction(QStringLiteral("删除当前记录"), {}, {});
    m_calculator = MakeAction(QStringLiteral("计算器"), {}, {});
    m_editor = MakeAction(QStringLiteral("记事本"), {}, {});
    m_restore = MakeAction(QStringLiteral("还原界面"), {}, {});
    // Locks the program for the next member of staff: a key, so that one
    // leaving the desk in a hurry locks it at once.
    m_switchUser = MakeAction(QStringLiteral("切换用户"), {}, {});
    m_switchUser->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    m_switchUser->setShortcutContext(Qt::WindowShortcut);
    m_about = MakeAction(QStringLiteral("关于软件"), {}, {});
}

void MainWindow::BuildToolBar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("工具条1"));
    m_toolBar->setWindowTitle(QStringLiteral("工具条1"));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    m_toolBar->setIconSize(QSize(32, 32));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setContextMenuPolicy(Qt::PreventContextMenu);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    // Positions 0 to 16, separators included.
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_bookList);
    m_toolBar->addAction(m_bookRecords);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_memberList);
    m_toolBar->addAction(m_memberRecords);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_rentalList);
    m_toolBar->addAction(m_rentalDesk);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_fastEntry);
    m_toolBar->addAction(m_admin);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_stats);
    m_toolBar->addAction(m_help);
    m_toolBar->addAction(m_exit);
    m_toolBar->addSeparator();
}

void MainWindow::BuildMenus() {
    m_dataMenu = menuBar()->addMenu(QStringLiteral("数据操作(&D)"));
    m_dataMenu->setObjectName(QStringLiteral("数据操作"));
    m_dataMenu->addAction(m_export);
    m_dataMenu->addAction(m_editRecord);
    m_dataMenu->addAction(m_deleteRecord);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("常用工具(&T)"));
    tools->setObjectName(QStringLiteral("常用工具"));
    tools->addAction(m_calculator);
    tools->addAction(m_editor);

    m_systemMenu = menuBar()->addMenu(QStringLiteral("系统菜单(&S)"));
    m_systemMenu->setObjectName(QStringLiteral("系统菜单"));
    m_systemMenu->addAction(m_restore);
    m_systemMenu->addAction(m_admin);
    m_systemMenu->addAction(m_switchUser);
    m_systemMenu->addAction(m_exit);

    QMenu* help = menuBar()->addMenu(QStringLiteral("软件帮助(&H)"));
    help->setObjectName(QStringLiteral("软件帮助"));
    help->addAction(m_about);

    // The tray pops up the same commands as "系统菜单". It is a menu of its
    // own: the tray may take over the menu it is given.
    m_trayMenu = new QMenu(QStringLiteral("系统菜单"), this);
    m_trayMenu->setObjectName(QStringLiteral("托盘菜单"));
    m_trayMenu->addActions(m_systemMenu->actions());
}

void MainWindow::BuildPages() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("主区域"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);

    m_tabs = new QTabWidget(central);
    m_tabs->setObjectName(QStringLiteral("高级选择夹1"));
    // Pages are switched by the toolbar only.
    m_tabs->tabBar()->hide();
    for (int i = 0; i < 4; ++i) {
        auto* page = new QWidget(m_tabs);
        page->setObjectName(QStringLiteral("page%1").arg(i));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(0);
        m_tabs->addTab(page, QStringLiteral("1"));
    }

    QWidget* picturePage = m_tabs->widget(1);
    picturePage->layout()->setContentsMargins(2, 2, 2, 2);
    m_picture = new QLabel(picturePage);
    m_picture->setObjectName(QStringLiteral("图片框1"));
    m_picture->setAlignment(Qt::AlignCenter);
    // The picture never holds the window at its size.
    m_picture->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_picture->setMinimumSize(0, 0);
    picturePage->layout()->addWidget(m_picture);
    m_tabs->setCurrentIndex(1);

    layout->addWidget(m_tabs);
    setCentralWidget(central);

    m_busyPanel = new BusyPanel(central);
}

void MainWindow::BuildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("状态条1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 4; ++i) {
        auto* part = new QLabel(bar);
        part->setObjectName(QStringLiteral("状态条1_%1").arg(i));
        part->setFrameShape(QFrame::StyledPanel);
        part->setFrameShadow(QFrame::Sunken);
        if (i < 3)
            part->setFixedWidth(150);
        // Permanent parts: a passing status tip never covers them.
        bar->addPermanentWidget(part, i < 3 ? 0 : 1);
        m_statusParts[i] = part;
    }
}

bool MainWindow::Start() {
    m_tray->Add(kTrayTip, m_trayMenu);

    // An installed program's first start for this user makes their data
    // folder and database; a failure to do so shows why before the
    // connection's own message.
    if (QString error; !PrepareUserData(&error))
        vx::MessageBox(nullptr, error, QString(), QMessageBox::Ok, QMessageBox::Critical);

    vx::SharedState& shared = vx::Shared();
    shared.dbPath = vx::DatabaseLocation();
    shared.dbPassword = vx::settings::DatabasePassword();
    shared.iniPath = vx::IniPath();
    shared.memberCodeLength = vx::kCodeLength;
    shared.barcodeLength = vx::kCodeLength;
    m_state.showAll = false;

    if (!m_connection.Connect(shared.dbPath, shared.dbPassword)) {
        vx::MessageBox(nullptr, kConnectFailed, QString(), QMessageBox::Ok, QMessageBox::Critical);
        m_tray->Remove();
        return false;
    }
    m_recordset.Bind(&m_connection);
    // A database without any staff takes its first administrator from this
    // workstation's administrator password; one with staff, or a workstation
    // without that password, is left as it is (on a server the workstations'
    // role may not add staff: nothing changes then either).
    vx::staff::AdoptWorkstationAdministrator(m_connection, shared.iniPath);
    m_logIn = std::make_unique<vx::staff::LogInSession>(m_connection);

    LoadPicture();
    LoadTypeNames(QStringLiteral("图书类型表"), QStringLiteral("图书类型名称"), m_state.BookTypeNames);
    LoadTypeNames(QStringLiteral("会员类型表"), QStringLiteral("会员类型名称"), m_state.MemberTypeNames);
    WriteCount(QStringLiteral("图书表"), QStringLiteral("图书总数："), m_statusParts[1]);
    WriteCount(QStringLiteral("会员表"), QStringLiteral("会员总数："), m_statusParts[2]);
    m_statusParts[3]->setText(QStringLiteral("当前日期：") + vx::DateText(m_connection.Now().date()) +
                              ClockNote(m_connection.ClockOffsetSeconds()));
    // The day's backup needs nobody logged in: it is taken whoever comes.
    StartAutoBackup();

    // The program is a person's: whoever works it logs in first (a host
    // that has logged someone in, as the tests do, is not asked again).
    // Leaving the log-in ends the start as a database that does not open
    // ends it.
    if (!vx::staff::Current() && (m_unattended || !vx::staff::AskForLogIn(*m_logIn))) {
        m_recordset.Close();
        m_connection.Close();
        m_tray->Remove();
        return false;
    }
    ShowOperator();

    m_lists =
        std::make_unique<ListsController>(this, m_state, ListsWidgets{m_tabs, m_busyPanel, m_dataMenu}, &m_connection);
    BuildRecordWindows();
    ConnectCommands();

    showMaximized();
    return true;
}

void MainWindow::ConnectCommands() {
    ListsController* lists = m_lists.get();
    connect(m_bookList, &QAction::triggered, lists, &ListsController::showBookList);
    connect(m_memberList, &QAction::triggered, lists, &ListsController::showMemberList);
    connect(m_rentalList, &QAction::triggered, lists, &ListsController::showRentalList);
    connect(m_export, &QAction::triggered, lists, &ListsController::exportCurrent);
    connect(m_editRecord, &QAction::triggered, lists, &ListsController::editCurrent);
    connect(m_deleteRecord, &QAction::triggered, lists, &ListsController::deleteCurrent);
    // A double-click on a list row and "修改当前记录" (through the page's
    // timer) open the row's record window; "删除当前记录" deletes the row's
    // record with the record windows' checks.
    vx::records::RecordWindows* records = m_records;
    connect(lists, &ListsController::openRecordRequested, records, &vx::records::RecordWindows::OpenForPage);
    connect(lists, &ListsController::deleteRecordRequested, records, &vx::records::RecordWindows::DeleteForPage);
    connect(m_bookRecords, &QAction::triggered, records, [this] {
        if (!m_ended)
            m_records->OpenBookWindow();
    });
    connect(m_memberRecords, &QAction::triggered, records, [this] {
        if (!m_ended)
            m_records->OpenMemberWindow();
    });

    connect(m_rentalDesk, &QAction::triggered, this, [this] { CallLibrary(Library::Management); });
    connect(m_fastEntry, &QAction::triggered, this, [this] { CallLibrary(Library::Brisken); });
    connect(m_stats, &QAction::triggered, this, &MainWindow::ShowStats);
    connect(m_admin, &QAction::triggered, this, &MainWindow::ShowAdmin);
    connect(m_help, &QAction::triggered, this, &MainWindow::OpenSupportLink);
    connect(m_exit, &QAction::triggered, this, &MainWindow::ExitProgram);
    connect(m_calculator, &QAction::triggered, this, [this] {
        StartTool(vx::settings::CalculatorCommand(), vx::desktop::Calculators(), QStringLiteral("计算器"),
                  QStringLiteral("计算器"));
    });
    connect(m_editor, &QAction::triggered, this, [this] {
        StartTool(vx::settings::EditorCommand(), vx::desktop::Editors(), QStringLiteral("文本编辑器"),
                  QStringLiteral("记事本"));
    });
    connect(m_restore, &QAction::triggered, this, &MainWindow::RestoreWindow);
    connect(m_switchUser, &QAction::triggered, this, &MainWindow::SwitchUser);
    connect(m_about, &QAction::triggered, this, &MainWindow::ShowAbout);
}

void MainWindow::ShowOperator() {
    const std::optional<vx::staff::StaffMember> who = vx::staff::Current();
    const QString text = QStringLiteral("操作员：") +
                         (who ? QStringLiteral("%1（%2）").arg(who->name, vx::staff::RoleText(who->role)) : QString());
    // A long name may not fit the part: its tip shows it whole.
    m_statusParts[0]->setText(text);
    m_statusParts[0]->setToolTip(text);
}

void MainWindow::SwitchUser() {
    if (m_ended || m_inLibraryCall || m_locked || !m_logIn)
        return;
    m_locked = true;
    vx::staff::LogOut();
    ShowOperator();
    // Modal over every window of the program: nothing is closed, nothing
    // takes input until someone has logged in.
    while (!m_ended) {
        vx::staff::LogInWindow window(*m_logIn, vx::staff::LogInWindow::Mode::Lock, this);
        if (window.exec() == QDialog::Accepted && vx::staff::Current())
            break;
        if (!m_ended && EndWhileLocked())
            EndProgram(0);
    }
    m_locked = false;
    if (!m_ended)
        ShowOperator();
}

bool MainWindow::EndWhileLocked() {
    if (m_records && m_records->HasUnsavedEdits())
        return vx::MessageBox(this, kUnsavedQuestion, QStringLiteral("询问"), QMessageBox::Yes | QMessageBox::No,
                              QMessageBox::Question, QMessageBox::No) == QMessageBox::Yes;
    return vx::MessageBox(this, kCloseQuestion, kQuestionTitle, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon,
                          QMessageBox::No) == QMessageBox::Yes;
}

void MainWindow::LoadPicture() {
    QFile file(vx::RunDirectory() + QStringLiteral("/index.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return; // no picture: the page stays blank
    QPixmap picture;
    if (picture.loadFromData(file.readAll()))
        m_picture->setPixmap(picture);
}

void MainWindow::LoadTypeNames(const QString& table, const QString& field, QStringList& names) {
    if (!m_recordset.OpenTable(table))
        return;
    const int count = m_recordset.RecordCount();
    for (int i = 0; i < count; ++i) {
        QString name;
        m_recordset.ReadText(field, name);
        names.append(name);
        m_recordset.MoveNext();
    }
    m_recordset.Close();
}

void MainWindow::WriteCount(const QString& table, const QString& label, QLabel* part) {
    // The engine counts; the table itself is never read into memory.
    if (!m_recordset.OpenSql(QStringLiteral("select count(*) from ") + table))
        return;
    QString count;
    if (m_recordset.RecordCount() > 0 && m_recordset.ReadText(0, count))
        part->setText(label + count);
    m_recordset.Close();
}

bool MainWindow::CallLibrary(Library which, QWidget* from) {
    if (m_ended || m_inLibraryCall || m_locked)
        return false;
    LibraryBinder* binder = which == Library::Management ? m_management.get()
                            : which == Library::Brisken  ? m_brisken.get()
                                                         : m_import.get();
    m_inLibraryCall = true;
    const bool called = binder->Call(this, vx::Shared().dbPath, vx::Shared().dbPassword, nullptr, from);
    m_inLibraryCall = false;
    if (!called)
        EndProgram(kLibraryFailureExitCode);
    return called;
}

void MainWindow::ExitProgram() {
    if (m_inLibraryCall || m_ended)
        return;
    // Ending drops what a record window holds unsaved: the operator says so
    // first (a key pressed by mistake must not throw away a typed form).
    if (m_records && m_records->HasUnsavedEdits() &&
        vx::MessageBox(this, kUnsavedQuestion, QStringLiteral("询问"), QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::Question, QMessageBox::No) != QMessageBox::Yes)
        return;
    EndProgram(0);
}

void MainWindow::EndProgram(int exitCode) {
    if (m_ended)
        return;
    m_ended = true;
    m_tray->Remove();
    // Gone from the screen at once; a running fill or export is then stopped
    // (an export leaves no file behind).
    hide();
    CloseRecordWindows();
    m_lists.reset();
    m_recordset.Close();
    m_connection.Close();
    // A backup still running ends; with "每次退出" the end takes one.
    if (m_autoBackup)
        m_autoBackup->AtExit();
    emit programEnded(exitCode);
}

void MainWindow::RestoreWindow() {
    if (m_ended)
        return;
    showNormal();
    raise();
    activateWindow();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_ended) {
        event->accept();
        return;
    }
    if (m_inLibraryCall) {
        event->ignore();
        return;
    }
    if (vx::MessageBox(this, kCloseQuestion, kQuestionTitle, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoIcon) ==
        QMessageBox::Yes) {
        EndProgram(0);
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized) && m_tray->IsAdded() &&
        m_tray->Available()) {
        // Hidden after the state change has been handled.
        QTimer::singleShot(0, this, &MainWindow::HideIntoTray);
    }
}

void MainWindow::HideIntoTray() {
    if (m_ended || !(windowState() & Qt::WindowMinimized) || isHidden())
        return;
    hide(); // the state stays minimised
    m_tray->ShowBalloon(kBalloonTitle, kBalloonText, kBalloonMs);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    PlaceBusyPanel();
}

void MainWindow::PlaceBusyPanel() {
    // Centred across the client area, its top edge at half its height.
    const int clientTop = menuBar()->isHidden() ? 0 : menuBar()->height();
    const int width = this->width();
    const int height = this->height() - clientTop;
    const int left = width / 2 - m_busyPanel->width() / 2;
    const int top = clientTop + height / 2;
    m_busyPanel->move(left, top - centralWidget()->y());
    m_busyPanel->raise();
}

void MainWindow::StartTool(const QString& configured, const QStringList& candidates, const QString& toolName,
                           const QString& settingKey) {
    QString command;
    switch (vx::desktop::StartProgram(configured, candidates, &command)) {
    case vx::desktop::StartResult::Started:
        return;
    case vx::desktop::StartResult::NotFound:
        vx::MessageBox(this,
                       QStringLiteral("找不到可用的%1程序。请安装一个%1(例如 %2),或在 soft.ini 的 [系统设置] 中用"
                                      "\"%3=命令\"指定要启动的程序。")
                           .arg(toolName, candidates.value(0), settingKey),
                       vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
        return;
    case vx::desktop::StartResult::Failed:
        vx::MessageBox(this,
                       QStringLiteral("无法启动%1程序\"%2\"。请检查 soft.ini 中 [系统设置] 的\"%3\"设置。")
                           .arg(toolName, command, settingKey),
                       vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
}

void MainWindow::OpenSupportLink() {
    const QString link = vx::settings::SupportLink().trimmed();
    // There is no built-in address: a site sets its own support link.
    if (link.isEmpty()) {
        vx::MessageBox(this,
                       QStringLiteral("尚未设置在线求助链接。请在 soft.ini 的 [系统设置] 中用\"求助链接=\"设置。"),
                       vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    const QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        vx::MessageBox(
            this,
            QStringLiteral("在线求助链接\"%1\"无效。请在 soft.ini 的 [系统设置] 中用\"求助链接=\"设置。").arg(link),
            vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    if (!QDesktopServices::openUrl(url)) {
        vx::MessageBox(this, QStringLiteral("无法打开在线求助链接\"%1\",系统中没有能打开它的程序。").arg(link),
                       vx::kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
    }
}

void MainWindow::ShowStats() {
    if (m_ended || m_locked)
        return;
    // One statistics window at a time: the button brings an open one forward.
    if (m_statsWindow) {
        m_statsWindow->showNormal();
        m_statsWindow->raise();
        m_statsWindow->activateWindow();
        return;
    }
    // Read through the program's recordset; a statement the engine rejects
    // has shown its text and no window opens.
    m_statsWindow = StatsWindow::Open(m_recordset, this, &m_connection);
    if (m_statsWindow)
        m_statsWindow->show();
}

void MainWindow::ShowAdmin() {
    if (m_ended || m_locked)
        return;
    // One administration window at a time: the toolbar button and the menu
    // item bring an open one forward.
    if (m_adminWindow) {
        m_adminWindow->showNormal();
        m_adminWindow->raise();
        m_adminWindow->activateWindow();
        return;
    }
    // Only an administrator of this database comes in; a database without
    // one lets nobody in, whoever sits at the keyboard.
    QString refusal;
    if (!vx::records::AdminSession(m_connection).MayEnter(&refusal)) {
        vx::MessageBox(this, refusal, QStringLiteral("高级管理"), QMessageBox::Ok, QMessageBox::Warning);
        return;
    }
    vx::records::AdminWindow::Sources sources;
    sources.connection = &m_connection;
    sources.bookTypeNames = &m_state.BookTypeNames;
    sources.memberTypeNames = &m_state.MemberTypeNames;
    // The import library through this program's binding; a library that
    // cannot be bound ends the program as any library call does.
    sources.callImport = [this] { CallLibrary(Library::Import, m_adminWindow); };
    sources.releaseDatabase = [this] { ReleaseDatabase(); };
    // After a restore the program ends as "退出系统" ends it.
    sources.exitProgram = [this](int exitCode) { EndProgram(exitCode); };
    m_adminWindow = new vx::records::AdminWindow(sources, this);
    m_adminWindow->setAttribute(Qt::WA_DeleteOnClose);
    m_adminWindow->show();
}

void MainWindow::StartAutoBackup() {
    m_autoBackup =
        std::make_unique<AutoBackup>(vx::Shared().dbPath, vx::Shared().dbPassword, vx::BackupFolder(),
                                     vx::Shared().iniPath, vx::DataDirectory() + QStringLiteral("/.autobackup-failed"));
    // A failure is told once, beside the date; the next start tries again.
    connect(m_autoBackup.get(), &AutoBackup::finished, this, [this](bool ok, const QString& error) {
        if (ok || m_ended)
            return;
        QLabel* part = m_statusParts[3];
        part->setText(part->text() + QStringLiteral("　") + kAutoBackupFailed);
        part->setToolTip(error);
    });
    m_autoBackup->AtStart();
}

void MainWindow::ReleaseDatabase() {
    // The file is about to be replaced: an automatic backup reading it ends
    // first.
    if (m_autoBackup)
        m_autoBackup->Wait();
    if (m_lists)
        m_lists->StopFills();
    m_recordset.Close();
}

void MainWindow::BuildRecordWindows() {
    // The record windows work on the window's connection and on the rows of
    // its lists; the cached type names are read at each opening.
    vx::records::RecordSources sources;
    sources.connection = &m_connection;
    sources.bookTypeNames = &m_state.BookTypeNames;
    sources.memberTypeNames = &m_state.MemberTypeNames;
    sources.bookList = m_lists->view(vx::lists::ListKind::Books);
    sources.memberList = m_lists->view(vx::lists::ListKind::Members);
    sources.rentalList = m_lists->view(vx::lists::ListKind::Rentals);
    m_records = new vx::records::RecordWindows(this, sources);
}

void MainWindow::CloseRecordWindows() {
    if (m_records)
        m_records->CloseAll();
}

void MainWindow::ShowAbout() {
    auto* about = new AboutWindow(this);
    about->show();
}

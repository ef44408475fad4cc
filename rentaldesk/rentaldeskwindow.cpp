#include "common/sharedstate.h"
#include "rentaldesk/rentaldeskwindow.h"

#include "rentaldesk/checkoutconfirmwindow.h"
#include "common/clock.h"
#include "rentaldesk/codeedit.h"
#include "common/conversions.h"
#include "rentaldesk/deskposting.h"
#include "rentaldesk/deskrules.h"
#include "common/ui/dialogs.h"
#include "common/settings.h"

#include <QEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

namespace rentaldesk {

DeskState& Desk() {
    static DeskState state;
    return state;
}

namespace {

const QString kErrorTitle = QStringLiteral("错误");

// Codes are measured after the spaces around them are cut, in GBK bytes.
int TrimmedLength(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return vx::GbkLength(text.mid(first, last - first));
}

QTreeWidget* MakeList(QWidget* parent, const QString& name, const QStringList& columns) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(name);
    list->setColumnCount(static_cast<int>(columns.size()));
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The lists stay short (one transaction), so the columns can follow
    // their contents.
    list->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    list->header()->setStretchLastSection(false);
    return list;
}

QStringList ColumnNames(const QTreeWidget* list) {
    QStringList names;
    const QTreeWidgetItem* header = list->headerItem();
    for (int i = 0; i < header->columnCount(); ++i)
        names << header->text(i);
    return names;
}

QString ColumnText(const QTreeWidget* list, const QTreeWidgetItem* row, const QString& column) {
    return row->text(static_cast<int>(ColumnNames(list).indexOf(column)));
}

QStringList ColumnTexts(const QTreeWidget* list, const QString& column) {
    const int index = static_cast<int>(ColumnNames(list).indexOf(column));
    QStringList texts;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        texts << list->topLevelItem(i)->text(index);
    return texts;
}

void SetBackground(QLineEdit* edit, const QColor& color) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, color);
    edit->setPalette(palette);
}

} // namespace

RentalDeskWindow::RentalDeskWindow(QWidget* parent) : QDialog(parent), m_state(Desk()) {
    BuildUi();
    m_connected = StartUp();
}

RentalDeskWindow::~RentalDeskWindow() {
    // Leaving the fields must not run lookups on a closing connection.
    m_memberCode->removeEventFilter(this);
    m_barcode->removeEventFilter(this);
    m_connected = false;
    m_recordset.Close();
    m_connection.Close();
}

// ---------------------------------------------------------------- the form

void RentalDeskWindow::BuildUi() {
    setObjectName(QStringLiteral("RentalDeskWindow"));
    setWindowTitle(QStringLiteral("图书租借管理"));
    setFixedSize(748, 530);

    const int rowHeight = 22;
    const int rowStep = 27;
    // A label and its edit box; `host` is the panel or, for the two entry
    // fields, the window itself (they lie over the panels).
    auto field = [this](QWidget* host, const QString& name, const QString& label, int x, int y, int width,
                        QLineEdit* edit = nullptr) {
        auto* caption = new QLabel(label, host);
        caption->setGeometry(x, y + 3, 72, 18);
        if (!edit) {
            edit = new QLineEdit(host);
            edit->setReadOnly(true);
        }
        edit->setObjectName(name);
        edit->setGeometry(x + 74, y, width, 22);
        return edit;
    };

    // Member panel, top left.
    auto* memberPanel = new QGroupBox(QStringLiteral("会员信息："), this);
    memberPanel->setObjectName(QStringLiteral("会员信息框"));
    memberPanel->setGeometry(8, 6, 360, 282);
    int y = 30;
    m_memberCode = new CodeEdit(10, this);
    field(this, QStringLiteral("会员编号"), QStringLiteral("会员编号："), 20, 6 + y, 180, m_memberCode);
    y += rowStep + 4;
    m_memberName = field(memberPanel, QStringLiteral("会员姓名"), QStringLiteral("姓    名："), 12, y, 150);
    m_sex = new QLineEdit(memberPanel);
    m_sex->setObjectName(QStringLiteral("性别"));
    m_sex->setReadOnly(true);
    m_sex->setGeometry(12 + 74 + 156, y, 50, rowHeight);
    y += rowStep;
    m_namePinyin = field(memberPanel, QStringLiteral("姓名拼音"), QStringLiteral("姓名拼音："), 12, y, 206);
    y += rowStep;
    m_registered = field(memberPanel, QStringLiteral("登记日期"), QStringLiteral("登记日期："), 12, y, 206);
    y += rowStep;
    m_phone = field(memberPanel, QStringLiteral("联系电话"), QStringLiteral("联系号码："), 12, y, 206);
    y += rowStep;
    m_address = field(memberPanel, QStringLiteral("联系地址"), QStringLiteral("联系地址："), 12, y, 260);
    y += rowStep;
    m_memberType = field(memberPanel, QStringLiteral("会员类型"), QStringLiteral("会员类型："), 12, y, 206);
    y += rowStep;
    m_balance = field(memberPanel, QStringLiteral("帐户金额"), QStringLiteral("帐户金额："), 12, y, 206);

    // The two book panels share the top right; the barcode field lies over both.
    const QRect bookRect(376, 6, 364, 282);
    m_borrowPanel = new QGroupBox(QStringLiteral("借书信息："), this);
    m_borrowPanel->setObjectName(QStringLiteral("借书分组框"));
    m_borrowPanel->setGeometry(bookRect);
    m_returnPanel = new QGroupBox(QStringLiteral("还书信息："), this);
    m_returnPanel->setObjectName(QStringLiteral("还书分组框"));
    m_returnPanel->setGeometry(bookRect);
    m_returnPanel->hide();

    m_barcode = new CodeEdit(15, this);
    m_barcode->setObjectName(QStringLiteral("条形码"));
    m_barcode->setGeometry(bookRect.x() + 12 + 74, bookRect.y() + 30, 200, rowHeight);
    for (QGroupBox* panel : {m_borrowPanel, m_returnPanel}) {
        auto* caption = new QLabel(QStringLiteral("图书编号："), panel);
        caption->setGeometry(12, 33, 72, 18);
    }

    y = 30 + rowStep + 4;
    m_bookName = field(m_borrowPanel, QStringLiteral("书籍名称"), QStringLiteral("书    名："), 12, y, 170);
    m_bookPinyin = new QLineEdit(m_borrowPanel);
    m_bookPinyin->setObjectName(QStringLiteral("书名拼音"));
    m_bookPinyin->setReadOnly(true);
    m_bookPinyin->setGeometry(12 + 74 + 176, y, 80, rowHeight);
    y += rowStep;
    m_bookCode = field(m_borrowPanel, QStringLiteral("图书编号"), QStringLiteral("图书编号："), 12, y, 200);
    y += rowStep;
    m_listPrice = field(m_borrowPanel, QStringLiteral("本书定价"), QStringLiteral("图书定价："), 12, y, 200);
    y += rowStep;
    m_dailyRent = field(m_borrowPanel, QStringLiteral("日租金"), QStringLiteral("日 租 金："), 12, y, 200);
    y += rowStep;
    m_stockDate = field(m_borrowPanel, QStringLiteral("入库日期"), QStringLiteral("入库时间："), 12, y, 200);
    y += rowStep;
    m_bookType = field(m_borrowPanel, QStringLiteral("书籍类型"), QStringLiteral("图书类型："), 12, y, 200);
    y += rowStep;
    m_remark = field(m_borrowPanel, QStringLiteral("备注"), QStringLiteral("图书备注："), 12, y, 260);
    y += rowStep;
    m_deposit = field(m_borrowPanel, QStringLiteral("本书押金"), QStringLiteral("本书押金："), 12, y, 200);

    y = 30 + rowStep + 4;
    m_returnBookName = field(m_returnPanel, QStringLiteral("书籍名称_还书"), QStringLiteral("书    名："), 12, y, 260);
    y += rowStep;
    m_returnBookCode = field(m_returnPanel, QStringLiteral("图书编号_还书"), QStringLiteral("图书编号："), 12, y, 200);
    y += rowStep;
    m_returnBorrowDate =
        field(m_returnPanel, QStringLiteral("借书日期_还书"), QStringLiteral("借书日期："), 12, y, 200);
    y += rowStep;
    m_returnDailyRent = field(m_returnPanel, QStringLiteral("日租金_还书"), QStringLiteral("日 租 金："), 12, y, 200);
    y += rowStep;
    m_returnMoment = field(m_returnPanel, QStringLiteral("还书日期_还书"), QStringLiteral("还书日期："), 12, y, 200);
    y += rowStep;
    m_returnTotalRent = field(m_returnPanel, QStringLiteral("合计租金_还书"), QStringLiteral("合计租金："), 12, y, 200);
    y += rowStep;
    m_returnDeposit = field(m_returnPanel, QStringLiteral("本书押金_还书"), QStringLiteral("本书押金："), 12, y, 200);

    // Mode strip with the running totals.
    auto* modeStrip = new QGroupBox(this);
    modeStrip->setObjectName(QStringLiteral("分组框5"));
    modeStrip->setGeometry(8, 292, 732, 40);
    m_borrowMode = new QRadioButton(QStringLiteral("借书"), modeStrip);
    m_borrowMode->setObjectName(QStringLiteral("借书"));
    m_borrowMode->setGeometry(16, 10, 70, 22);
    m_borrowMode->setChecked(true);
    m_returnMode = new QRadioButton(QStringLiteral("还书"), modeStrip);
    m_returnMode->setObjectName(QStringLiteral("还书"));
    m_returnMode->setGeometry(96, 10, 70, 22);
    auto* totals = new QFrame(modeStrip);
    totals->setObjectName(QStringLiteral("外形框5"));
    totals->setFrameShape(QFrame::StyledPanel);
    totals->setGeometry(300, 6, 424, 28);
    auto* totalsLayout = new QHBoxLayout(totals);
    totalsLayout->setContentsMargins(8, 2, 8, 2);
    m_rentTotal = new QLabel(QStringLiteral("0"), totals);
    m_rentTotal->setObjectName(QStringLiteral("日租金合计"));
    m_depositTotal = new QLabel(QStringLiteral("0"), totals);
    m_depositTotal->setObjectName(QStringLiteral("押金合计"));
    totalsLayout->addWidget(new QLabel(QStringLiteral("日租金合计"), totals));
    totalsLayout->addWidget(m_rentTotal);
    totalsLayout->addWidget(new QLabel(QStringLiteral("元；押金合计"), totals));
    totalsLayout->addWidget(m_depositTotal);
    totalsLayout->addWidget(new QLabel(QStringLiteral("元"), totals));
    totalsLayout->addStretch();

    // Pending lists, one visible at a time.
    auto* pendingGroup = new QGroupBox(QStringLiteral("图书借书记录"), this);
    pendingGroup->setObjectName(QStringLiteral("分组框1"));
    pendingGroup->setGeometry(8, 336, 732, 152);
    m_borrowList = MakeList(pendingGroup, QStringLiteral("借书列表框"),
                            {QStringLiteral("会员编号"), QStringLiteral("会员姓名"), QStringLiteral("条形码"),
                             QStringLiteral("图书编号"), QStringLiteral("图书名称"), QStringLiteral("本书押金"),
                             QStringLiteral("借书日期"), QStringLiteral("日租金")});
    m_returnList = MakeList(pendingGroup, QStringLiteral("还书列表框"),
                            {QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"),
                             QStringLiteral("借书日期"), QStringLiteral("日租金"), QStringLiteral("本书押金"),
                             QStringLiteral("合计租金")});
    for (QTreeWidget* list : {m_borrowList, m_returnList})
        list->setGeometry(8, 22, 716, 122);
    m_returnList->hide();

    auto button = [this](const QString& name, int x) {
        auto* b = new QPushButton(name, this);
        b->setObjectName(name);
        b->setGeometry(x, 494, 80, 28);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* finish = button(QStringLiteral("完成"), 484);
    QPushButton* abandon = button(QStringLiteral("放弃"), 570);
    QPushButton* remove = button(QStringLiteral("删除"), 656);

    // Duplicate-barcode panels, over the member panel.
    struct DuplicatePanel {
        QGroupBox* panel;
        QTreeWidget* list;
        QPushButton* yes;
        QPushButton* no;
    };
    auto duplicatePanel = [this](const QString& name, const QString& listName, const QStringList& columns,
                                 const QString& yesName, const QString& noName) {
        auto* panel = new QGroupBox(QStringLiteral("发现重复条形码,请选择对应书籍。"), this);
        panel->setObjectName(name);
        panel->setGeometry(8, 6, 360, 282);
        QTreeWidget* list = MakeList(panel, listName, columns);
        list->setGeometry(8, 22, 344, 190);
        auto* question = new QLabel(QStringLiteral("是否确认已经选择对应的书籍？"), panel);
        question->setGeometry(8, 218, 344, 20);
        auto* yes = new QPushButton(QStringLiteral("是的"), panel);
        yes->setObjectName(yesName);
        yes->setGeometry(160, 244, 90, 28);
        yes->setAutoDefault(false);
        auto* no = new QPushButton(QStringLiteral("放弃"), panel);
        no->setObjectName(noName);
        no->setGeometry(258, 244, 90, 28);
        no->setAutoDefault(false);
        panel->hide();
        return DuplicatePanel{panel, list, yes, no};
    };
    const DuplicatePanel borrowDuplicates =
        duplicatePanel(QStringLiteral("重复借书框"), QStringLiteral("重复借书列表"),
                       {QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"),
                        QStringLiteral("书名拼音"), QStringLiteral("入库日期"), QStringLiteral("类型"),
                        QStringLiteral("定价"), QStringLiteral("押金"), QStringLiteral("备注")},
                       QStringLiteral("重复借书_是的"), QStringLiteral("重复借书_放弃"));
    m_borrowDuplicates = borrowDuplicates.panel;
    m_borrowDuplicateList = borrowDuplicates.list;
    const DuplicatePanel returnDuplicates = duplicatePanel(
        QStringLiteral("重复还书框"), QStringLiteral("重复还书列表"),
        {QStringLiteral("条形码"), QStringLiteral("图书编号"), QStringLiteral("图书名称"), QStringLiteral("借书日期"),
         QStringLiteral("押金"), QStringLiteral("日租金"), QStringLiteral("合计租金"), QStringLiteral("自动编号")},
        QStringLiteral("重复还书_是的"), QStringLiteral("重复还书_放弃"));
    m_returnDuplicates = returnDuplicates.panel;
    m_returnDuplicateList = returnDuplicates.list;

    // The entry fields lie over the panels.
    m_memberCode->raise();
    m_barcode->raise();

    connect(m_memberCode, &QLineEdit::textChanged, this, &RentalDeskWindow::LookupMember);
    connect(m_barcode, &QLineEdit::textChanged, this, &RentalDeskWindow::LookupBarcode);
    m_memberCode->installEventFilter(this);
    m_barcode->installEventFilter(this);

    for (QRadioButton* mode : {m_borrowMode, m_returnMode})
        connect(mode, &QRadioButton::clicked, this, [this] {
            ApplyEntryFocus();
            ShowModePanels();
        });
    connect(finish, &QPushButton::clicked, this, &RentalDeskWindow::Checkout);
    connect(abandon, &QPushButton::clicked, this, &RentalDeskWindow::Abandon);
    connect(remove, &QPushButton::clicked, this, &RentalDeskWindow::DeleteSelected);

    connect(m_borrowDuplicateList, &QTreeWidget::currentItemChanged, this,
            &RentalDeskWindow::OnBorrowDuplicateSelected);
    connect(borrowDuplicates.yes, &QPushButton::clicked, this, [this] {
        const QTreeWidgetItem* row = m_borrowDuplicateList->currentItem();
        if (!row)
            return;
        m_borrowDuplicates->hide();
        m_state.itemReady = true;
        AddBorrowItem(ColumnText(m_borrowDuplicateList, row, QStringLiteral("条形码")));
    });
    connect(borrowDuplicates.no, &QPushButton::clicked, this, [this] {
        m_barcode->SetCode(QString());
        for (QLineEdit* edit : {m_bookName, m_stockDate, m_bookType, m_bookCode, m_bookPinyin, m_listPrice, m_deposit})
            edit->clear();
        m_borrowDuplicates->hide();
        m_state.itemReady = false;
        m_barcode->setFocus();
    });
    connect(m_returnDuplicateList, &QTreeWidget::currentItemChanged, this,
            &RentalDeskWindow::OnReturnDuplicateSelected);
    connect(returnDuplicates.yes, &QPushButton::clicked, this, [this] {
        const QTreeWidgetItem* row = m_returnDuplicateList->currentItem();
        if (!row)
            return;
        m_state.currentRentalId = m_state.selectedRentalId;
        m_returnDuplicates->hide();
        m_state.itemReady = true;
        AddReturnItem(static_cast<qint64>(vx::ReadNumber(m_state.selectedRentalId)),
                      ColumnText(m_returnDuplicateList, row, QStringLiteral("条形码")));
    });
    connect(returnDuplicates.no, &QPushButton::clicked, this, [this] {
        m_barcode->SetCode(QString());
        ClearReturnPanel();
        m_returnDuplicates->hide();
        m_state.itemReady = false;
        m_barcode->setFocus();
    });
}

// ---------------------------------------------------------------- start-up

bool RentalDeskWindow::StartUp() {
    vx::SharedState& shared = vx::Shared();
    shared.memberCodeLength = vx::kCodeLength;
    shared.barcodeLength = vx::kCodeLength;
    shared.iniPath = vx::IniPath();
    if (!m_connection.Connect(shared.dbPath, shared.dbPassword)) {
        vx::MessageBox(this, QStringLiteral("打开数据库错误，请检查数据库是否可读！"), vx::kDefaultTitle,
                       QMessageBox::Ok, QMessageBox::Critical);
        return false;
    }
    if (!m_recordset.Bind(&m_connection)) {
        vx::MessageBox(this, QStringLiteral("数据库连接失败！"));
        return false;
    }
    m_state.depositFactor = ReadDepositFactor(shared.iniPath);
    ResetTransaction();
    return true;
}

// ---------------------------------------------------------------- desk rules

bool RentalDeskWindow::BorrowMode() const {
    return m_borrowMode->isChecked();
}
bool RentalDeskWindow::ReturnMode() const {
    return m_returnMode->isChecked();
}

void RentalDeskWindow::ShowModePanels() {
    const bool borrow = BorrowMode();
    const bool giveBack = ReturnMode();
    if (!borrow && !giveBack)
        return;
    m_borrowList->setVisible(borrow);
    m_borrowPanel->setVisible(borrow);
    m_returnList->setVisible(!borrow);
    m_returnPanel->setVisible(!borrow);
}

void RentalDeskWindow::ClearReturnPanel() {
    for (QLineEdit* edit : {m_returnBookName, m_returnBookCode, m_returnBorrowDate, m_returnDailyRent, m_returnMoment,
                            m_returnTotalRent, m_returnDeposit})
        edit->clear();
}

void RentalDeskWindow::ResetTransaction() {
    m_memberCode->SetCode(QString());
    for (QLineEdit* edit :
         {m_memberName, m_memberType, m_address, m_phone, m_sex, m_registered, m_balance, m_namePinyin})
        edit->clear();
    m_barcode->SetCode(QString());
    for (QLineEdit* edit :
         {m_bookName, m_stockDate, m_bookType, m_listPrice, m_deposit, m_dailyRent, m_bookCode, m_remark, m_bookPinyin})
        edit->clear();
    ClearReturnPanel();

    m_state.currentRentalId.clear();
    m_state.selectedRentalId.clear();
    m_rentTotal->setText(QStringLiteral("0"));
    m_depositTotal->setText(QStringLiteral("0"));

    m_borrowDuplicateList->clear();
    m_returnDuplicateList->clear();
    m_borrowList->clear();
    m_returnList->clear();

    if (BorrowMode() || ReturnMode()) {
        ShowModePanels();
        m_borrowDuplicates->hide();
        m_returnDuplicates->hide();
    }

    m_state.itemReady = false;
    m_state.memberLoaded = false;
    m_state.checkoutAccepted = false;
    ApplyEntryFocus();
    m_state.pending.clear();
    m_borrowMode->setEnabled(true);
    m_returnMode->setEnabled(true);
}

void RentalDeskWindow::ApplyEntryFocus() {
    // Enable and focus the open field first, so the focus never falls on
    // some other control when the closed one is disabled.
    QLineEdit* open = m_state.memberLoaded ? static_cast<QLineEdit*>(m_barcode) : m_memberCode;
    QLineEdit* closed = m_state.memberLoaded ? static_cast<QLineEdit*>(m_memberCode) : m_barcode;
    open->setEnabled(true);
    open->setFocus();
    closed->setEnabled(false);
}

void RentalDeskWindow::RefreshBorrowTotals() {
    m_rentTotal->setText(vx::NumberText(SumOfTexts(ColumnTexts(m_borrowList, QStringLiteral("日租金")))));
    m_depositTotal->setText(vx::NumberText(SumOfTexts(ColumnTexts(m_borrowList, QStringLiteral("本书押金")))));
}

void RentalDeskWindow::RefreshReturnTotals() {
    m_rentTotal->setText(vx::NumberText(SumOfTexts(ColumnTexts(m_returnList, QStringLiteral("日租金")))));
    m_depositTotal->setText(vx::NumberText(SumOfTexts(ColumnTexts(m_returnList, QStringLiteral("本书押金")))));
}

void RentalDeskWindow::keyPressEvent(QKeyEvent* event) {
    // The desk closes only by its title bar: a stray Escape at the counter
    // must not throw the pending list away.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool RentalDeskWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::FocusIn && event->type() != QEvent::FocusOut)
        return QDialog::eventFilter(watched, event);
    // Another window taking or giving back the activation (a message box)
    // is no move of the operator between fields.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
        return QDialog::eventFilter(watched, event);

    if (watched == m_memberCode && event->type() == QEvent::FocusOut) {
        m_memberCode->SetCode(vx::PadCode(m_memberCode->text()));
    } else if (watched == m_barcode && event->type() == QEvent::FocusIn) {
        SetBackground(m_barcode, QColor(255, 255, 0));
        ApplyEntryFocus();
    } else if (watched == m_barcode && event->type() == QEvent::FocusOut) {
        SetBackground(m_barcode, QColor(255, 255, 255));
        m_barcode->SetCode(vx::PadCode(m_barcode->text()));
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- member

void RentalDeskWindow::LookupMember() {
    const QString code = m_memberCode->text();
    if (!m_connected || TrimmedLength(code) < vx::Shared().memberCodeLength)
        return;
    m_borrowMode->setEnabled(false);
    m_returnMode->setEnabled(false);

    const QString sql = BorrowMode() ? QStringLiteral("select * from 会员表 where 会员编号=? and 会员状态='正常'")
                                     : QStringLiteral("select * from 会员表 where 会员编号=?");
    if (!m_recordset.OpenSql(sql, {code})) {
        vx::MessageBox(this, QStringLiteral("连接会员错误"), kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
    } else if (m_recordset.RecordCount() > 0) {
        auto text = [this](const QString& field) {
            QString value;
            m_recordset.ReadText(field, value);
            return value;
        };
        m_memberName->setText(text(QStringLiteral("会员姓名")));
        m_namePinyin->setText(text(QStringLiteral("姓名拼音")));
        m_sex->setText(text(QStringLiteral("性别")));
        QDateTime registered;
        if (m_recordset.ReadDate(QStringLiteral("登记日期"), registered))
            m_registered->setText(vx::DateTimeText(registered));
        m_memberType->setText(text(QStringLiteral("会员类型")));
        m_phone->setText(text(QStringLiteral("联系电话")));
        m_address->setText(text(QStringLiteral("联系地址")));
        double balance = 0;
        m_recordset.ReadReal(QStringLiteral("帐户金额"), balance);
        m_balance->setText(vx::NumberText(vx::Round2(balance)));
        m_state.memberLoaded = true;
    }
    m_recordset.Close();

    if (!m_state.memberLoaded)
        return;
    m_barcode->setEnabled(true);
    m_barcode->setFocus();
    m_memberCode->setEnabled(false);
    if (!m_recordset.OpenSql(QStringLiteral("select 会员类型租金率 from 会员类型表 where 会员类型名称=?"),
                             {m_memberType->text()})) {
        vx::MessageBox(this, QStringLiteral("连接会员类型错误"), kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
    } else if (m_recordset.RecordCount() > 0) {
        QString rate;
        m_recordset.ReadText(QStringLiteral("会员类型租金率"), rate);
        m_state.memberRate = vx::ReadNumber(rate);
    }
    m_recordset.Close();
}

void RentalDeskWindow::Abandon() {
    if (vx::MessageBox(this, QStringLiteral("确认要完全放弃本次交易,进入新交易待命？"), QStringLiteral("询问"),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) == QMessageBox::Ok)
        ResetTransaction();
}

void RentalDeskWindow::DeleteSelected() {
    QTreeWidget* list = BorrowMode() ? m_borrowList : ReturnMode() ? m_returnList : nullptr;
    if (!list)
        return;
    QTreeWidgetItem* row = list->selectedItems().value(0);
    if (!row || row->text(0).isEmpty()) {
        vx::MessageBox(this, QStringLiteral("请选择要删除的图书记录！"), QStringLiteral("提示："));
        return;
    }
    if (vx::MessageBox(this, QStringLiteral("确认要删除该条业务数据?"), QStringLiteral("询问"),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) != QMessageBox::Ok) {
        m_barcode->setFocus();
        return;
    }
    const int index = list->indexOfTopLevelItem(row);
    delete list->takeTopLevelItem(index);
    if (index >= 0 && index < m_state.pending.size())
        m_state.pending.removeAt(index);
    if (list == m_borrowList)
        RefreshBorrowTotals();
    else
        RefreshReturnTotals();
    m_barcode->setFocus();
}

// ---------------------------------------------------------------- books

void RentalDeskWindow::LookupBarcode() {
    const QString barcode = m_barcode->text();
    if (!m_connected || TrimmedLength(barcode) < vx::Shared().barcodeLength)
        return;
    if (BorrowMode())
        LookupBorrow(barcode);
    else if (ReturnMode())
        LookupReturn(barcode);
}

void RentalDeskWindow::LookupBorrow(const QString& barcode) {
    if (!m_recordset.OpenSql(QStringLiteral("select * from 图书表 where 条形码=?"), {barcode})) {
        vx::MessageBox(this, QStringLiteral("连接错误"), kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    auto text = [this](const QString& field) {
        QString value;
        m_recordset.ReadText(field, value);
        return value;
    };
    auto deposit = [this] {
        double price = 0;
        m_recordset.ReadReal(QStringLiteral("定价"), price);
        return vx::NumberText(Deposit(price, m_state.depositFactor));
    };
    const int count = m_recordset.RecordCount();
    if (count == 1) {
        m_bookCode->setText(text(QStringLiteral("图书编号")));
        m_bookName->setText(text(QStringLiteral("图书名称")));
        m_bookPinyin->setText(text(QStringLiteral("书名拼音")));
        m_stockDate->setText(text(QStringLiteral("入库日期")));
        m_bookType->setText(text(QStringLiteral("类型")));
        m_remark->setText(text(QStringLiteral("备注")));
        m_listPrice->setText(text(QStringLiteral("定价")));
        m_deposit->setText(deposit());
        m_state.itemReady = true;
    } else if (count > 1) {
        m_borrowDuplicateList->clear();
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < count; ++i) {
            rows << new QTreeWidgetItem(QStringList{
                text(QStringLiteral("条形码")), text(QStringLiteral("图书编号")), text(QStringLiteral("图书名称")),
                text(QStringLiteral("书名拼音")), text(QStringLiteral("入库日期")), text(QStringLiteral("类型")),
                text(QStringLiteral("定价")), deposit(), text(QStringLiteral("备注"))});
            m_recordset.MoveNext();
        }
        m_borrowDuplicateList->addTopLevelItems(rows);
    }
    m_recordset.Close();
    if (count > 1) {
        m_borrowDuplicates->show();
        m_borrowDuplicates->raise();
        m_borrowDuplicateList->setCurrentItem(m_borrowDuplicateList->topLevelItem(0));
    }
    if (m_state.itemReady)
        AddBorrowItem(barcode);
}

void RentalDeskWindow::OnBorrowDuplicateSelected() {
    const QTreeWidgetItem* row = m_borrowDuplicateList->currentItem();
    if (!row)
        return;
    auto column = [this, row](const QString& name) { return ColumnText(m_borrowDuplicateList, row, name); };
    m_bookCode->setText(column(QStringLiteral("图书编号")));
    m_bookName->setText(column(QStringLiteral("图书名称")));
    m_bookPinyin->setText(column(QStringLiteral("书名拼音")));
    m_stockDate->setText(column(QStringLiteral("入库日期")));
    m_bookType->setText(column(QStringLiteral("类型")));
    m_listPrice->setText(column(QStringLiteral("定价")));
    m_deposit->setText(column(QStringLiteral("押金")));
    m_remark->setText(column(QStringLiteral("备注")));
}

void RentalDeskWindow::AddBorrowItem(const QString& barcode) {
    if (!m_recordset.OpenSql(QStringLiteral("select 图书类型租金 from 图书类型表 where 图书类型名称=?"),
                             {m_bookType->text()})) {
        vx::MessageBox(this, QStringLiteral("连接图书类型错误"), kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
    } else {
        if (m_recordset.RecordCount() > 0) {
            QString rent;
            m_recordset.ReadText(QStringLiteral("图书类型租金"), rent);
            m_state.typeRent = vx::ReadNumber(rent);
            m_dailyRent->setText(vx::NumberText(DailyRent(m_state.typeRent, m_state.memberRate)));
        }
        m_recordset.Close();
    }

    PendingItem item;
    item.memberCode = m_memberCode->text();
    item.memberName = m_memberName->text();
    item.barcode = barcode;
    item.bookCode = m_bookCode->text();
    item.bookName = m_bookName->text();
    item.deposit = vx::Round2(vx::ReadNumber(m_deposit->text()));
    item.borrowDate = vx::Now();
    item.dailyRent = vx::Round2(vx::ReadNumber(m_dailyRent->text()));
    m_borrowList->addTopLevelItem(
        new QTreeWidgetItem(QStringList{item.memberCode, item.memberName, item.barcode, item.bookCode, item.bookName,
                                        m_deposit->text(), vx::DateTimeText(item.borrowDate), m_dailyRent->text()}));
    m_state.pending.append(item);

    RefreshBorrowTotals();
    m_state.itemReady = false;
    m_barcode->SetCode(QString());
    m_barcode->setFocus();
}

void RentalDeskWindow::LookupReturn(const QString& barcode) {
    if (!m_recordset.OpenSql(QStringLiteral("select * from 租借表 where 条形码=? and 会员编号=? and 是否归还='否'"),
                             {barcode, m_memberCode->text()})) {
        vx::MessageBox(this, QStringLiteral("连接租借表错误"), kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
        return;
    }
    auto text = [this](const QString& field) {
        QString value;
        m_recordset.ReadText(field, value);
        return value;
    };
    auto real = [this](const QString& field) {
        double value = 0;
        m_recordset.ReadReal(field, value);
        return value;
    };
    auto date = [this] {
        QDateTime value;
        return m_recordset.ReadDate(QStringLiteral("借书日期"), value) ? vx::DateTimeText(value) : QString();
    };
    const int count = m_recordset.RecordCount();
    qint64 rentalId = 0;
    if (count == 1) {
        m_recordset.ReadInt(QStringLiteral("自动编号"), rentalId);
        m_state.currentRentalId = vx::NumberText(rentalId);
        m_returnBookCode->setText(text(QStringLiteral("图书编号")));
        m_returnBookName->setText(text(QStringLiteral("图书名称")));
        m_returnDeposit->setText(vx::NumberText(real(QStringLiteral("本书押金"))));
        m_returnDailyRent->setText(vx::NumberText(real(QStringLiteral("日租金"))));
        m_returnBorrowDate->setText(date());
        m_returnMoment->setText(vx::DateTimeText(vx::Now()));
        m_returnTotalRent->setText(vx::NumberText(ComputeRent(vx::ReadNumber(m_returnDeposit->text()),
                                                              vx::ReadNumber(m_returnDailyRent->text()),
                                                              m_returnMoment->text(), m_returnBorrowDate->text())));
        m_state.itemReady = true;
    } else if (count > 1) {
        m_returnDuplicateList->clear();
        const QString now = vx::DateTimeText(vx::Now());
        QList<QTreeWidgetItem*> rows;
        for (int i = 0; i < count; ++i) {
            const double deposit = real(QStringLiteral("本书押金"));
            const double dailyRent = real(QStringLiteral("日租金"));
            const QString borrowed = date();
            qint64 id = 0;
            m_recordset.ReadInt(QStringLiteral("自动编号"), id);
            rows << new QTreeWidgetItem(QStringList{
                text(QStringLiteral("条形码")), text(QStringLiteral("图书编号")), text(QStringLiteral("图书名称")),
                borrowed, vx::NumberText(deposit), vx::NumberText(dailyRent),
                vx::NumberText(ComputeRent(deposit, dailyRent, now, borrowed)), vx::NumberText(id)});
            m_recordset.MoveNext();
        }
        m_returnDuplicateList->addTopLevelItems(rows);
        m_returnDuplicates->show();
        m_returnDuplicates->raise();
        m_returnDuplicateList->setCurrentItem(m_returnDuplicateList->topLevelItem(0));
    }
    m_recordset.Close();
    if (m_state.itemReady)
        AddReturnItem(rentalId, barcode);
}

void RentalDeskWindow::OnReturnDuplicateSelected() {
    const QTreeWidgetItem* row = m_returnDuplicateList->currentItem();
    if (!row)
        return;
    auto column = [this, row](const QString& name) { return ColumnText(m_returnDuplicateList, row, name); };
    m_returnBookCode->setText(column(QStringLiteral("图书编号")));
    m_returnBookName->setText(column(QStringLiteral("图书名称")));
    m_returnBorrowDate->setText(column(QStringLiteral("借书日期")));
    m_returnMoment->setText(vx::DateTimeText(vx::Now()));
    m_returnDeposit->setText(column(QStringLiteral("押金")));
    m_returnDailyRent->setText(column(QStringLiteral("日租金")));
    m_returnTotalRent->setText(column(QStringLiteral("合计租金")));
    m_state.selectedRentalId = column(QStringLiteral("自动编号"));
}

void RentalDeskWindow::AddReturnItem(qint64 rentalId, const QString& barcode) {
    for (const PendingItem& pendingItem : std::as_const(m_state.pending)) {
        if (pendingItem.rentalId == rentalId) {
            m_state.itemReady = false;
            m_barcode->SetCode(QString());
            m_barcode->setFocus();
            vx::MessageBox(this, QStringLiteral("该图书已在下面的列表中！"), QStringLiteral("提示"), QMessageBox::Ok,
                           QMessageBox::Information);
            return;
        }
    }

    PendingItem item;
    item.rentalId = rentalId;
    item.barcode = barcode;
    item.bookCode = m_returnBookCode->text();
    item.bookName = m_returnBookName->text();
    vx::ParseDateTimeText(m_returnBorrowDate->text(), item.borrowDate);
    item.dailyRent = vx::Round2(vx::ReadNumber(m_returnDailyRent->text()));
    item.deposit = vx::Round2(vx::ReadNumber(m_returnDeposit->text()));
    item.totalRent = vx::Round2(vx::ReadNumber(m_returnTotalRent->text()));
    m_returnList->addTopLevelItem(new QTreeWidgetItem(QStringList{item.barcode, item.bookCode, item.bookName,
                                                                  m_returnBorrowDate->text(), m_returnDailyRent->text(),
                                                                  m_returnDeposit->text(), m_returnTotalRent->text()}));
    m_state.pending.append(item);

    RefreshReturnTotals();
    m_state.itemReady = false;
    m_barcode->SetCode(QString());
    m_barcode->setFocus();
}

// ---------------------------------------------------------------- checkout

void RentalDeskWindow::Checkout() {
    const int borrowRows = m_borrowList->topLevelItemCount();
    const int returnRows = m_returnList->topLevelItemCount();
    const QString nothingChosen = QStringLiteral("你还没有选择租借的图书！");
    if (BorrowMode()) {
        if (borrowRows == 0) {
            vx::MessageBox(this, nothingChosen, kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
            return;
        }
        m_state.checkoutAccepted = false;
        CheckoutConfirmWindow confirm(this, m_recordset, m_state, m_memberCode->text(), m_depositTotal->text(),
                                      m_balance->text());
        confirm.exec();
        if (!m_state.checkoutAccepted)
            return;
        PostBorrow();
    } else if (ReturnMode()) {
        if (returnRows == 0) {
            vx::MessageBox(this, nothingChosen, kErrorTitle, QMessageBox::Ok, QMessageBox::Critical);
            return;
        }
        PostReturn();
    }
}

void RentalDeskWindow::PostBorrow() {
    if (!PostBorrowItems(m_connection, m_memberCode->text(), m_state.pending))
        vx::MessageBox(this, QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!"), kErrorTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
    ResetTransaction();
}

void RentalDeskWindow::PostReturn() {
    const QString memberCode = m_memberCode->text();
    if (PostReturnItems(m_connection, memberCode, m_state.pending)) {
        QString message = QStringLiteral("该次还书业务顺利完成!");
        double balance = 0;
        if (m_recordset.OpenSql(QStringLiteral("select 帐户金额 from 会员表 where 会员编号=?"), {memberCode}) &&
            m_recordset.RecordCount() > 0 && m_recordset.ReadReal(QStringLiteral("帐户金额"), balance))
            message += QStringLiteral("\n  帐户金额 ： ") + vx::NumberText(balance);
        m_recordset.Close();
        vx::MessageBox(this, message, QStringLiteral("完成"), QMessageBox::Ok, QMessageBox::Information);
    } else {
        vx::MessageBox(this, QStringLiteral("系统出错,业务失败,请重新尝试!"), kErrorTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
    }
    ResetTransaction();
}

} // namespace rentaldesk

#include "rentaldesk/rentaldeskwindow.h"

#include "common/conversions.h"
#include "common/money.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "common/ui/dialogs.h"
#include "common/ui/enterclicks.h"
#include "common/ui/scanguard.h"
#include "receipt/ui/receiptprinter.h"
#include "rentaldesk/checkoutconfirmwindow.h"
#include "rentaldesk/codeedit.h"
#include "rentaldesk/deskmodels.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <utility>

namespace rentaldesk {

namespace {

// Draws the cells of a list as the style does, keeping each text laid out
// once. The visible rows of a list are repainted whenever a row joins it,
// and laying their texts out again each time (Chinese titles through a
// fallback font) cost more than everything else a scan does. A text that
// does not fit its cell is elided by the style's own drawing.
class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QWidget* widget = opt.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QString text = opt.text;
        const Qt::Alignment horizontal = opt.displayAlignment & Qt::AlignHorizontal_Mask;
        const bool right = horizontal == Qt::AlignRight;
        const Qt::Alignment plain = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
        const bool oneLine = !text.contains(u'\n') && !text.contains(QChar::LineSeparator) &&
                             !text.contains(QChar::ParagraphSeparator) && !text.contains(u'\t');
        if (text.isEmpty() || !oneLine || opt.direction != Qt::LeftToRight ||
            (opt.displayAlignment & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask)) != plain ||
            (opt.features & QStyleOptionViewItem::WrapText) || (opt.state & QStyle::State_Editing)) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect =
            style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(margin, 0, -margin, 0);
        const QStaticText& laidOut = LaidOut(text, opt.font);
        if (laidOut.size().width() > textRect.width()) {
            style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            return;
        }
        // Background, selection and focus as the style draws them.
        opt.text.clear();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

        QPalette::ColorGroup group = (opt.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(opt.rect);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                      : QPalette::Text));
        const double left = right ? textRect.right() + 1 - laidOut.size().width() : textRect.left();
        painter->drawStaticText(QPointF(left, textRect.top() + (textRect.height() - laidOut.size().height()) / 2.0),
                                laidOut);
        painter->restore();
    }

private:
    const QStaticText& LaidOut(const QString& text, const QFont& font) const {
        if (font != m_font || m_texts.size() > 4096) {
            m_texts.clear();
            m_font = font;
        }
        auto it = m_texts.find(text);
        if (it == m_texts.end()) {
            QStaticText laidOut(text);
            laidOut.setTextFormat(Qt::PlainText);
            laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
            laidOut.prepare(QTransform(), font);
            it = m_texts.insert(text, laidOut);
        }
        return it.value();
    }

    mutable QFont m_font;
    mutable QHash<QString, QStaticText> m_texts;
};

// Widens the columns of `list` to the header texts and to the cells of rows
// `first` to `last`; with `shrink` the columns may also get narrower (the
// widths are then measured over those rows alone).
void FitColumns(QTreeView* list, int first, int last, bool shrink) {
    QAbstractItemModel* model = list->model();
    QHeaderView* header = list->header();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (header->sectionResizeMode(column) == QHeaderView::Stretch)
            continue;
        int width = header->sectionSizeHint(column);
        for (int row = first; row <= last; ++row)
            width = std::max(width, list->sizeHintForIndex(model->index(row, column)).width());
        if (shrink ? width != list->columnWidth(column) : width > list->columnWidth(column))
            list->setColumnWidth(column, width);
    }
}

// `stretchTitle`: the column of that title takes the width the others leave
// (it elides what does not fit), so every column shows at the list's width.
QTreeView* MakeList(QWidget* parent, const QString& name, DeskListModel* model,
                    const QString& stretchTitle = QString()) {
    auto* list = new QTreeView(parent);
    list->setObjectName(name);
    list->setModel(model);
    list->setItemDelegate(new CellDelegate(list));
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The columns follow their contents. A scan adds one row, so only that
    // row is measured: letting the header size every column to its contents
    // would measure every cell of the list at each scan, and repaint the
    // header with it.
    list->header()->setStretchLastSection(false);
    for (int column = 0; column < model->columnCount(); ++column)
        if (!stretchTitle.isEmpty() && model->headerData(column, Qt::Horizontal).toString() == stretchTitle)
            list->header()->setSectionResizeMode(column, QHeaderView::Stretch);
    const auto fitAll = [list] { FitColumns(list, 0, list->model()->rowCount() - 1, true); };
    // The new row is laid out at once rather than on the view's next timer
    // tick, so it is painted in the same pass as the book panel and totals.
    QObject::connect(model, &QAbstractItemModel::rowsInserted, list, [list](const QModelIndex&, int first, int last) {
        FitColumns(list, first, last, false);
        list->doItemsLayout();
    });
    QObject::connect(model, &QAbstractItemModel::rowsRemoved, list, fitAll);
    QObject::connect(model, &QAbstractItemModel::modelReset, list, fitAll);
    fitAll();
    return list;
}

void SetBackground(QLineEdit* edit, const QColor& color) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, color);
    edit->setPalette(palette);
}

QString DateOrEmpty(const QDateTime& value) {
    return value.isValid() ? vx::DateTimeText(value) : QString();
}

// Codes are measured after the spaces around them are cut, in GBK bytes.
int TrimmedLength(const QString& text) {
    return vx::GbkLength(text.trimmed());
}

// The desk's size as the operator left it: [用户配置] 租借窗口大小=宽x高.
const QString kDeskSizeKey = QStringLiteral("租借窗口大小");
constexpr QSize kDeskMinimumSize(748, 530);

QSize SavedDeskSize() {
    const QStringList parts =
        vx::IniFile::Read(vx::IniPath(), vx::kUserSection, kDeskSizeKey).split(u'x', Qt::SkipEmptyParts);
    if (parts.size() != 2)
        return kDeskMinimumSize;
    bool wide = false;
    bool high = false;
    const QSize size(parts.at(0).trimmed().toInt(&wide), parts.at(1).trimmed().toInt(&high));
    if (!wide || !high)
        return kDeskMinimumSize;
    return size.expandedTo(kDeskMinimumSize).boundedTo(QSize(8192, 8192));
}

// How long a code typed into the barcode field without its terminating key
// (by hand, or by a scanner that sends none) counts as still being typed.
constexpr int kScanPauseMs = 300;

// While the desk waits for the end of a scan, nothing but keys into the
// barcode field reaches the program: no click can start a checkout in the
// middle of a lookup.
class ScanInputBlocker : public QObject {
public:
    ScanInputBlocker(QWidget* field, QWidget* desk) : m_field(field), m_desk(desk) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ScanInputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    ScanInputBlocker(const ScanInputBlocker&) = delete;
    ScanInputBlocker& operator=(const ScanInputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
            return watched != m_field;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
            return true;
        case QEvent::Close:
            return watched == m_desk;
        default:
            return false;
        }
    }

private:
    QWidget* m_field;
    QWidget* m_desk;
};

QMessageBox::Icon BoxIcon(DeskOperator::Icon icon) {
    switch (icon) {
    case DeskOperator::Icon::None:
        return QMessageBox::NoIcon;
    case DeskOperator::Icon::Information:
        return QMessageBox::Information;
    case DeskOperator::Icon::Question:
        return QMessageBox::Question;
    case DeskOperator::Icon::Warning:
        return QMessageBox::Warning;
    case DeskOperator::Icon::Critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

RentalDeskWindow::RentalDeskWindow(QWidget* parent) : QDialog(parent), m_session(Desk()) {
    BuildUi();
    ConnectSession();
    // A scan that arrives while a box, the confirmation or a choice is open
    // waits for it; the status line says so.
    connect(&vx::ScanGuard::Instance(), &vx::ScanGuard::scanHeld, this, [this](const QString& code) {
        m_session.Report(QStringLiteral("扫描%1已暂存：处理完当前的提示后接着办理").arg(code));
    });
    ShowMode();
    resize(SavedDeskSize());
    m_session.SetOperator(this);
    m_session.StartUp();
}

RentalDeskWindow::~RentalDeskWindow() {
    // Leaving the fields must not run lookups while the window goes.
    m_memberCode->removeEventFilter(this);
    m_barcode->removeEventFilter(this);
    m_session.SetOperator(nullptr);
    m_session.disconnect(this);
    // The lists' models read the session, which goes before the child
    // widgets do.
    for (QTreeView* list : {m_borrowList, m_returnList, m_borrowChoicesList, m_returnChoicesList}) {
        QAbstractItemModel* model = list->model();
        list->setModel(nullptr);
        delete model;
    }
}

// ---------------------------------------------------------------- the form

void RentalDeskWindow::BuildUi() {
    setObjectName(QStringLiteral("RentalDeskWindow"));
    setWindowTitle(QStringLiteral("图书租借管理"));
    setMinimumSize(kDeskMinimumSize);
    setSizeGripEnabled(true);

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
    // Read-only fields one under the other at the panel's left edge, a row
    // step apart from `y`.
    struct Row {
        QLineEdit*& edit;
        QString name;
        QString label;
        int width;
    };
    auto column = [&](QWidget* host, int y, std::initializer_list<Row> rows) {
        for (const Row& row : rows) {
            row.edit = field(host, row.name, row.label, 12, y, row.width);
            y += rowStep;
        }
    };
    // A read-only box beside the row's field, without a label of its own.
    auto beside = [&](QWidget* host, const QString& name, int offset, int y, int width) {
        auto* edit = new QLineEdit(host);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setGeometry(12 + 74 + offset, y, width, rowHeight);
        return edit;
    };

    // Member panel, top left.
    auto* memberPanel = new QGroupBox(QStringLiteral("会员信息："), this);
    memberPanel->setObjectName(QStringLiteral("会员信息框"));
    memberPanel->setGeometry(8, 6, 360, 282);
    int y = 30;
    // A card scanned in full gives all 13 characters; a shorter number is
    // filled with zeros when the field is left.
    m_memberCode = new CodeEdit(vx::kCodeLength, this);
    field(this, QStringLiteral("会员编号"), QStringLiteral("会员编号："), 20, 6 + y, 180, m_memberCode);
    y += rowStep + 4;
    m_memberName = field(memberPanel, QStringLiteral("会员姓名"), QStringLiteral("姓    名："), 12, y, 150);
    m_sex = beside(memberPanel, QStringLiteral("性别"), 156, y, 50);
    column(memberPanel, y + rowStep,
           {{m_namePinyin, QStringLiteral("姓名拼音"), QStringLiteral("姓名拼音："), 206},
            {m_registered, QStringLiteral("登记日期"), QStringLiteral("登记日期："), 206},
            {m_phone, QStringLiteral("联系电话"), QStringLiteral("联系号码："), 206},
            {m_address, QStringLiteral("联系地址"), QStringLiteral("联系地址："), 260},
            {m_memberType, QStringLiteral("会员类型"), QStringLiteral("会员类型："), 206},
            {m_balance, QStringLiteral("帐户金额"), QStringLiteral("帐户金额："), 206}});
    // A balance below zero is a debt the next loan collects: marked beside it.
    m_debt = new QLabel(QStringLiteral("欠款"), memberPanel);
    m_debt->setObjectName(QStringLiteral("欠款"));
    m_debt->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    m_debt->setGeometry(m_balance->geometry().right() + 6, m_balance->y() + 3, 54, 18);
    m_debt->hide();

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
    m_bookPinyin = beside(m_borrowPanel, QStringLiteral("书名拼音"), 176, y, 80);
    column(m_borrowPanel, y + rowStep,
           {{m_bookCode, QStringLiteral("图书编号"), QStringLiteral("图书编号："), 200},
            {m_listPrice, QStringLiteral("本书定价"), QStringLiteral("图书定价："), 200},
            {m_dailyRent, QStringLiteral("日租金"), QStringLiteral("日 租 金："), 200},
            {m_stockDate, QStringLiteral("入库日期"), QStringLiteral("入库时间："), 200},
            {m_bookType, QStringLiteral("书籍类型"), QStringLiteral("图书类型："), 200},
            {m_remark, QStringLiteral("备注"), QStringLiteral("图书备注："), 260},
            {m_deposit, QStringLiteral("本书押金"), QStringLiteral("本书押金："), 200}});

    column(m_returnPanel, 30 + rowStep + 4,
           {{m_returnBookName, QStringLiteral("书籍名称_还书"), QStringLiteral("书    名："), 260},
            {m_returnBookCode, QStringLiteral("图书编号_还书"), QStringLiteral("图书编号："), 200},
            {m_returnBorrowDate, QStringLiteral("借书日期_还书"), QStringLiteral("借书日期："), 200},
            {m_returnDailyRent, QStringLiteral("日租金_还书"), QStringLiteral("日 租 金："), 200},
            {m_returnMoment, QStringLiteral("还书日期_还书"), QStringLiteral("还书日期："), 200},
            {m_returnTotalRent, QStringLiteral("合计租金_还书"), QStringLiteral("合计租金："), 200},
            {m_returnDeposit, QStringLiteral("本书押金_还书"), QStringLiteral("本书押金："), 200}});

    // Mode strip with the running totals.
    auto* modeStrip = m_modeStrip = new QGroupBox(this);
    modeStrip->setObjectName(QStringLiteral("分组框5"));
    modeStrip->setGeometry(8, 292, 732, 40);
    m_borrowMode = new QRadioButton(QStringLiteral("借书"), modeStrip);
    m_borrowMode->setObjectName(QStringLiteral("借书"));
    m_borrowMode->setGeometry(16, 10, 70, 22);
    m_borrowMode->setChecked(true);
    m_returnMode = new QRadioButton(QStringLiteral("还书"), modeStrip);
    m_returnMode->setObjectName(QStringLiteral("还书"));
    m_returnMode->setGeometry(96, 10, 70, 22);
    auto* modeKey = new QLabel(QStringLiteral("F2：借书/还书切换"), modeStrip);
    modeKey->setObjectName(QStringLiteral("借还切换提示"));
    modeKey->setGeometry(170, 12, 126, 18);
    auto* totals = new QFrame(modeStrip);
    totals->setObjectName(QStringLiteral("外形框5"));
    totals->setFrameShape(QFrame::StyledPanel);
    totals->setGeometry(300, 6, 424, 28);
    auto* totalsLayout = new QHBoxLayout(totals);
    totalsLayout->setContentsMargins(8, 2, 8, 2);
    m_rentTotal = new QLabel(QStringLiteral("0.00"), totals);
    m_rentTotal->setObjectName(QStringLiteral("日租金合计"));
    m_depositTotal = new QLabel(QStringLiteral("0.00"), totals);
    m_depositTotal->setObjectName(QStringLiteral("押金合计"));
    totalsLayout->addWidget(new QLabel(QStringLiteral("日租金合计"), totals));
    totalsLayout->addWidget(m_rentTotal);
    totalsLayout->addWidget(new QLabel(QStringLiteral("元；押金合计"), totals));
    totalsLayout->addWidget(m_depositTotal);
    totalsLayout->addWidget(new QLabel(QStringLiteral("元"), totals));
    // Returning: the rent due and what is paid back, as the posting takes
    // and pays them.
    m_returnTotals = new QWidget(totals);
    auto* returnLayout = new QHBoxLayout(m_returnTotals);
    returnLayout->setContentsMargins(0, 0, 0, 0);
    m_rentDueTotal = new QLabel(QStringLiteral("0.00"), m_returnTotals);
    m_rentDueTotal->setObjectName(QStringLiteral("租金合计"));
    m_paidBackTotal = new QLabel(QStringLiteral("0.00"), m_returnTotals);
    m_paidBackTotal->setObjectName(QStringLiteral("退还合计"));
    returnLayout->addWidget(new QLabel(QStringLiteral("；租金合计"), m_returnTotals));
    returnLayout->addWidget(m_rentDueTotal);
    returnLayout->addWidget(new QLabel(QStringLiteral("元；退还"), m_returnTotals));
    returnLayout->addWidget(m_paidBackTotal);
    returnLayout->addWidget(new QLabel(QStringLiteral("元"), m_returnTotals));
    m_returnTotals->hide();
    totalsLayout->addWidget(m_returnTotals);
    totalsLayout->addStretch();

    // Pending lists, one visible at a time.
    auto* pendingGroup = m_pendingGroup = new QGroupBox(QStringLiteral("图书借书记录"), this);
    pendingGroup->setObjectName(QStringLiteral("分组框1"));
    pendingGroup->setGeometry(8, 336, 732, 152);
    m_borrowList =
        MakeList(pendingGroup, QStringLiteral("借书列表框"),
                 new DeskListModel(m_session, DeskListModel::List::BorrowPending, this), QStringLiteral("图书名称"));
    m_returnList =
        MakeList(pendingGroup, QStringLiteral("还书列表框"),
                 new DeskListModel(m_session, DeskListModel::List::ReturnPending, this), QStringLiteral("图书名称"));
    for (QTreeView* list : {m_borrowList, m_returnList})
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
    m_deskButtons = {finish, abandon, remove};

    // Beside the buttons: the mode in large letters on its colour, and what
    // the last scan or posting did.
    m_modeBadge = new QLabel(this);
    m_modeBadge->setObjectName(QStringLiteral("借还模式"));
    m_modeBadge->setAlignment(Qt::AlignCenter);
    m_modeBadge->setAutoFillBackground(true);
    QFont large = m_modeBadge->font();
    large.setPointSize(large.pointSize() + 6);
    large.setBold(true);
    m_modeBadge->setFont(large);
    m_modeBadge->setGeometry(8, 494, 80, 28);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("状态栏"));
    m_status->setFrameShape(QFrame::StyledPanel);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setGeometry(96, 494, 380, 28);

    // Duplicate-barcode panels, over the member panel.
    struct ChoicePanel {
        QGroupBox* panel;
        QTreeView* list;
        QPushButton* yes;
        QPushButton* no;
    };
    auto choicePanel = [this](const QString& name, const QString& listName, DeskListModel::List kind,
                              const QString& yesName, const QString& noName) {
        auto* panel = new QGroupBox(QStringLiteral("发现重复条形码,请选择对应书籍。"), this);
        panel->setObjectName(name);
        // Its own ground: the member panel beneath must not show through.
        panel->setAutoFillBackground(true);
        // Over both the member and the book panel: every column of the
        // copies shows, whether a copy is out among them.
        panel->setGeometry(8, 6, 732, 282);
        QTreeView* list = MakeList(panel, listName, new DeskListModel(m_session, kind, this));
        list->setGeometry(8, 22, 716, 190);
        auto* question = new QLabel(QStringLiteral("是否确认已经选择对应的书籍？"), panel);
        question->setGeometry(8, 218, 344, 20);
        auto* yes = new QPushButton(QStringLiteral("是的"), panel);
        yes->setObjectName(yesName);
        yes->setGeometry(532, 244, 90, 28);
        yes->setAutoDefault(false);
        auto* no = new QPushButton(QStringLiteral("放弃"), panel);
        no->setObjectName(noName);
        no->setGeometry(630, 244, 90, 28);
        no->setAutoDefault(false);
        panel->hide();
        return ChoicePanel{panel, list, yes, no};
    };
    const ChoicePanel borrowChoices =
        choicePanel(QStringLiteral("重复借书框"), QStringLiteral("重复借书列表"), DeskListModel::List::BorrowChoices,
                    QStringLiteral("重复借书_是的"), QStringLiteral("重复借书_放弃"));
    m_borrowChoicesPanel = borrowChoices.panel;
    m_borrowChoicesList = borrowChoices.list;
    const ChoicePanel returnChoices =
        choicePanel(QStringLiteral("重复还书框"), QStringLiteral("重复还书列表"), DeskListModel::List::ReturnChoices,
                    QStringLiteral("重复还书_是的"), QStringLiteral("重复还书_放弃"));
    m_returnChoicesPanel = returnChoices.panel;
    m_returnChoicesList = returnChoices.list;

    // The entry fields lie over the panels.
    m_memberCode->raise();
    m_barcode->raise();

    // The keyboard: the display fields are out of the Tab order (a click
    // still selects their text), so Tab leads from the barcode field to the
    // buttons; Enter on a focused button clicks it; F2 switches between
    // 借书 and 还书 while the mode may change.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        if (edit->isReadOnly())
            edit->setFocusPolicy(Qt::ClickFocus);
    setTabOrder(m_barcode, finish);
    setTabOrder(finish, abandon);
    setTabOrder(abandon, remove);
    auto* enter = new vx::EnterClicks(this);
    for (QPushButton* b : findChildren<QPushButton*>())
        enter->Watch(b);
    auto* switchMode = new QShortcut(QKeySequence(Qt::Key_F2), this);
    connect(switchMode, &QShortcut::activated, this, [this] {
        QRadioButton* other = m_session.Mode() == DeskMode::Borrow ? m_returnMode : m_borrowMode;
        if (other->isEnabled())
            other->click();
    });

    connect(m_memberCode, &QLineEdit::textChanged, this, &RentalDeskWindow::LookupMember);
    connect(m_barcode, &QLineEdit::textChanged, this, &RentalDeskWindow::LookupBarcode);
    m_memberCode->installEventFilter(this);
    m_barcode->installEventFilter(this);

    connect(m_borrowMode, &QRadioButton::clicked, this, [this] {
        m_session.SetMode(DeskMode::Borrow);
        ApplyEntryFocus();
        ShowModePanels();
    });
    connect(m_returnMode, &QRadioButton::clicked, this, [this] {
        m_session.SetMode(DeskMode::Return);
        ApplyEntryFocus();
        ShowModePanels();
    });
    connect(finish, &QPushButton::clicked, this, &RentalDeskWindow::Checkout);
    connect(abandon, &QPushButton::clicked, this, &RentalDeskWindow::Abandon);
    connect(remove, &QPushButton::clicked, this, &RentalDeskWindow::DeleteSelected);

    for (QTreeView* list : {m_borrowChoicesList, m_returnChoicesList})
        connect(list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this](const QModelIndex& current) {
                    if (current.isValid())
                        m_session.SelectChoice(current.row());
                });
    // In a choice list the arrows choose, Enter takes the row ("是的"),
    // Escape takes none ("放弃"), and a code scanned meanwhile goes on into
    // the barcode field.
    m_choiceKeys = {{m_borrowChoicesList, {borrowChoices.yes, borrowChoices.no}},
                    {m_returnChoicesList, {returnChoices.yes, returnChoices.no}}};
    m_borrowChoicesList->installEventFilter(this);
    m_returnChoicesList->installEventFilter(this);
    for (QPushButton* yes : {borrowChoices.yes, returnChoices.yes})
        connect(yes, &QPushButton::clicked, this, [this] { TakeBarcode(m_session.AcceptChoice()); });
    for (QPushButton* no : {borrowChoices.no, returnChoices.no})
        connect(no, &QPushButton::clicked, this, [this] {
            m_session.DropChoices();
            m_barcode->SetCode(QString());
            m_barcode->setFocus();
        });
}

void RentalDeskWindow::ConnectSession() {
    connect(&m_session, &DeskSession::modeChanged, this, &RentalDeskWindow::ShowMode);
    connect(&m_session, &DeskSession::memberChanged, this, &RentalDeskWindow::ShowMember);
    connect(&m_session, &DeskSession::bookPanelChanged, this, &RentalDeskWindow::ShowBookPanel);
    connect(&m_session, &DeskSession::returnPanelChanged, this, &RentalDeskWindow::ShowReturnPanel);
    connect(&m_session, &DeskSession::choicesChanged, this, &RentalDeskWindow::ShowChoices);
    connect(&m_session, &DeskSession::totalsChanged, this, &RentalDeskWindow::ShowTotals);
    connect(&m_session, &DeskSession::transactionReset, this, &RentalDeskWindow::AfterReset);
    connect(&m_session, &DeskSession::statusChanged, this, [this] { ShowStatus(m_session.Status()); });
    // Each posting that stored money gets its receipt, as the setting says.
    connect(&m_session, &DeskSession::receiptReady, this,
            [this](const vx::receipt::Receipt& receipt) { vx::receipt::IssueReceipt(this, receipt); });
}

// ---------------------------------------------------------------- the view

void RentalDeskWindow::ShowMode() {
    const bool borrow = m_session.Mode() == DeskMode::Borrow;
    (borrow ? m_borrowMode : m_returnMode)->setChecked(true);
    m_borrowMode->setEnabled(!m_session.ModeFixed());
    m_returnMode->setEnabled(!m_session.ModeFixed());
    m_modeBadge->setText(borrow ? QStringLiteral("借书") : QStringLiteral("还书"));
    QPalette palette = m_modeBadge->palette();
    palette.setColor(QPalette::Window, borrow ? QColor(0, 128, 0) : QColor(200, 60, 0));
    palette.setColor(QPalette::WindowText, Qt::white);
    m_modeBadge->setPalette(palette);
}

void RentalDeskWindow::ShowStatus(const QString& text) {
    m_status->setText(text);
    m_status->setToolTip(text);
}

void RentalDeskWindow::ShowModePanels() {
    const bool borrow = m_session.Mode() == DeskMode::Borrow;
    m_borrowList->setVisible(borrow);
    m_borrowPanel->setVisible(borrow);
    m_returnList->setVisible(!borrow);
    m_returnPanel->setVisible(!borrow);
    m_returnTotals->setVisible(!borrow);
}

void RentalDeskWindow::ShowMember() {
    const MemberRow& member = m_session.Member();
    const bool loaded = m_session.MemberLoaded();
    m_memberName->setText(member.name);
    m_namePinyin->setText(member.pinyin);
    m_sex->setText(member.sex);
    m_registered->setText(DateOrEmpty(member.registered));
    m_memberType->setText(member.type);
    m_phone->setText(member.phone);
    m_address->setText(member.address);
    m_balance->setText(loaded ? vx::MoneyText(member.balance) : QString());
    m_debt->setVisible(loaded && vx::Debt(member.balance) > 0);
    m_debt->setToolTip(loaded ? vx::DebtText(member.balance) + QStringLiteral("，下次借书时收取") : QString());
}

void RentalDeskWindow::ShowBookPanel() {
    const BookRow& book = m_session.ShownBook();
    const bool shown = !book.isEmpty();
    m_bookCode->setText(book.code);
    m_bookName->setText(book.name);
    m_bookPinyin->setText(book.pinyin);
    m_stockDate->setText(book.stocked);
    m_bookType->setText(book.type);
    m_remark->setText(book.remark);
    // Amounts as they are posted: two decimals.
    m_listPrice->setText(shown ? vx::MoneyText(book.price) : QString());
    m_deposit->setText(shown ? vx::MoneyText(book.deposit) : QString());
    const std::optional<double> dailyRent = m_session.ShownDailyRent();
    m_dailyRent->setText(dailyRent ? vx::MoneyText(*dailyRent) : QString());
}

void RentalDeskWindow::ShowReturnPanel() {
    const RentalRow& rental = m_session.ShownRental();
    const bool shown = !rental.isEmpty();
    m_returnBookCode->setText(rental.bookCode);
    m_returnBookName->setText(rental.bookName);
    m_returnBorrowDate->setText(DateOrEmpty(rental.borrowed));
    m_returnMoment->setText(shown ? DateOrEmpty(rental.returned) : QString());
    m_returnDeposit->setText(shown ? vx::MoneyText(rental.deposit) : QString());
    m_returnDailyRent->setText(shown ? vx::MoneyText(rental.dailyRent) : QString());
    m_returnTotalRent->setText(shown ? vx::MoneyText(rental.rent) : QString());
}

void RentalDeskWindow::ShowChoices() {
    const bool borrow = !m_session.BorrowChoices().isEmpty();
    const bool giveBack = !m_session.ReturnChoices().isEmpty();
    m_borrowChoicesPanel->setVisible(borrow);
    m_returnChoicesPanel->setVisible(giveBack);
    QTreeView* list = borrow ? m_borrowChoicesList : giveBack ? m_returnChoicesList : nullptr;
    // While the operator chooses, a scan waits for the choice.
    if (!list) {
        m_choiceHold.reset();
        return;
    }
    if (!m_choiceHold)
        m_choiceHold.emplace(vx::ScanGuard::Kind::Question);
    (borrow ? m_borrowChoicesPanel : m_returnChoicesPanel)->raise();
    // The first row is selected when the panel opens.
    list->setCurrentIndex(list->model()->index(0, 0));
}

void RentalDeskWindow::ShowTotals() {
    const ListTotals& totals = m_session.Totals();
    m_rentTotal->setText(vx::MoneyText(totals.dailyRents));
    m_depositTotal->setText(vx::MoneyText(totals.deposits));
    m_rentDueTotal->setText(vx::MoneyText(totals.rents));
    m_paidBackTotal->setText(vx::MoneyText(totals.paidBack));
}

void RentalDeskWindow::AfterReset() {
    m_memberCode->SetCode(QString());
    m_barcode->SetCode(QString());
    m_restOfScan = false;
    ShowModePanels();
    ApplyEntryFocus();
}

void RentalDeskWindow::ResetTransaction() {
    m_session.ResetTransaction();
}

void RentalDeskWindow::ApplyEntryFocus() {
    // Enable and focus the open field first, so the focus never falls on
    // some other control when the closed one is disabled.
    const bool loaded = m_session.MemberLoaded();
    QLineEdit* open = loaded ? static_cast<QLineEdit*>(m_barcode) : m_memberCode;
    QLineEdit* closed = loaded ? static_cast<QLineEdit*>(m_memberCode) : m_barcode;
    open->setEnabled(true);
    open->setFocus();
    closed->setEnabled(false);
}

// ---------------------------------------------------------------- the operator

void RentalDeskWindow::Tell(const QString& text, const QString& title, Icon icon) {
    vx::MessageBox(this, text, title, QMessageBox::Ok, BoxIcon(icon));
}

bool RentalDeskWindow::Ask(const QString& text, const QString& title) {
    WaitForEndOfScan();
    return vx::MessageBox(this, text, title, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question,
                          QMessageBox::No) == QMessageBox::Yes;
}

std::optional<double> RentalDeskWindow::ConfirmBorrow(const ConfirmAmounts& amounts) {
    CheckoutConfirmWindow confirm(this, amounts);
    connect(&confirm, &CheckoutConfirmWindow::waiting, this,
            [this](const QString& reason) { m_session.Report(reason); });
    return confirm.Run();
}

// ---------------------------------------------------------------- input

void RentalDeskWindow::keyPressEvent(QKeyEvent* event) {
    // Escape leaves the desk; a pending list is not thrown away without a
    // question.
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        if (!m_session.Pending().isEmpty() &&
            vx::MessageBox(this,
                           QStringLiteral("列表中还有%1本图书没有完成，确定要放弃本次交易并关闭租借窗口吗？")
                               .arg(m_session.Pending().size()),
                           QStringLiteral("询问"), QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question,
                           QMessageBox::Cancel) != QMessageBox::Ok)
            return;
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RentalDeskWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_status) // still being built
        return;
    // The panels keep their place; the mode strip and the pending list take
    // the extra width, the list the extra height, and the buttons stay in
    // the bottom right corner.
    const int dx = width() - kDeskMinimumSize.width();
    const int dy = height() - kDeskMinimumSize.height();
    m_modeStrip->setGeometry(8, 292, 732 + dx, 40);
    m_modeStrip->findChild<QFrame*>(QStringLiteral("外形框5"))->setGeometry(300, 6, 424 + dx, 28);
    for (QGroupBox* panel : {m_borrowChoicesPanel, m_returnChoicesPanel}) {
        panel->setGeometry(8, 6, 732 + dx, 282);
        panel->findChild<QTreeView*>()->setGeometry(8, 22, 716 + dx, 190);
        for (QPushButton* b : panel->findChildren<QPushButton*>())
            b->move(b->objectName().endsWith(QStringLiteral("是的")) ? 532 + dx : 630 + dx, 244);
    }
    m_pendingGroup->setGeometry(8, 336, 732 + dx, 152 + dy);
    for (QTreeView* list : {m_borrowList, m_returnList})
        list->setGeometry(8, 22, 716 + dx, 122 + dy);
    for (int i = 0; i < m_deskButtons.size(); ++i)
        m_deskButtons.at(i)->move(484 + 86 * i + dx, 494 + dy);
    m_modeBadge->move(8, 494 + dy);
    m_status->setGeometry(96, 494 + dy, 380 + dx, 28);
}

void RentalDeskWindow::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous() && !isMaximized() && !isFullScreen())
        vx::IniFile::Write(vx::IniPath(), vx::kUserSection, kDeskSizeKey,
                           QStringLiteral("%1x%2").arg(width()).arg(height()));
}

// The terminating key of a scanner (or Enter typed by hand) ends the code
// in an entry field. The rest of a code already taken (a 2- or 5-digit
// add-on) is dropped; a complete code that found nothing is selected, so
// the next scan replaces it instead of being appended to it.
bool RentalDeskWindow::TerminateEntry(QLineEdit* field) {
    const int length = TrimmedLength(field->text());
    if (field == m_barcode && m_restOfScan && length < vx::Shared().barcodeLength)
        m_barcode->SetCode(QString());
    else if (length >= vx::kCodeLength)
        field->selectAll();
    else if (field == m_memberCode && !vx::PadCode(field->text()).isEmpty())
        // A short number typed by hand is complete at Enter, as on leaving
        // the field: filled with zeros, it is looked up.
        m_memberCode->SetCode(vx::PadCode(field->text()));
    if (field == m_barcode)
        m_restOfScan = false;
    return true;
}

bool RentalDeskWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && m_choiceKeys.contains(watched)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const auto [yes, no] = m_choiceKeys.value(watched);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            yes->click();
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            no->click();
            return true;
        }
        if (!key->text().isEmpty() && key->text().at(0).isPrint() && m_barcode->isEnabled()) {
            m_barcode->setFocus();
            QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), key->text());
            QCoreApplication::sendEvent(m_barcode, &typed);
            return true;
        }
        return QDialog::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress && watched == m_barcode && m_endOfScan) {
        // The rest of the scan that raised a question: its terminating key
        // ends the wait; anything before it (an add-on) belongs to the code
        // already taken.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            m_scanTerminated = true;
            m_endOfScan->quit();
        }
        return true;
    }
    if (event->type() == QEvent::KeyPress && (watched == m_memberCode || watched == m_barcode)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return TerminateEntry(static_cast<QLineEdit*>(watched));
        return QDialog::eventFilter(watched, event);
    }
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
        m_restOfScan = false;
        m_barcode->SetCode(vx::PadCode(m_barcode->text()));
    }
    return QDialog::eventFilter(watched, event);
}

void RentalDeskWindow::LookupMember() {
    if (m_session.LookupMember(m_memberCode->text()) == Outcome::Loaded)
        ApplyEntryFocus();
}

void RentalDeskWindow::LookupBarcode() {
    TakeBarcode(m_session.LookupBarcode(m_barcode->text()));
}

void RentalDeskWindow::TakeBarcode(Outcome outcome) {
    if (outcome != Outcome::Added && outcome != Outcome::Refused && outcome != Outcome::Choose) {
        m_scanTerminated = false;
        return;
    }
    // The choice is made in its list: the scan that opened it ends first,
    // so that its Enter does not take the first row.
    if (outcome == Outcome::Choose)
        WaitForEndOfScan();
    const bool terminated = std::exchange(m_scanTerminated, false);
    m_barcode->SetCode(QString());
    QTreeView* choices = m_borrowChoicesPanel->isVisible()   ? m_borrowChoicesList
                         : m_returnChoicesPanel->isVisible() ? m_returnChoicesList
                                                             : nullptr;
    if (outcome == Outcome::Choose && choices)
        choices->setFocus();
    else
        m_barcode->setFocus();
    m_restOfScan = !terminated;
}

void RentalDeskWindow::WaitForEndOfScan() {
    if (!m_barcode->Typing() || m_endOfScan)
        return;
    QEventLoop loop;
    QTimer pause;
    pause.setSingleShot(true);
    connect(&pause, &QTimer::timeout, &loop, &QEventLoop::quit);
    ScanInputBlocker blocker(m_barcode, this);
    m_endOfScan = &loop;
    pause.start(kScanPauseMs);
    loop.exec();
    m_endOfScan = nullptr;
}

void RentalDeskWindow::Abandon() {
    if (vx::MessageBox(this, QStringLiteral("确认要完全放弃本次交易,进入新交易待命？"), QStringLiteral("询问"),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) == QMessageBox::Ok)
        m_session.ResetTransaction();
}

void RentalDeskWindow::DeleteSelected() {
    QTreeView* list = m_session.Mode() == DeskMode::Borrow ? m_borrowList : m_returnList;
    const QModelIndexList selected = list->selectionModel()->selectedRows();
    if (selected.isEmpty() || selected.first().data().toString().isEmpty()) {
        vx::MessageBox(this, QStringLiteral("请选择要删除的图书记录！"), QStringLiteral("提示："));
        return;
    }
    const int row = selected.first().row();
    if (vx::MessageBox(this, QStringLiteral("确认要删除该条业务数据?"), QStringLiteral("询问"),
                       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question) == QMessageBox::Ok)
        m_session.RemovePending(row);
    m_barcode->setFocus();
}

void RentalDeskWindow::Checkout() {
    m_session.Checkout();
}

} // namespace rentaldesk

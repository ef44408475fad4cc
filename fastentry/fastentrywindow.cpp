#include "fastentry/fastentrywindow.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/ui/dialogs.h"
#include "common/ui/noticebox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vx::fastentry {

FastEntryWindow::FastEntryWindow(EntryState& state, QWidget* parent) : QDialog(parent), m_session(state) {
    setObjectName(QStringLiteral("FastEntryWindow"));
    setWindowTitle(QStringLiteral("图书快速入库"));
    BuildUi();
}

FastEntryWindow::~FastEntryWindow() = default;

void FastEntryWindow::BuildUi() {
    setFixedSize(580, 267);
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("分组框1"));
    group->setGeometry(2, 2, 570, 230);

    auto* heading = new QLabel(QStringLiteral("图书信息"), group);
    heading->setObjectName(QStringLiteral("标签4"));
    heading->setGeometry(21, 17, 56, 16);
    auto* rule = new QFrame(group);
    rule->setObjectName(QStringLiteral("外形框1"));
    rule->setFrameShape(QFrame::HLine);
    rule->setGeometry(80, 24, 470, 3);

    // Each field with its label to its left, at the form's positions.
    auto place = [group](QWidget* field, const QString& name, const QString& label, int x, int y, int width) {
        field->setObjectName(name);
        field->setGeometry(x, y, width, 20);
        auto* caption = new QLabel(label, group);
        caption->setGeometry(x - 64, y + 2, 62, 16);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setBuddy(field);
    };
    auto edit = [&](const QString& name, const QString& label, int x, int y, int width = 110) {
        auto* line = new QLineEdit(group);
        place(line, name, label, x, y, width);
        return line;
    };

    m_barcode = edit(QStringLiteral("条形码框"), QStringLiteral("图书条码："), 70, 40);
    m_bookCode = edit(QStringLiteral("图书编号框"), QStringLiteral("图书编号："), 250, 40);
    m_stockDate = new QDateEdit(vx::Now().date(), group);
    m_stockDate->setCalendarPopup(true);
    m_stockDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    place(m_stockDate, QStringLiteral("入库日期框"), QStringLiteral("入库时间："), 440, 40, 110);
    m_title = edit(QStringLiteral("书籍名称框"), QStringLiteral("图书名称："), 70, 72);
    m_pinyin = edit(QStringLiteral("书名拼音框"), QStringLiteral("图书拼音："), 250, 72);
    m_type = new QComboBox(group);
    m_type->setEditable(true);
    m_type->setInsertPolicy(QComboBox::NoInsert);
    place(m_type, QStringLiteral("书籍类型框"), QStringLiteral("图书分类："), 440, 72, 110);
    m_author = edit(QStringLiteral("作者框"), QStringLiteral("图书作者："), 70, 104);
    m_copies = edit(QStringLiteral("拥有数量框"), QStringLiteral("图书数量："), 250, 104);
    m_publisher = edit(QStringLiteral("出版社框"), QStringLiteral("出版单位："), 440, 104);
    m_listPrice = edit(QStringLiteral("定价框"), QStringLiteral("图书定价："), 70, 136);
    m_costPrice = edit(QStringLiteral("进货价框"), QStringLiteral("图书进价："), 250, 136);
    m_remark = edit(QStringLiteral("备注框"), QStringLiteral("图书备注："), 440, 136);
    m_lookup = edit(QStringLiteral("条码定位"), QStringLiteral("条码定位："), 70, 168);
    m_prefix = edit(QStringLiteral("编号前缀"), QStringLiteral("编号前缀："), 250, 168, 40);
    m_suffix = edit(QStringLiteral("编号后缀"), QStringLiteral("编号后缀："), 360, 168, 40);
    m_suffixLength = edit(QStringLiteral("后缀长度"), QStringLiteral("后缀位数："), 464, 168, 40);
    m_start = new QCheckBox(QStringLiteral("开始"), group);
    m_start->setObjectName(QStringLiteral("选择框1"));
    m_start->setGeometry(512, 166, 48, 26);

    m_save = new QPushButton(QStringLiteral("录入"), group);
    m_save->setObjectName(QStringLiteral("录入保存"));
    m_save->setGeometry(400, 200, 80, 22);
    m_save->setAutoDefault(false);
    m_save->hide();
    m_cancel = new QPushButton(QStringLiteral("取消"), group);
    m_cancel->setObjectName(QStringLiteral("取消按钮"));
    m_cancel->setGeometry(480, 200, 80, 22);
    m_cancel->setAutoDefault(false);

    m_lookup->installEventFilter(this);
    connect(m_suffix, &QLineEdit::textChanged, this, [this](const QString& text) { m_session.SuffixChanged(text); });
    connect(m_start, &QCheckBox::clicked, this, &FastEntryWindow::OnStartClicked);
    connect(m_save, &QPushButton::clicked, this, &FastEntryWindow::Save);
    connect(m_cancel, &QPushButton::clicked, this, &FastEntryWindow::Cancel);
}

bool FastEntryWindow::Open(const QString& dbPath, const QString& dbPassword) {
    if (m_session.Open(dbPath, dbPassword) != EntrySession::OpenResult::Opened) {
        vx::MessageBox(this, QStringLiteral("打开数据库错误，请检查数据库是否可读！"), kDefaultTitle, QMessageBox::Ok,
                       QMessageBox::Critical);
        return false;
    }
    m_type->addItems(m_session.BookTypeNames());
    m_type->setCurrentIndex(-1);
    m_type->clearEditText();
    m_lookup->setFocus();
    return true;
}

bool FastEntryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lookup && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Position();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FastEntryWindow::OnStartClicked() {
    const Notice refusal =
        EntrySession::CheckNumberingFields(m_prefix->text(), m_suffix->text(), m_suffixLength->text());
    if (!refusal.isEmpty()) {
        WidgetPrompter(this).Tell(refusal);
        m_start->setChecked(false);
        return;
    }
    const bool on = m_start->isChecked();
    for (QLineEdit* field : {m_prefix, m_suffix, m_suffixLength}) {
        field->setEnabled(!on);
        if (!on)
            field->clear();
    }
}

void FastEntryWindow::Position() {
    WidgetPrompter prompter(this);
    if (m_lookup->text().isEmpty()) {
        prompter.Tell(EmptyLookupNotice());
        return;
    }
    m_lookup->setFocus();
    const QString barcode = m_lookup->text();
    const Numbering numbering{m_start->isChecked(), m_prefix->text(), m_suffixLength->text()};
    const LookupResult result = m_session.Lookup(barcode, numbering, prompter);
    using Outcome = LookupResult::Outcome;
    if (result.outcome != Outcome::NumberingOff) {
        m_suffix->setText(result.suffix);
        m_bookCode->setText(result.bookCode);
    }
    switch (result.outcome) {
    case Outcome::NumberingOff:
    case Outcome::Failed:
        break;
    case Outcome::NotFound:
        m_barcode->setText(barcode);
        ClearBookFields();
        m_save->show();
        m_lookup->setEnabled(false);
        m_title->setFocus();
        break;
    case Outcome::Renumbered:
    case Outcome::NotRenumbered:
    case Outcome::SeriesDeclined:
    case Outcome::SeriesAdded:
        ShowRecord(result.record);
        break;
    }
    m_lookup->clear();
}

void FastEntryWindow::ClearBookFields() {
    for (QLineEdit* field : {m_title, m_pinyin, m_author, m_publisher, m_copies, m_listPrice, m_costPrice, m_remark})
        field->clear();
    m_type->setCurrentIndex(-1);
    m_type->clearEditText();
}

void FastEntryWindow::ShowRecord(const catalogue::BookFields& record) {
    m_title->setText(record.title);
    m_pinyin->setText(record.pinyin);
    m_type->setEditText(record.type);
    m_author->setText(record.author);
    m_publisher->setText(record.publisher);
    if (record.stockDate.isValid())
        m_stockDate->setDate(record.stockDate);
    m_listPrice->setText(record.listPrice);
    m_costPrice->setText(record.costPrice);
    m_remark->setText(record.remark);
    m_copies->setText(record.copies);
}

catalogue::BookFields FastEntryWindow::Form() const {
    catalogue::BookFields book;
    book.barcode = m_barcode->text();
    book.bookCode = m_bookCode->text();
    book.title = m_title->text();
    book.pinyin = m_pinyin->text();
    book.type = m_type->currentText();
    book.author = m_author->text();
    book.publisher = m_publisher->text();
    book.stockDate = m_stockDate->date();
    book.listPrice = m_listPrice->text();
    book.costPrice = m_costPrice->text();
    book.remark = m_remark->text();
    book.copies = m_copies->text();
    return book;
}

void FastEntryWindow::Save() {
    WidgetPrompter prompter(this);
    catalogue::BookFields book = Form();
    switch (m_session.Save(book, prompter)) {
    case catalogue::AddResult::Refused:
    case catalogue::AddResult::Failed:
        return;
    case catalogue::AddResult::Declined:
        m_barcode->clear();
        m_bookCode->clear();
        ClearBookFields();
        m_barcode->setFocus();
        return;
    case catalogue::AddResult::Added:
        break;
    }
    m_barcode->clear();
    m_bookCode->clear();
    ClearBookFields();
    m_save->hide();
    m_lookup->setEnabled(true);
    m_lookup->setFocus();
    prompter.Tell(catalogue::AddedNotice());
}

void FastEntryWindow::Cancel() {
    m_barcode->clear();
    m_bookCode->clear();
    ClearBookFields();
    for (QLineEdit* field : {m_prefix, m_suffix, m_suffixLength}) {
        field->clear();
        field->setEnabled(true);
    }
    m_start->setChecked(false);
    m_barcode->setFocus();
}

} // namespace vx::fastentry

/*
 * Builds the fast-entry dialog around the shared book form and drives an EntrySession from it.
 * Enter in 条码定位 runs Position, which passes the barcode and the numbering fields to Lookup and
 * shows the returned suffix, number and record. A barcode not yet in the catalogue switches to
 * entry mode, where 录入 saves through the session. 开始 locks the numbering fields while it is
 * checked, and 取消 clears the form and frees those fields. Open has to succeed before the window is
 * shown with exec.
 */
#include "fastentry/fastentrywindow.h"

#include "catalogue/ui/bookform.h"
#include "common/ui/dialogs.h"
#include "common/ui/noticebox.h"

#include <QCheckBox>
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
    // Every widget is placed at absolute coordinates inside this fixed size and no layout is used,
    // so moving one means checking its neighbours by hand.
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

    m_form = std::make_unique<catalogue::BookForm>(group, catalogue::BookForm::Look::FastEntry);
    // The numbering boxes below the book's fields, placed alike.
    auto edit = [group](const QString& name, const QString& label, int x, int y, int width) {
        auto* line = new QLineEdit(group);
        catalogue::BookForm::Place(line, name, label, x, y, width);
        return line;
    };
    m_lookup = edit(QStringLiteral("条码定位"), QStringLiteral("条码定位："), 70, 168, 110);
    m_prefix = edit(QStringLiteral("编号前缀"), QStringLiteral("编号前缀："), 250, 168, 40);
    m_suffix = edit(QStringLiteral("编号后缀"), QStringLiteral("编号后缀："), 360, 168, 40);
    m_suffixLength = edit(QStringLiteral("后缀长度"), QStringLiteral("后缀位数："), 464, 168, 40);
    m_start = new QCheckBox(QStringLiteral("开始"), group);
    m_start->setObjectName(QStringLiteral("选择框1"));
    m_start->setGeometry(512, 166, 48, 26);

    m_save = new QPushButton(QStringLiteral("录入"), group);
    m_save->setObjectName(QStringLiteral("录入保存"));
    m_save->setGeometry(400, 200, 80, 22);
    // Neither button becomes the default when it has focus, so Enter in a field does not click 录入
    // or 取消.
    m_save->setAutoDefault(false);
    // 录入 is shown only in entry mode, after a lookup finds no record.
    m_save->hide();
    m_cancel = new QPushButton(QStringLiteral("取消"), group);
    m_cancel->setObjectName(QStringLiteral("取消按钮"));
    m_cancel->setGeometry(480, 200, 80, 22);
    m_cancel->setAutoDefault(false);

    m_lookup->installEventFilter(this);
    // This also runs for setText in Position and for clear in OnStartClicked and Cancel, so each
    // of those sets the counter too.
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
    m_form->SetTypeNames(m_session.BookTypeNames());
    m_form->SetStockDate(m_session.connection().Now().date());
    m_lookup->setFocus();
    return true;
}

bool FastEntryWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_lookup && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Enter is taken here to run the lookup and never reaches the dialog's own key handling.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            Position();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void FastEntryWindow::OnStartClicked() {
    // The check runs on every click, unchecking included, and a refusal leaves the box unchecked.
    const Notice refusal =
        EntrySession::CheckNumberingFields(m_prefix->text(), m_suffix->text(), m_suffixLength->text());
    if (!refusal.isEmpty()) {
        WidgetPrompter(this).Tell(refusal);
        m_start->setChecked(false);
        return;
    }
    // Checking locks the three fields with their values in place. Unchecking frees and empties
    // them, and emptying 编号后缀 sets the counter to 0.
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
    // Focus returns to 条码定位 before any message is shown, ready for the next scan.
    m_lookup->setFocus();
    const QString barcode = m_lookup->text();
    const Numbering numbering{m_start->isChecked(), m_prefix->text(), m_suffixLength->text()};
    const LookupResult result = m_session.Lookup(barcode, numbering, prompter);
    using Outcome = LookupResult::Outcome;
    // Every outcome except NumberingOff carries a number, Failed included, so the shown suffix
    // follows the advanced counter.
    if (result.outcome != Outcome::NumberingOff) {
        m_suffix->setText(result.suffix);
        m_form->bookCode()->setText(result.bookCode);
    }
    switch (result.outcome) {
    case Outcome::NumberingOff:
    case Outcome::Failed:
        break;
    // Entry mode fills in the barcode, empties the details and locks 条码定位; only a successful save
    // unlocks it again.
    case Outcome::NotFound:
        m_form->barcode()->setText(barcode);
        m_form->ClearDetails();
        m_save->show();
        m_lookup->setEnabled(false);
        m_form->title()->setFocus();
        break;
    case Outcome::Renumbered:
    case Outcome::NotRenumbered:
    case Outcome::SeriesDeclined:
    case Outcome::SeriesAdded:
        m_form->ShowDetails(result.record);
        break;
    }
    // Emptied after every lookup so the next scan starts from a blank field.
    m_lookup->clear();
}

void FastEntryWindow::Save() {
    WidgetPrompter prompter(this);
    catalogue::BookFields book = m_form->Fields();
    // Refused and Failed keep the form for another try. Declined empties the form but stays in
    // entry mode. Only Added leaves entry mode.
    switch (m_session.Save(book, prompter)) {
    case catalogue::AddResult::Refused:
    case catalogue::AddResult::Failed:
        return;
    case catalogue::AddResult::Declined:
        m_form->Clear();
        m_form->barcode()->setFocus();
        return;
    case catalogue::AddResult::Added:
        break;
    }
    m_form->Clear();
    m_save->hide();
    m_lookup->setEnabled(true);
    m_lookup->setFocus();
    prompter.Tell(catalogue::AddedNotice());
}

void FastEntryWindow::Cancel() {
    // Clearing 编号后缀 here also sets the counter to 0 through its textChanged handler.
    m_form->Clear();
    for (QLineEdit* field : {m_prefix, m_suffix, m_suffixLength}) {
        field->clear();
        field->setEnabled(true);
    }
    m_start->setChecked(false);
    m_form->barcode()->setFocus();
}

} // namespace vx::fastentry

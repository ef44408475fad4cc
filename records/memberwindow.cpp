#include "records/memberwindow.h"

#include "common/conversions.h"
#include "common/money.h"
#include "common/ui/dialogs.h"
#include "common/ui/enterclicks.h"
#include "common/ui/formhelpers.h"
#include "common/ui/ownedwindow.h"
#include "common/ui/scanguard.h"
#include "receipt/ui/receiptprinter.h"
#include "records/statementwindow.h"
#include "store/db.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

namespace vx::records {

namespace {

// Member-list columns.
enum Column { kId, kCode, kName, kPinyin, kRegistered, kType, kSex, kPhone, kAddress, kBalance, kState, kColumns };

// `typedLimit`: the characters the operator may type; a longer text read
// from the database is shown whole, so a modify never cuts it.
QLineEdit* MakeEdit(QWidget* parent, const char* name, int typedLimit) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromUtf8(name));
    if (typedLimit > 0)
        LimitTyping(edit, typedLimit);
    return edit;
}

QComboBox* MakeCombo(QWidget* parent, const char* name) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QString::fromUtf8(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

} // namespace

MemberWindow::MemberWindow(DbConnection& connection, const QStringList& typeNames, const QStringList& row, int rowIndex,
                           const ListRows& list, QWidget* parent)
    : QWidget(parent, Qt::Window), m_connection(connection), m_session(connection, *this), m_list(list),
      m_rowIndex(rowIndex) {
    // The list row this record was read from, followed as the list changes.
    m_list.anchor(rowIndex);
    setObjectName(QStringLiteral("MemberWindow"));
    setWindowTitle(QStringLiteral("会员登记窗口"));
    setAttribute(Qt::WA_DeleteOnClose);
    vx::KeepOverOwner(this);
    BuildUi();
    m_type->addItems(typeNames);
    m_type->setEditText(QString());
    Fill(row);
    m_saved = Snapshot();
}

MemberWindow::~MemberWindow() = default;

void MemberWindow::BuildUi() {
    auto* group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("分组框1"));

    // Digits of any length: a card scanned in full is never cut into a
    // shorter (another member's) number; a short number is zero-filled.
    m_code = MakeEdit(group, "会员编号1", 0);
    AcceptDigits(m_code);
    m_code->installEventFilter(this);
    m_name = MakeEdit(group, "会员姓名1", 10);
    m_sex = MakeCombo(group, "性别1");
    m_sex->addItems({QStringLiteral("男"), QStringLiteral("女")});
    m_sex->setCurrentIndex(0);
    m_pinyin = MakeEdit(group, "姓名拼音1", 10);
    UpperCaseTyping(m_pinyin);
    m_registered = new QDateEdit(group);
    m_registered->setObjectName(QStringLiteral("登记日期1"));
    m_registered->setCalendarPopup(true);
    m_registered->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_phone = MakeEdit(group, "联系电话1", 20);
    m_address = MakeEdit(group, "联系地址1", 50);
    m_balance = new QLabel(QStringLiteral("0"), group);
    m_balance->setObjectName(QStringLiteral("帐户金额1"));
    m_type = MakeCombo(group, "会员类型1");
    m_state = new QLabel(group);
    m_state->setObjectName(QStringLiteral("会员情况1"));
    m_amount = MakeEdit(group, "金额1", kMaxAmountDigits);
    AcceptDigits(m_amount);
    m_confirm = MakeEdit(group, "确认金额", kMaxAmountDigits);
    AcceptDigits(m_confirm);

    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 0, 0, 0);
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(m_sex);
    auto* nameBox = new QWidget(group);
    nameBox->setLayout(nameRow);
    auto* balanceRow = new QHBoxLayout;
    balanceRow->setContentsMargins(0, 0, 0, 0);
    balanceRow->addWidget(m_balance);
    balanceRow->addWidget(new QLabel(QStringLiteral("元"), group));
    // A balance below zero is a debt the member's next loan collects.
    m_debt = new QLabel(group);
    m_debt->setObjectName(QStringLiteral("欠款"));
    m_debt->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
    m_debt->hide();
    balanceRow->addWidget(m_debt);
    balanceRow->addStretch(1);
    auto* balanceBox = new QWidget(group);
    balanceBox->setLayout(balanceRow);

    auto* grid = new QGridLayout(group);
    AddField(grid, 0, 0, QStringLiteral("会员编号："), m_code);
    AddField(grid, 0, 1, QStringLiteral("姓    名："), nameBox);
    AddField(grid, 1, 0, QStringLiteral("姓名拼音："), m_pinyin);
    AddField(grid, 1, 1, QStringLiteral("登记日期："), m_registered);
    AddField(grid, 2, 0, QStringLiteral("联系号码："), m_phone);
    AddField(grid, 2, 1, QStringLiteral("会员类型："), m_type);
    AddField(grid, 3, 0, QStringLiteral("联系地址："), m_address, 2);
    AddField(grid, 4, 0, QStringLiteral("账户金额："), balanceBox);
    AddField(grid, 4, 1, QStringLiteral("帐号状态："), m_state);
    AddField(grid, 5, 0, QStringLiteral("输入金额："), m_amount);
    AddField(grid, 5, 1, QStringLiteral("再次确认："), m_confirm);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    grid->setRowStretch(6, 1); // spare height below the fields

    struct ButtonDef {
        const char* name;
        const char* text;
        void (MemberWindow::*slot)();
    };
    const ButtonDef defs[] = {
        {"添加按钮", "添加", &MemberWindow::Add},          {"修改保存", "修改", &MemberWindow::Modify},
        {"充值按钮", "充值", &MemberWindow::Recharge},     {"退款按钮", "退款", &MemberWindow::Refund},
        {"挂失按钮", "挂失", &MemberWindow::ReportLost},   {"删除按钮", "删除", &MemberWindow::Delete},
        {"销户按钮", "销户", &MemberWindow::CloseAccount}, {"解除挂失按钮", "解除挂失", &MemberWindow::CancelLost},
        {"补卡按钮", "补卡", &MemberWindow::ReplaceCard},  {"帐户明细按钮", "帐户明细", &MemberWindow::ShowStatement},
    };
    auto* buttons = new QVBoxLayout;
    // No default buttons (an Enter meant for a field never books money);
    // Enter on a focused button clicks it.
    auto* enter = new EnterClicks(this);
    QList<QWidget*> tabChain{m_code,  m_name, m_sex,     m_pinyin, m_registered,
                             m_phone, m_type, m_address, m_amount, m_confirm};
    for (const ButtonDef& def : defs) {
        auto* button = new QPushButton(QString::fromUtf8(def.text), this);
        button->setObjectName(QString::fromUtf8(def.name));
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, def.slot);
        enter->Watch(button);
        buttons->addWidget(button);
        tabChain.append(button);
    }
    buttons->addStretch(1);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    // Row by row as the form shows the fields, then the buttons top to
    // bottom; Tab after the last button comes back to the number.
    SetTabOrder(tabChain);

    connect(m_name, &QLineEdit::textChanged, this,
            [this](const QString& name) { SetLongText(m_pinyin, PinyinInitials(name)); });
    connect(m_code, &QLineEdit::textEdited, this, [this] { m_lostTold.clear(); });
    // The amount typed twice, by the keyboard alone: Enter in the first box
    // goes on to the second (the amount is always typed there again, never
    // taken from the first box), Enter in the second recharges. A refund
    // is the 退款 button's, reached by Tab.
    connect(m_amount, &QLineEdit::returnPressed, this, [this] { m_confirm->setFocus(Qt::TabFocusReason); });
    connect(m_confirm, &QLineEdit::returnPressed, this, &MemberWindow::Recharge);
    // A card scanned into an amount box is no amount: what it typed is taken
    // out again, the amounts typed for the member shown are dropped, and the
    // card is looked up as the next member.
    for (QLineEdit* amount : {m_amount, m_confirm})
        ScanGuard::Instance().GuardAmountField(amount, [this](const QString& card) {
            ClearAmounts();
            SetLongText(m_code, card);
            m_code->setFocus(Qt::OtherFocusReason);
            LeaveCodeByKey();
        });

    resize(std::max(522, sizeHint().width()), std::max(251, sizeHint().height()));
    m_code->setFocus(Qt::OtherFocusReason);
}

void MemberWindow::SetTabOrder(const QList<QWidget*>& chain) {
    for (qsizetype i = 1; i < chain.size(); ++i)
        setTabOrder(chain.at(i - 1), chain.at(i));
    setTabOrder(chain.constLast(), chain.constFirst());
}

bool MemberWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_code)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool tab = key->key() == Qt::Key_Tab;
        if ((enter || tab) && modifiers == Qt::NoModifier) {
            LeaveCodeByKey();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        // Switching to another window or opening the field's menu is not
        // leaving the field.
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            LookupMember();
    }
    return QWidget::eventFilter(watched, event);
}

void MemberWindow::LeaveCodeByKey() {
    // A scanner ends the number with Enter. A member found is there to be
    // paid in: the focus goes to the amount, not into the name (where the
    // next keys would overwrite it). A lost card keeps the focus in the
    // number, selected for the next card; a number nobody holds goes on to
    // the name, for a new member.
    const MemberSession::Lookup result = LookupMember();
    // The lookup has run: leaving the field now does not run it again.
    const QScopedValueRollback<bool> looked(m_lookingUp, true);
    switch (result) {
    case MemberSession::Lookup::Found:
        m_amount->setFocus(Qt::TabFocusReason);
        break;
    case MemberSession::Lookup::Lost:
        m_code->setFocus(Qt::TabFocusReason);
        m_code->selectAll();
        break;
    case MemberSession::Lookup::Skipped:
    case MemberSession::Lookup::Failed:
    case MemberSession::Lookup::NotFound:
        m_name->setFocus(Qt::TabFocusReason);
        break;
    }
}

void MemberWindow::Fill(const QStringList& source) {
    m_registered->setDate(m_connection.Now().date());
    if (source.isEmpty())
        return; // the fields start empty, the sex as "男"
    QStringList row = source;
    while (row.size() < kColumns)
        row.append(QString());
    m_session.currentRecordId = row.at(kId);
    SetLongText(m_code, row.at(kCode));
    SetLongText(m_name, row.at(kName));
    SetLongText(m_pinyin, row.at(kPinyin));
    QDateTime registered;
    if (ParseDateTimeText(row.at(kRegistered), registered))
        m_registered->setDate(registered.date());
    m_type->setEditText(row.at(kType));
    m_sex->setEditText(row.at(kSex));
    SetLongText(m_phone, row.at(kPhone));
    SetLongText(m_address, row.at(kAddress));
    // The balance as money is shown everywhere: two decimals.
    ShowBalance(row.at(kBalance));
    m_state->setText(row.at(kState));
}

QStringList MemberWindow::Snapshot() const {
    // The number first: a lookup takes it as looked up (LookupMember).
    return {m_code->text(),
            m_name->text(),
            m_sex->currentText(),
            m_pinyin->text(),
            m_registered->date().toString(Qt::ISODate),
            m_phone->text(),
            m_type->currentText(),
            m_address->text(),
            m_amount->text(),
            m_confirm->text()};
}

bool MemberWindow::hasUnsavedEdits() const {
    return Snapshot() != m_saved;
}

MemberFields MemberWindow::Fields() const {
    MemberFields member;
    member.code = m_code->text();
    member.name = m_name->text();
    member.pinyin = m_pinyin->text();
    member.registered = m_registered->date();
    member.type = m_type->currentText();
    member.sex = m_sex->currentText();
    member.phone = m_phone->text();
    member.address = m_address->text();
    return member;
}

void MemberWindow::ShowBalance(const QString& stored) {
    // The balance as money is shown everywhere: two decimals.
    const bool number = IsNumberText(stored);
    m_balance->setText(number ? MoneyText(ReadNumber(stored)) : stored);
    const QString debt = number ? DebtText(ReadNumber(stored)) : QString();
    m_debt->setText(debt);
    m_debt->setVisible(!debt.isEmpty());
}

void MemberWindow::ClearWindow() {
    for (QLineEdit* edit : {m_code, m_name, m_pinyin, m_phone, m_address, m_amount, m_confirm})
        edit->clear();
    m_type->setEditText(QString());
    m_sex->setEditText(QString());
    m_state->clear();
    ShowBalance(QString());
    m_saved = Snapshot();
}

void MemberWindow::ClearAmounts() {
    m_amount->clear();
    m_confirm->clear();
}

void MemberWindow::Apply(const Outcome& outcome) {
    QWidget* next = nullptr;
    switch (outcome.kind) {
    case Outcome::Kind::Nothing:
        return;
    case Outcome::Kind::Refused:
        break;
    case Outcome::Kind::ClearAmounts:
        ClearAmounts();
        next = m_amount; // the amount is typed again
        break;
    case Outcome::Kind::ClearWindow:
    case Outcome::Kind::Done:
        ClearWindow();
        next = m_code; // ready for the next card
        break;
    }
    Tell(outcome.notice);
    // After the box: it gives the focus back to where it was.
    if (next)
        next->setFocus(Qt::OtherFocusReason);
}

MemberSession::Lookup MemberWindow::LookupMember() {
    if (m_lookingUp)
        return MemberSession::Lookup::Skipped;
    const QScopedValueRollback<bool> running(m_lookingUp, true);
    QString code;
    MemberRecord member;
    const MemberSession::Lookup result = m_session.LookupMember(m_code->text(), code, member);
    SetLongText(m_code, code);
    switch (result) {
    case MemberSession::Lookup::Skipped:
    case MemberSession::Lookup::Failed:
        return result;
    case MemberSession::Lookup::NotFound:
    case MemberSession::Lookup::Lost:
    case MemberSession::Lookup::Found:
        break;
    }
    // The number looked up is no typed change of its own.
    if (!m_saved.isEmpty())
        m_saved[0] = code;
    if (result == MemberSession::Lookup::Lost && code != m_lostTold) {
        m_lostTold = code;
        Tell(MemberSession::LostCard(code));
    }
    // A lost card's member is shown too: for 解除挂失, 补卡 or 销户 (the
    // session still refuses money on it).
    if (result == MemberSession::Lookup::Found || result == MemberSession::Lookup::Lost) {
        SetLongText(m_name, member.fields.name);
        m_sex->setEditText(member.fields.sex);
        SetLongText(m_phone, member.fields.phone);
        SetLongText(m_address, member.fields.address);
        m_type->setEditText(member.fields.type);
        SetLongText(m_pinyin, member.fields.pinyin);
        if (member.fields.registered.isValid())
            m_registered->setDate(member.fields.registered);
        ShowBalance(MoneyText(member.balance));
        m_state->setText(member.state);
        m_saved = Snapshot();
    }
    return result;
}

void MemberWindow::Add() {
    Apply(m_session.Add(Fields()));
}

void MemberWindow::Modify() {
    const MemberFields member = Fields();
    const Outcome outcome = m_session.Modify(member);
    if (outcome.done()) {
        m_list.setCells(outcome.recordId, kCode,
                        {member.code, member.name, member.pinyin, DateText(member.registered), member.type, member.sex,
                         member.phone, member.address},
                        m_rowIndex);
    }
    Apply(outcome);
}

void MemberWindow::Delete() {
    const int rowIndex = m_list.chosenRowIndex();
    const Outcome outcome = m_session.Delete(m_list.chosenRow());
    if (outcome.done())
        m_list.removeRow(outcome.recordId, rowIndex);
    Apply(outcome);
}

void MemberWindow::ReportLost() {
    Apply(m_session.ReportLost(m_name->text()));
}

void MemberWindow::CloseAccount() {
    const Outcome outcome = m_session.CloseAccount();
    if (outcome.done())
        m_list.removeRow(outcome.recordId, m_rowIndex);
    Apply(outcome);
    IssueReceipt();
}

void MemberWindow::CancelLost() {
    const Outcome outcome = m_session.CancelLost();
    if (outcome.done())
        m_list.setCells(outcome.recordId, kState, {QStringLiteral("正常")}, m_rowIndex);
    Apply(outcome);
}

void MemberWindow::ReplaceCard() {
    const Outcome outcome = m_session.ReplaceCard([this](const QString& prompt, const QString& title, QString& number) {
        return InputBox(this, prompt, title, number);
    });
    if (outcome.done()) {
        m_list.setCells(outcome.recordId, kCode, {m_session.replacedCode()}, m_rowIndex);
        m_list.setCells(outcome.recordId, kState, {QStringLiteral("正常")}, m_rowIndex);
    }
    Apply(outcome);
}

void MemberWindow::Recharge() {
    Apply(m_session.Recharge(m_code->text(), m_amount->text(), m_confirm->text()));
    IssueReceipt();
}

void MemberWindow::IssueReceipt() {
    // After the operator was told the money moved: the receipt, as the
    // setting says.
    if (m_session.lastReceipt())
        receipt::IssueReceipt(this, *m_session.lastReceipt());
}

void MemberWindow::ShowStatement() {
    bool ok = false;
    const qint64 key = m_session.currentRecordId.toLongLong(&ok);
    if (!ok) {
        Tell(Message(QStringLiteral("请先输入会员编号或在会员列表中选择会员，再查看帐户明细！"),
                     QStringLiteral("提示：")));
        return;
    }
    // A statement the engine rejects has shown its text; no window opens.
    if (StatementWindow* window = StatementWindow::Open(m_connection, key, this))
        window->show();
}

void MemberWindow::Refund() {
    Apply(m_session.Refund(m_code->text(), m_amount->text(), m_confirm->text(), m_balance->text()));
    IssueReceipt();
}

} // namespace vx::records

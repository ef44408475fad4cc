/*
 * Builds the modal dialog that asks for the first administrator's name and a password typed twice.
 * It hands all three texts to LogInSession::AddFirstAdministrator when 确定 is clicked or Enter is
 * pressed in the confirmation box. The session decides the outcome and Add only reacts to it, each
 * time showing the session's text in the hint label. It accepts the dialog once staff exist,
 * clears both password boxes on a mismatch, and sends focus back to the name on a refusal.
 */
#include "staff/ui/firstadministratorwindow.h"

#include "common/ui/enterclicks.h"
#include "common/ui/formhelpers.h"
#include "staff/loginsession.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vx::staff {

FirstAdministratorWindow::FirstAdministratorWindow(LogInSession& session, QWidget* parent)
    : QDialog(parent), m_session(session) {
    setObjectName(QStringLiteral("首位管理员"));
    setWindowTitle(QStringLiteral("首位管理员"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* about = new QLabel(QStringLiteral("数据库中还没有任何职员。请设置第一位管理员的姓名和密码，"
                                            "之后由这位管理员添加其他职员。"),
                             this);
    about->setObjectName(QStringLiteral("说明"));
    about->setWordWrap(true);
    layout->addWidget(about);

    auto* grid = new QGridLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("职员"));
    // kMaxNameLength is the same cap LogInWindow puts on its name box, so a name set here can be
    // typed there in full.
    m_name->setMaxLength(kMaxNameLength);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("密码"));
    m_password->setEchoMode(QLineEdit::Password);
    m_again = new QLineEdit(this);
    m_again->setObjectName(QStringLiteral("确认密码"));
    m_again->setEchoMode(QLineEdit::Password);
    AddField(grid, 0, 0, QStringLiteral("姓名："), m_name);
    AddField(grid, 1, 0, QStringLiteral("密码："), m_password);
    AddField(grid, 2, 0, QStringLiteral("确认密码："), m_again);
    layout->addLayout(grid);

    // The hint starts empty and afterwards holds the text of the latest outcome.
    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("提示"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: #B00020;"));
    layout->addWidget(m_hint);

    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("确定"), this);
    add->setObjectName(QStringLiteral("确定"));
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("退出"));
    // Neither button is default or auto-default, so Enter in a text box reaches only that box's
    // returnPressed connection below; both buttons are handed to EnterClicks::Watch.
    auto* enter = new EnterClicks(this);
    for (QPushButton* button : {add, quit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        enter->Watch(button);
    }
    buttons->addStretch();
    buttons->addWidget(add);
    buttons->addWidget(quit);
    layout->addLayout(buttons);

    // Enter moves down the form and adds from the last box.
    connect(m_name, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    // Each focus lambda has the target box as its context object, so the connection ends with that
    // box.
    connect(m_password, &QLineEdit::returnPressed, m_again, [this] { m_again->setFocus(); });
    // Enter in the confirmation box submits, just as clicking 确定 does.
    connect(m_again, &QLineEdit::returnPressed, this, &FirstAdministratorWindow::Add);
    connect(add, &QPushButton::clicked, this, &FirstAdministratorWindow::Add);
    // 退出 rejects the dialog, which AskForLogIn reads as leaving the log-in.
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    setMinimumWidth(360);
    m_name->setFocus();
}

void FirstAdministratorWindow::Add() {
    // The window keeps no state between tries: each try reads all three boxes anew and the session
    // checks and stores them.
    const FirstAdministrator result =
        m_session.AddFirstAdministrator(m_name->text(), m_password->text(), m_again->text());
    switch (result.outcome) {
    case FirstAdministrator::Outcome::Done:
    // HasStaff falls through to Done because staff may have been made elsewhere first; the dialog
    // closes either way and AskForLogIn uses Current() to tell the two apart.
    case FirstAdministrator::Outcome::HasStaff:
        // With staff there now, the log-in takes over (when nobody was
        // logged in by this window).
        m_hint->setText(result.text);
        accept();
        return;
    // On a mismatch both password boxes are cleared so the pair is typed again from the first box,
    // while the name is kept.
    case FirstAdministrator::Outcome::Mismatch:
        m_hint->setText(result.text);
        m_password->clear();
        m_again->clear();
        m_password->setFocus();
        return;
    // A refusal keeps the passwords and returns focus to the name.
    case FirstAdministrator::Outcome::Refused:
        m_hint->setText(result.text);
        m_name->setFocus();
        return;
    }
}

} // namespace vx::staff

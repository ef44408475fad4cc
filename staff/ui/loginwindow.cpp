/*
 * Builds the modal 职员登录 dialog, headed by a lock notice in Lock mode, with the name box prefilled
 * from the session's last name. Enter in the password box or a click on 登录 runs TryLogIn, which
 * sends the name and password to LogInSession::LogIn. Accepted closes the dialog. Any other
 * outcome shows LogInText for it, clears the password and moves focus to the box that needs
 * retyping.
 */
#include "staff/ui/loginwindow.h"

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

LogInWindow::LogInWindow(LogInSession& session, Mode mode, QWidget* parent) : QDialog(parent), m_session(session) {
    setObjectName(QStringLiteral("登录"));
    setWindowTitle(QStringLiteral("职员登录"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    // Only Lock mode adds the notice that the open windows stay as they are.
    if (mode == Mode::Lock) {
        auto* locked = new QLabel(QStringLiteral("程序已锁定，打开的窗口都保持原样。请职员登录后继续。"), this);
        locked->setObjectName(QStringLiteral("锁定说明"));
        locked->setWordWrap(true);
        layout->addWidget(locked);
    }

    auto* grid = new QGridLayout;
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("职员"));
    m_name->setMaxLength(kMaxNameLength);
    m_password = new QLineEdit(this);
    m_password->setObjectName(QStringLiteral("密码"));
    m_password->setEchoMode(QLineEdit::Password);
    AddField(grid, 0, 0, QStringLiteral("职员："), m_name);
    AddField(grid, 1, 0, QStringLiteral("密码："), m_password);
    layout->addLayout(grid);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("提示"));
    m_hint->setWordWrap(true);
    m_hint->setStyleSheet(QStringLiteral("color: #B00020;"));
    layout->addWidget(m_hint);

    auto* buttons = new QHBoxLayout;
    m_logIn = new QPushButton(QStringLiteral("登录"), this);
    m_logIn->setObjectName(QStringLiteral("登录"));
    auto* quit = new QPushButton(QStringLiteral("退出"), this);
    quit->setObjectName(QStringLiteral("退出"));
    // No default button: an Enter in the name box must not count as a wrong
    // password. Enter moves on from the name and logs in from the password.
    auto* enter = new EnterClicks(this);
    for (QPushButton* button : {m_logIn, quit}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        enter->Watch(button);
    }
    buttons->addStretch();
    buttons->addWidget(m_logIn);
    buttons->addWidget(quit);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::returnPressed, m_password, [this] { m_password->setFocus(); });
    connect(m_password, &QLineEdit::returnPressed, this, &LogInWindow::TryLogIn);
    connect(m_logIn, &QPushButton::clicked, this, &LogInWindow::TryLogIn);
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);

    setMinimumWidth(320);
    // With a remembered name the cursor starts in the password box, so a password and one Enter
    // are enough; an empty name starts in the name box.
    m_name->setText(m_session.LastName());
    if (m_name->text().isEmpty())
        m_name->setFocus();
    else
        m_password->setFocus();
}

void LogInWindow::TryLogIn() {
    // The name is trimmed first, so a name of spaces alone counts as empty and never reaches the
    // session; the password is sent exactly as typed.
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_hint->setText(QStringLiteral("请输入职员姓名！"));
        m_name->setFocus();
        return;
    }
    const LogInResult result = m_session.LogIn(name, m_password->text());
    // The hint is cleared before accepting, so no earlier refusal text stays behind.
    if (result.outcome == LogInResult::Outcome::Accepted) {
        m_hint->clear();
        accept();
        return;
    }
    m_hint->setText(LogInText(result));
    // The password is cleared after every refused try, whatever the reason.
    m_password->clear();
    // An unknown name is selected whole so that typing replaces it; other refusals keep the name
    // and ask only for the password again.
    if (result.outcome == LogInResult::Outcome::UnknownName) {
        m_name->setFocus();
        m_name->selectAll();
    } else {
        m_password->setFocus();
    }
}

} // namespace vx::staff

#include "rentaldesk/checkoutconfirmwindow.h"

#include "common/conversions.h"
#include "rentaldesk/enterbutton.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace rentaldesk {

CheckoutConfirmWindow::CheckoutConfirmWindow(QWidget* desk, const ConfirmAmounts& amounts)
    : QDialog(desk), m_amounts(amounts) {
    setObjectName(QStringLiteral("CheckoutConfirmWindow"));
    setWindowTitle(QStringLiteral("最后确认"));
    setFixedSize(520, 268);
    setModal(true);

    QFont large = font();
    large.setPointSize(large.pointSize() + 6);
    auto label = [this, &large](const QString& name, const QString& caption, int x, int y, int width) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        l->setFont(large);
        l->setGeometry(x, y, width, 34);
        return l;
    };
    label(QStringLiteral("标签1"), QStringLiteral("还需充值："), 24, 18, 130);
    m_recharge = label(QStringLiteral("还需充值"), QString(), 160, 18, 200);
    label(QStringLiteral("标签2"), QStringLiteral("可用余额："), 24, 62, 130);
    m_available = label(QStringLiteral("可用余额"), QString(), 160, 62, 200);
    QLabel* collectedLabel = label(QStringLiteral("标签5"), QStringLiteral("实际收取："), 24, 106, 130);
    m_collected = new QLineEdit(this);
    m_collected->setObjectName(QStringLiteral("实际收取"));
    m_collected->setFont(large);
    m_collected->setGeometry(160, 106, 180, 34);
    // A decimal number: digits with at most one point.
    m_collected->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*\\.?[0-9]*")), m_collected));

    auto* hint = new QLabel(QStringLiteral("若帐户余额不足,请收取<还需充值>的费用后再选择以下操作"), this);
    hint->setObjectName(QStringLiteral("标签4"));
    hint->setGeometry(24, 156, 472, 24);

    auto* accept = new QPushButton(QStringLiteral("完成"), this);
    accept->setObjectName(QStringLiteral("最后完成"));
    accept->setFont(large);
    accept->setGeometry(280, 196, 130, 52);
    accept->setAutoDefault(false);
    auto* refuse = new QPushButton(QStringLiteral("放弃"), this);
    refuse->setObjectName(QStringLiteral("最后放弃"));
    refuse->setGeometry(420, 208, 80, 32);
    refuse->setAutoDefault(false);
    connect(accept, &QPushButton::clicked, this, &CheckoutConfirmWindow::Accept);
    // Enter in the amount collected means "完成"; on a focused button it clicks it.
    connect(m_collected, &QLineEdit::returnPressed, this, &CheckoutConfirmWindow::Accept);
    auto* enter = new EnterClicks(this);
    enter->Watch(accept);
    enter->Watch(refuse);
    connect(refuse, &QPushButton::clicked, this, &CheckoutConfirmWindow::reject);

    m_recharge->setText(vx::NumberText(amounts.recharge));
    m_available->setText(vx::NumberText(amounts.available));
    if (vx::AmountEqual(vx::ReadNumber(m_recharge->text()), 0)) {
        m_collected->hide();
        collectedLabel->hide();
    } else {
        m_collected->setFocus();
    }
}

std::optional<double> CheckoutConfirmWindow::Run() {
    m_collectedAmount.reset();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_collectedAmount;
}

void CheckoutConfirmWindow::Accept() {
    switch (DecideAccept(m_amounts.recharge, m_collected->text())) {
    case AcceptStep::Wait:
        emit waiting(CollectedRefusal(m_amounts.recharge, m_collected->text()));
        return;
    case AcceptStep::Accept:
        m_collectedAmount = 0.0;
        break;
    case AcceptStep::Recharge:
        m_collectedAmount = vx::ReadNumber(m_collected->text());
        break;
    }
    accept();
}

} // namespace rentaldesk

/*
 * A fixed-size modal dialog for the last step of a borrow. The constructor places labels at fixed
 * positions, fills in the recharge and available amounts, and hides the amount field when nothing
 * must be recharged. Run executes the dialog and returns the amount Accept stored. Accept asks
 * DecideAccept whether to wait, accept with zero, or check the collected amount against the
 * collect limit before closing.
 */
#include "rentaldesk/checkoutconfirmwindow.h"

#include "common/conversions.h"
#include "common/money.h"
#include "common/settings.h"
#include "common/ui/dialogs.h"
#include "common/ui/enterclicks.h"
#include "common/ui/scanguard.h"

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
    // The amounts and the main button use a font six points larger than the dialog's own.
    large.setPointSize(large.pointSize() + 6);
    // Each label is placed at a fixed position, 34 pixels high, in the large font.
    auto label = [this, &large](const QString& name, const QString& caption, int x, int y, int width) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(name);
        l->setFont(large);
        l->setGeometry(x, y, width, 34);
        return l;
    };
    label(QStringLiteral("标签1"), QStringLiteral("还需充值："), 24, 18, 130);
    m_recharge = label(QStringLiteral("还需充值"), QString(), 160, 18, 200);
    // What the member owes already is part of the recharge: said beside it.
    if (amounts.debt > 0) {
        auto* debt = new QLabel(QStringLiteral("（含欠款%1元）").arg(vx::MoneyText(amounts.debt)), this);
        debt->setObjectName(QStringLiteral("欠款"));
        debt->setStyleSheet(QStringLiteral("color: #c00000;"));
        debt->setGeometry(340, 26, 170, 22);
    }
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
    // The clerk scans the next book while this window is open: a scan is no
    // amount of money.
    vx::ScanGuard::Instance().GuardAmountField(m_collected);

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
    auto* enter = new vx::EnterClicks(this);
    enter->Watch(accept);
    enter->Watch(refuse);
    connect(refuse, &QPushButton::clicked, this, &CheckoutConfirmWindow::reject);

    m_recharge->setText(vx::MoneyText(amounts.recharge));
    m_available->setText(vx::MoneyText(amounts.available));
    // The check reads back the recharge as displayed, so it tests the same amount the clerk sees.
    if (vx::AmountEqual(vx::ReadNumber(m_recharge->text()), 0)) {
        m_collected->hide();
        collectedLabel->hide();
    } else {
        m_collected->setFocus();
    }
}

std::optional<double> CheckoutConfirmWindow::Run() {
    // Cleared first, so an amount from an earlier run of the same dialog is never returned.
    m_collectedAmount.reset();
    // A scan while the window is open answers nothing: it waits and goes
    // on once the operator has finished here.
    vx::ScanGuard::Hold hold(vx::ScanGuard::Kind::Question);
    // Refusing or closing the dialog gives nullopt, whatever was typed.
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    return m_collectedAmount;
}

void CheckoutConfirmWindow::Accept() {
    switch (DecideAccept(m_amounts.recharge, m_collected->text())) {
    // Nothing or too little was collected. The reason goes out through `waiting` and the dialog
    // stays open.
    case AcceptStep::Wait:
        emit waiting(CollectedRefusal(m_amounts.recharge, m_collected->text()));
        return;
    case AcceptStep::Accept:
        // No recharge was needed, so the amount collected is 0.
        m_collectedAmount = 0.0;
        break;
    case AcceptStep::Recharge: {
        const double collected = vx::ReadNumber(m_collected->text());
        // The limit is checked against the amount rounded to two places, but the amount stored is
        // the one read from the field.
        const QString refusal = vx::CollectRefusal(vx::Round2(collected), vx::settings::CollectLimit());
        if (!refusal.isEmpty()) {
            emit waiting(refusal);
            vx::MessageBox(this, refusal, QStringLiteral("操作错误"), QMessageBox::Ok, QMessageBox::Warning);
            // After a refusal the amount is selected, so the clerk's next keys replace it.
            m_collected->selectAll();
            m_collected->setFocus();
            return;
        }
        m_collectedAmount = collected;
        break;
    }
    }
    // Ends exec with Accepted, so Run returns the stored amount.
    accept();
}

} // namespace rentaldesk

#pragma once
// The last confirmation of a borrow: shows what the member must pay in
// before the deposits can be taken and what stays available, and takes the
// amount collected. It returns its answer and writes nothing; the desk
// credits the recharge.

#include "rentaldesk/deskrules.h"
#include "rentaldesk/management_export.h"

#include <QDialog>

#include <optional>

class QLabel;
class QLineEdit;

namespace rentaldesk {

class VX_MANAGEMENT_EXPORT CheckoutConfirmWindow : public QDialog {
    Q_OBJECT
public:
    CheckoutConfirmWindow(QWidget* desk, const ConfirmAmounts& amounts);

    // Shows the window modally. The amount collected (0 when nothing had to
    // be recharged) when accepted, nothing when refused or closed.
    std::optional<double> Run();

signals:
    // "完成" found nothing or too little collected: why the window stays open.
    void waiting(const QString& reason);

private:
    void Accept();

    ConfirmAmounts m_amounts;
    std::optional<double> m_collectedAmount;
    QLabel* m_recharge = nullptr;
    QLabel* m_available = nullptr;
    QLineEdit* m_collected = nullptr;
};

} // namespace rentaldesk

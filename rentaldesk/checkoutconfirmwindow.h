#pragma once
// The last confirmation of a borrow: compares the member's balance with the
// deposits and, when the balance is short, takes and credits a recharge.

#include "rentaldesk/desk_export.h"
#include "rentaldesk/deskstate.h"

#include <QDialog>

class DbRecordset;
class QLabel;
class QLineEdit;

namespace rentaldesk {

class VX_DESK_EXPORT CheckoutConfirmWindow : public QDialog {
    Q_OBJECT
public:
    // `depositTotal` and `balance` are the texts the desk shows; a recharge
    // runs on the desk's recordset for `memberCode`.
    CheckoutConfirmWindow(QWidget* desk, DbRecordset& recordset, DeskState& state, const QString& memberCode,
                          const QString& depositTotal, const QString& balance);

private:
    void Accept();
    void Refuse();

    DbRecordset& m_recordset;
    DeskState& m_state;
    QString m_memberCode;
    QLabel* m_recharge = nullptr;
    QLabel* m_available = nullptr;
    QLineEdit* m_collected = nullptr;
};

} // namespace rentaldesk

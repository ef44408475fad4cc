#pragma once
// The rental desk: one member, borrow or return mode, the books scanned onto
// a pending list, and the checkout that posts them.

#include "store/db.h"
#include "rentaldesk/desk_export.h"
#include "rentaldesk/deskstate.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace rentaldesk {

class CodeEdit;

class VX_DESK_EXPORT RentalDeskWindow : public QDialog {
    Q_OBJECT
public:
    // Starts up from the connection texts in Desk(): connects, reads the
    // deposit factor and resets for the first member.
    explicit RentalDeskWindow(QWidget* parent = nullptr);
    ~RentalDeskWindow() override;

    void ResetTransaction();
    void ApplyEntryFocus();
    void RefreshBorrowTotals();
    void RefreshReturnTotals();

    void LookupMember();
    void LookupBarcode();
    // `barcode` is the code the book was found by (for a copy chosen from a
    // duplicate panel, that row's code), never the field's text at the time
    // of the choice: the scanner may have typed more into it meanwhile.
    void AddBorrowItem(const QString& barcode);
    void AddReturnItem(qint64 rentalId, const QString& barcode);

    void Checkout();
    void PostBorrow();
    void PostReturn();

    DbConnection& connection() { return m_connection; }
    DbRecordset& recordset() { return m_recordset; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildUi();
    bool StartUp();
    bool BorrowMode() const;
    bool ReturnMode() const;
    void ShowModePanels();
    void LookupBorrow(const QString& barcode);
    void LookupReturn(const QString& barcode);
    void ClearReturnPanel();
    void DeleteSelected();
    void Abandon();
    void OnBorrowDuplicateSelected();
    void OnReturnDuplicateSelected();

    DbConnection m_connection; // 数据库连接1
    DbRecordset m_recordset;   // 记录集1
    DeskState& m_state;
    bool m_connected = false;

    CodeEdit* m_memberCode = nullptr;
    QLineEdit* m_memberName = nullptr;
    QLineEdit* m_sex = nullptr;
    QLineEdit* m_namePinyin = nullptr;
    QLineEdit* m_registered = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_memberType = nullptr;
    QLineEdit* m_balance = nullptr;

    CodeEdit* m_barcode = nullptr;
    QGroupBox* m_borrowPanel = nullptr;
    QLineEdit* m_bookName = nullptr;
    QLineEdit* m_bookPinyin = nullptr;
    QLineEdit* m_bookCode = nullptr;
    QLineEdit* m_listPrice = nullptr;
    QLineEdit* m_dailyRent = nullptr;
    QLineEdit* m_stockDate = nullptr;
    QLineEdit* m_bookType = nullptr;
    QLineEdit* m_remark = nullptr;
    QLineEdit* m_deposit = nullptr;

    QGroupBox* m_returnPanel = nullptr;
    QLineEdit* m_returnBookName = nullptr;
    QLineEdit* m_returnBookCode = nullptr;
    QLineEdit* m_returnBorrowDate = nullptr;
    QLineEdit* m_returnDailyRent = nullptr;
    QLineEdit* m_returnMoment = nullptr;
    QLineEdit* m_returnTotalRent = nullptr;
    QLineEdit* m_returnDeposit = nullptr;

    QRadioButton* m_borrowMode = nullptr;
    QRadioButton* m_returnMode = nullptr;
    QLabel* m_rentTotal = nullptr;
    QLabel* m_depositTotal = nullptr;
    QTreeWidget* m_borrowList = nullptr;
    QTreeWidget* m_returnList = nullptr;

    QGroupBox* m_borrowDuplicates = nullptr;
    QTreeWidget* m_borrowDuplicateList = nullptr;
    QGroupBox* m_returnDuplicates = nullptr;
    QTreeWidget* m_returnDuplicateList = nullptr;
};

} // namespace rentaldesk

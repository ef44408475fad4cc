#pragma once
// The rental desk's window: a view over a DeskSession. It hands the session
// what the operator types and chooses, shows the member, the book panels,
// the pending list and its totals as the session holds them, and answers the
// session's messages and questions with boxes and the confirmation window.

#include "common/ui/scanguard.h"
#include "rentaldesk/desksession.h"
#include "rentaldesk/management_export.h"

#include <QDialog>
#include <QHash>

#include <optional>
#include <utility>

class QEventLoop;
class QGroupBox;
class QPushButton;
class QLabel;
class QLineEdit;
class QRadioButton;
class QTreeView;

namespace rentaldesk {

class CodeEdit;

class VX_MANAGEMENT_EXPORT RentalDeskWindow : public QDialog, private DeskOperator {
    Q_OBJECT
public:
    // Starts the session up on the library's desk state with the connection
    // texts of vx::Shared(): connects, reads the deposit factor and resets
    // for the first member.
    explicit RentalDeskWindow(QWidget* parent = nullptr);
    ~RentalDeskWindow() override;

    DeskSession& session() { return m_session; }

    void ResetTransaction();
    // Enables exactly one of the two entry fields and focuses it.
    void ApplyEntryFocus();

    // The entry fields' handlers: each runs its lookup with the field's text.
    void LookupMember();
    void LookupBarcode();

    void Checkout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // DeskOperator
    void Tell(const QString& text, const QString& title, Icon icon) override;
    bool Ask(const QString& text, const QString& title) override;
    std::optional<double> ConfirmBorrow(const ConfirmAmounts& amounts) override;

    void BuildUi();
    void ConnectSession();
    void ShowModePanels();
    void ShowMode();
    void ShowMember();
    void ShowBookPanel();
    void ShowReturnPanel();
    void ShowChoices();
    void ShowTotals();
    void ShowStatus(const QString& text);
    void AfterReset();
    // The barcode in the field was taken (added, refused or offered for a
    // choice): the field is emptied for the next scan.
    void TakeBarcode(Outcome outcome);
    bool TerminateEntry(QLineEdit* field);
    // Before a question raised by a code typed into the barcode field: waits
    // for the end of the scan, so that its terminating key cannot answer it.
    void WaitForEndOfScan();
    void DeleteSelected();
    void Abandon();

    DeskSession m_session;

    CodeEdit* m_memberCode = nullptr;
    QLineEdit* m_memberName = nullptr;
    QLineEdit* m_sex = nullptr;
    QLineEdit* m_namePinyin = nullptr;
    QLineEdit* m_registered = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_memberType = nullptr;
    QLineEdit* m_balance = nullptr;
    QLabel* m_debt = nullptr; // 欠款: shown while the balance is below zero

    CodeEdit* m_barcode = nullptr;
    // Set when a scanned code was taken: what the scanner types after it
    // until its terminating key (an add-on) belongs to that code.
    bool m_restOfScan = false;
    // While waiting for the end of a scan: the loop that waits, and whether
    // the scan's terminating key has been taken.
    QEventLoop* m_endOfScan = nullptr;
    // The choice lists and their "是的" and "放弃" buttons, for their keys.
    QHash<QObject*, std::pair<QPushButton*, QPushButton*>> m_choiceKeys;
    bool m_scanTerminated = false;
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

    QGroupBox* m_modeStrip = nullptr;
    QGroupBox* m_pendingGroup = nullptr;
    QList<QPushButton*> m_deskButtons;
    // The mode in large letters, and what the last scan or posting did.
    QLabel* m_modeBadge = nullptr;
    QLabel* m_status = nullptr;
    QRadioButton* m_borrowMode = nullptr;
    QRadioButton* m_returnMode = nullptr;
    QLabel* m_rentTotal = nullptr;
    QLabel* m_depositTotal = nullptr;
    // Returning: the rent due and what is paid back.
    QWidget* m_returnTotals = nullptr;
    QLabel* m_rentDueTotal = nullptr;
    QLabel* m_paidBackTotal = nullptr;
    // Held while the operator chooses among several copies.
    std::optional<vx::ScanGuard::Hold> m_choiceHold;
    QTreeView* m_borrowList = nullptr;
    QTreeView* m_returnList = nullptr;

    QGroupBox* m_borrowChoicesPanel = nullptr;
    QTreeView* m_borrowChoicesList = nullptr;
    QGroupBox* m_returnChoicesPanel = nullptr;
    QTreeView* m_returnChoicesList = nullptr;
};

} // namespace rentaldesk

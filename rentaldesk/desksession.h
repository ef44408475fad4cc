#pragma once
// The rental desk without its window: the member looked up, the books found
// for lending or the open rentals found for returning, the choice among
// several matches, the pending list with its totals, and the checkout that
// posts it.
//
// Every value of a pending item comes from the row that was looked up or
// chosen, never from what a window shows. A window is a view: it hands the
// session what the operator typed or chose, shows what the session holds
// (the signals say when that changed) and answers the session's messages
// and questions through DeskOperator. Everything runs on the thread that
// owns the session.

#include "receipt/receipt.h"
#include "rentaldesk/desk_export.h"
#include "rentaldesk/deskposting.h"
#include "rentaldesk/deskrules.h"
#include "rentaldesk/deskstate.h"
#include "store/db.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace rentaldesk {

enum class DeskMode { Borrow, Return };

// The person at the counter, as the desk sees them: told things, asked
// things, and asked to confirm a borrow. The window answers with message
// boxes and the confirmation window.
class VX_DESK_EXPORT DeskOperator {
public:
    enum class Icon { None, Information, Question, Warning, Critical };

    virtual ~DeskOperator();
    virtual void Tell(const QString& text, const QString& title, Icon icon) = 0;
    // A question with the answers Yes and No, No being the default; true on Yes.
    virtual bool Ask(const QString& text, const QString& title) = 0;
    // The last confirmation of a borrow, shown what must be recharged and
    // what stays available: the amount collected (0 when nothing had to be
    // recharged), or nothing when the operator refused.
    virtual std::optional<double> ConfirmBorrow(const ConfirmAmounts& amounts) = 0;
};

// The member found by the member lookup.
struct MemberRow {
    qint64 id = 0; // 自动编号: postings change this row only
    QString code;  // 会员编号 as stored
    QString state; // 会员状态 as stored
    QString name;
    QString pinyin;
    QString sex;
    QDateTime registered; // invalid when the row holds none
    QString type;
    QString phone;
    QString address;
    double balance = 0; // 帐户金额, rounded to 2 decimals as the desk shows it
    double stored = 0;  // 帐户金额 as stored: what a loan's posting is checked against
    double rate = 0;    // 会员类型租金率 of the member's type
};

// A row of 图书表 found by its barcode.
struct BookRow {
    qint64 id = 0; // 自动编号: the loan counts this row's copy out
    QString barcode;
    QString code;
    QString name;
    QString pinyin;
    QString type;
    QString remark;
    QString stocked; // 入库日期 in the date-time text form
    double price = 0;
    bool priceIsNumber = false; // 定价 holds a number (else `price` is 0)
    double deposit = 0;         // price x deposit factor, not rounded
    std::optional<int> owned;   // 拥有数量, when the row holds one
    qint64 out = 0;             // 是否借出: copies out

    bool isEmpty() const { return barcode.isEmpty(); }
};

// An open rental of the member found by its barcode.
struct RentalRow {
    qint64 id = 0;     // 自动编号
    qint64 bookId = 0; // 图书自动编号: the book row lent from; 0 when the rental holds none
    QString barcode;
    QString bookCode;
    QString bookName;
    QDateTime borrowed; // invalid when the row holds none
    double deposit = 0;
    double dailyRent = 0;
    double rent = 0;    // rent due at `returned`
    QDateTime returned; // the moment the rent was reckoned for

    bool isEmpty() const { return barcode.isEmpty(); }
};

// What a lookup or an addition came to.
enum class Outcome {
    Skipped,  // nothing to do: the code is incomplete, or the desk cannot look up now
    NotFound, // nothing matched; nothing is said
    Loaded,   // the member is loaded
    Added,    // an item joined the pending list
    Choose,   // several rows matched: the operator chooses one of the choices
    Refused,  // found but not taken; the operator was told why (or answered No)
    Failed,   // a query failed; the operator was told
};

class VX_DESK_EXPORT DeskSession : public QObject {
    Q_OBJECT
public:
    // `state` is the desk state the session works on (normally the
    // library's one state, Desk()).
    explicit DeskSession(DeskState& state = Desk(), QObject* parent = nullptr);
    ~DeskSession() override;
    DeskSession(const DeskSession&) = delete;
    DeskSession& operator=(const DeskSession&) = delete;

    // Without an operator nothing is shown, every question is answered No
    // and every borrow confirmation refused.
    void SetOperator(DeskOperator* deskOperator) { m_operator = deskOperator; }

    // Connects with the database path and password of vx::Shared(), reads
    // the deposit factor from the settings file and resets for the first
    // member. On failure the operator is told and nothing can be looked up.
    bool StartUp();
    bool IsConnected() const { return m_connected; }
    DbConnection& Connection() { return m_connection; }

    DeskMode Mode() const { return m_mode; }
    // A member number was looked up: the mode stays until the next reset.
    bool ModeFixed() const { return m_modeFixed; }
    // False (and nothing changes) while the mode is fixed.
    bool SetMode(DeskMode mode);

    // Empties the desk for a new transaction (the deposit factor, the member
    // rate and the last type rent stay).
    void ResetTransaction();

    // Runs when the member number is complete. For borrowing, a member whose
    // type has no rate is refused, so no rent is ever reckoned at another
    // member's rate; a return needs no rate (each rental holds its rent).
    Outcome LookupMember(const QString& code);
    bool MemberLoaded() const { return m_state.memberLoaded; }
    const MemberRow& Member() const { return m_member; }

    // Runs when the barcode is complete, in the current mode. A lookup
    // closes the choice left open by the lookup before it.
    Outcome LookupBarcode(const QString& barcode);
    // Prices the book with its type's rent and puts it on the borrow list.
    // A book whose list price is no lendable price, a type without a rent,
    // or a book all of whose copies are out that the operator does not want
    // to lend anyway, is refused.
    Outcome AddBorrowItem(const BookRow& book);
    // Puts the rental on the return list unless it is already there.
    Outcome AddReturnItem(const RentalRow& rental);

    // The rows among which the operator chooses after a barcode with
    // several matches (only one of the two lists is ever filled).
    const QList<BookRow>& BorrowChoices() const { return m_borrowChoices; }
    const QList<RentalRow>& ReturnChoices() const { return m_returnChoices; }
    bool Choosing() const { return !m_borrowChoices.isEmpty() || !m_returnChoices.isEmpty(); }
    int ChoiceIndex() const { return m_choice; }
    // Shows the row at `index` in the book panel of the mode.
    void SelectChoice(int index);
    // Takes the selected row ("是的").
    Outcome AcceptChoice();
    // Takes none of them ("放弃").
    void DropChoices();

    // What the book panels show: the book last looked up or selected, with
    // its daily rent once it has been reckoned, and the rental last looked
    // up or selected.
    const BookRow& ShownBook() const { return m_shownBook; }
    std::optional<double> ShownDailyRent() const { return m_shownDailyRent; }
    const RentalRow& ShownRental() const { return m_shownRental; }

    const QList<PendingItem>& Pending() const { return m_state.pending; }
    // Removes the item at `index` and refreshes the totals.
    bool RemovePending(int index);
    void RefreshBorrowTotals();
    void RefreshReturnTotals();
    // The daily rents and deposits of the list, as the list shows them.
    const ListTotals& Totals() const { return m_totals; }

    // "完成": confirms a borrow (with its recharge) and posts it, or posts a
    // return at once.
    void Checkout();
    // Post the pending list in one transaction. The desk is reset, whether
    // the posting succeeded or not, except when a posting that stored
    // nothing was refused for a row of the list or for the balance: the
    // operator is told which, and the list stays to be mended and posted.
    bool PostBorrow();
    bool PostReturn();

    // What the last scan, choice or posting did, in one line for the desk's
    // status line (a reset keeps it: it tells what the posting did).
    const QString& Status() const { return m_status; }
    // Sets the status line's text (the window reports the confirmation's
    // refusals through it).
    void Report(const QString& text);

    // The receipt of the last posting that stored money (a loan with the
    // checkout's recharge, a return, or a checkout recharge whose loan was
    // not stored), as receiptReady gave it.
    const std::optional<vx::receipt::Receipt>& LastReceipt() const { return m_lastReceipt; }

signals:
    void modeChanged();
    void memberChanged();
    void bookPanelChanged();
    void returnPanelChanged();
    void choicesChanged();
    void pendingInserted(int index);
    void pendingRemoved(int index);
    void pendingReset();
    void totalsChanged();
    // The desk was emptied for a new transaction.
    void transactionReset();
    void statusChanged();
    // Money was stored: the window issues the receipt as the setting says.
    void receiptReady(const vx::receipt::Receipt& receipt);

private:
    Outcome LookupBorrow(const QString& barcode);
    Outcome LookupReturn(const QString& barcode);
    // What a lookup found: no row is NotFound, one row goes onto the list at
    // once through `addOne`, several become the `choices` to choose from.
    template <typename Row, typename AddOne> Outcome Offer(QList<Row>&& rows, QList<Row>& choices, AddOne addOne);
    // The number `field` of the type row named `type` (a member type's rate,
    // a book type's daily rent). When the query fails (Failed) or no row has
    // that type (Refused, `missing` naming the type as %1) the operator is
    // told, `outcome` says which, and there is no number.
    std::optional<double> TypeValue(const QString& sql, const QString& type, const QString& field,
                                    const QString& failed, const QString& missing, Outcome& outcome);
    // Empties the transaction: the state, the member, the panels, the
    // choices and the list, each view told.
    void ClearTransaction();
    MemberKey LoadedMember() const;
    // A refused posting that stored nothing: tells the operator why, and
    // says whether the list stays (a row or the balance to mend) or the
    // desk is reset.
    bool KeepAfterRefusal(const PostingResult& result, const QString& failed);
    // Reports what a barcode lookup or a choice came to.
    Outcome ReportItem(const QString& barcode, Outcome outcome);
    // The member's balance as stored now, after a posting.
    std::optional<double> StoredBalance();
    // The receipt of the pending list's items (before the desk is reset),
    // its figures from the ledger rows `keys`; `before` and `after` stand in
    // when those rows cannot be read.
    vx::receipt::Receipt MakeReceipt(vx::receipt::Kind kind, const QList<qint64>& keys, double cash, bool withItems,
                                     double before, std::optional<double> after);
    void IssueReceipt(const vx::receipt::Receipt& receipt);
    void ShowBook(const BookRow& book, std::optional<double> dailyRent = std::nullopt);
    void ShowRental(const RentalRow& rental);
    void CloseChoices();
    void Append(const PendingItem& item);
    void RefreshTotals();
    void Tell(const QString& text, const QString& title, DeskOperator::Icon icon);
    // Whether the logged-in member of staff may post at the desk; tells why not.
    bool MayPost();
    bool Ask(const QString& text, const QString& title);

    DbConnection m_connection; // 数据库连接1
    DbRecordset m_recordset;   // 记录集1
    DeskState& m_state;
    DeskOperator* m_operator = nullptr;
    bool m_connected = false;
    // The checkout's recharge that the borrow posting after it goes with:
    // the amount credited and its ledger row (0: none).
    double m_checkoutCash = 0;
    qint64 m_checkoutKey = 0;
    std::optional<vx::receipt::Receipt> m_lastReceipt;

    DeskMode m_mode = DeskMode::Borrow;
    bool m_modeFixed = false;
    MemberRow m_member;
    BookRow m_shownBook;
    std::optional<double> m_shownDailyRent;
    RentalRow m_shownRental;
    QList<BookRow> m_borrowChoices;
    QList<RentalRow> m_returnChoices;
    int m_choice = -1;
    ListTotals m_totals;
    QString m_status;
};

} // namespace rentaldesk

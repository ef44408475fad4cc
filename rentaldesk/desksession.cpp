/*
 * Runs one rental desk transaction against the database: a member is looked up by code, then books
 * by barcode (borrow mode) or that member's open rentals (return mode) are gathered into the
 * pending list held in the DeskState, and the list is posted at checkout. LookupMember loads the
 * member and fixes the mode. LookupBarcode sends each scan to LookupBorrow or LookupReturn, whose
 * rows go through Offer: a single row is added at once, and several rows become a choice list
 * settled by SelectChoice, AcceptChoice or DropChoices. Checkout confirms the amounts, may credit
 * a recharge, then calls PostBorrow or PostReturn, which issue a receipt and reset the transaction
 * unless KeepAfterRefusal keeps the list. Every query reuses the one m_recordset and closes it
 * before returning; the window learns of changes through signals and through an optional
 * DeskOperator that shows dialogs.
 */
#include "rentaldesk/desksession.h"

#include "common/clock.h"
#include "common/conversions.h"
#include "common/money.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "staff/staff.h"

#include <QFileInfo>

#include <algorithm>
#include <utility>

namespace rentaldesk {

// The function-local static gives one DeskState, built on first call and shared by every caller,
// so the pending list and desk settings are not tied to any one session object.
DeskState& Desk() {
    static DeskState state;
    return state;
}

DeskOperator::~DeskOperator() = default;

namespace {

using Icon = DeskOperator::Icon;

// Dialog titles passed to Tell by the error and information messages below.
const QString kErrorTitle = QStringLiteral("错误");
const QString kInfoTitle = QStringLiteral("信息：");

// Codes are measured after the spaces around them are cut, in GBK bytes.
int TrimmedLength(const QString& text) {
    // Only plain spaces are cut, not tabs or other blanks. For example, "  A123 " measures as
    // "A123", which is 4 bytes.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first) == QLatin1Char(' '))
        ++first;
    while (last > first && text.at(last - 1) == QLatin1Char(' '))
        --last;
    return vx::GbkLength(text.mid(first, last - first));
}

// A rental without a borrow date costs one day's rent, as the least the
// member can owe, rather than the whole deposit.
double RentDue(const RentalRow& rental) {
    if (!rental.borrowed.isValid())
        return vx::Round2(rental.dailyRent);
    // The end of the rental is rental.returned, which LookupReturn sets to the connection's
    // current time for every row it reads.
    return ComputeRent(rental.deposit, rental.dailyRent, rental.returned, rental.borrowed);
}

// Items that will count the same copy out: the borrow posting finds a book
// by these three values.
bool SameBook(const PendingItem& item, const BookRow& book) {
    return item.barcode == book.barcode && item.bookCode == book.code && item.bookName == book.name;
}

} // namespace

DeskSession::DeskSession(DeskState& state, QObject* parent) : QObject(parent), m_state(state) {}

// The recordset is bound to the connection in StartUp, so it is closed before the connection.
// Clearing m_connected first makes any late lookup return Skipped.
DeskSession::~DeskSession() {
    m_connected = false;
    m_recordset.Close();
    m_connection.Close();
}

// Without an operator, messages are dropped without being shown.
void DeskSession::Tell(const QString& text, const QString& title, Icon icon) {
    if (m_operator)
        m_operator->Tell(text, title, icon);
}

// Without an operator the answer is false, so any question that guards an action, such as lending
// a copy that is already out, refuses it.
bool DeskSession::Ask(const QString& text, const QString& title) {
    return m_operator && m_operator->Ask(text, title);
}

// Every status line goes through here, so the window can show m_status whenever statusChanged
// fires.
void DeskSession::Report(const QString& text) {
    m_status = text;
    emit statusChanged();
}

// Turns the outcome of a scan or choice into a status line and hands the same outcome back, so
// callers can report and return in one expression. Skipped and Loaded leave the status unchanged.
Outcome DeskSession::ReportItem(const QString& barcode, Outcome outcome) {
    const bool borrow = m_mode == DeskMode::Borrow;
    switch (outcome) {
    case Outcome::NotFound:
        Report(borrow ? QStringLiteral("条形码%1：没有找到这本书").arg(barcode)
                      : QStringLiteral("条形码%1：该会员没有这本书未还的租借记录").arg(barcode));
        break;
    case Outcome::Added: {
        // Added is returned only right after Append, so the last pending item is the one just
        // added. The totals in m_totals have already been refreshed by then.
        const PendingItem& item = m_state.pending.constLast();
        const auto count = m_state.pending.size();
        Report(borrow ? QStringLiteral("已加入《%1》（条形码%2），共%3本，押金合计%4元")
                            .arg(item.bookName, item.barcode)
                            .arg(count)
                            .arg(vx::MoneyText(m_totals.deposits))
                      : QStringLiteral("已加入还书《%1》（条形码%2），共%3本，租金合计%4元，退还%5元")
                            .arg(item.bookName, item.barcode)
                            .arg(count)
                            .arg(vx::MoneyText(m_totals.rents), vx::MoneyText(m_totals.paidBack)));
        break;
    }
    // Counts the choice list of the current mode. For example, a barcode that matches three open
    // rentals in return mode reports 3.
    case Outcome::Choose:
        Report(QStringLiteral("条形码%1有%2条记录，请在列表中选择")
                   .arg(barcode)
                   .arg(borrow ? m_borrowChoices.size() : m_returnChoices.size()));
        break;
    case Outcome::Refused:
        Report(QStringLiteral("条形码%1：没有加入列表").arg(barcode));
        break;
    case Outcome::Failed:
        Report(QStringLiteral("条形码%1：查询出错").arg(barcode));
        break;
    case Outcome::Skipped:
    case Outcome::Loaded:
        break;
    }
    return outcome;
}

// Reads the account amount as the database now holds it, by member id, for the balance shown after
// a posting. The result is nullopt if the query fails, finds no row or cannot read the value.
// Short-circuiting skips the later reads after a failure, and the recordset is closed in every
// case.
std::optional<double> DeskSession::StoredBalance() {
    double balance = 0;
    const bool read =
        m_recordset.OpenSql(QStringLiteral("select 帐户金额 from 会员表 where 自动编号=?"), {m_member.id}) &&
        m_recordset.RecordCount() > 0 && m_recordset.ReadReal(QStringLiteral("帐户金额"), balance);
    m_recordset.Close();
    return read ? std::optional<double>(balance) : std::nullopt;
}

// ---------------------------------------------------------------- start-up

bool DeskSession::StartUp() {
    // These lengths are the minimum trimmed lengths that LookupMember and LookupBarcode require
    // before they query at all.
    vx::SharedState& shared = vx::Shared();
    shared.memberCodeLength = vx::kCodeLength;
    shared.barcodeLength = vx::kCodeLength;
    shared.iniPath = vx::IniPath();
    m_connected = false;
    // The desk state outlives the window: a desk that cannot connect starts
    // as empty as one that can, never with the rows of the last desk.
    ClearTransaction();
    // Returning here leaves m_connected false, so every later lookup returns Skipped.
    if (!m_connection.Connect(shared.dbPath, shared.dbPassword)) {
        Tell(QStringLiteral("打开数据库错误，请检查数据库是否可读！"), kInfoTitle, Icon::Critical);
        return false;
    }
    if (!m_recordset.Bind(&m_connection)) {
        Tell(QStringLiteral("数据库连接失败！"), kInfoTitle, Icon::None);
        return false;
    }
    // This is the factor in force until a borrow-mode LookupMember reads the setting again.
    m_state.depositFactor = ReadDepositFactor(shared.iniPath);
    m_connected = true;
    // The transaction is cleared again once connected, this time also emitting transactionReset
    // for the window.
    ResetTransaction();
    return true;
}

// Refused while a member number has fixed the mode; only ClearTransaction lifts that. modeChanged
// fires only when the mode actually changes.
bool DeskSession::SetMode(DeskMode mode) {
    if (m_modeFixed)
        return false;
    if (mode != m_mode) {
        m_mode = mode;
        emit modeChanged();
    }
    return true;
}

// ClearTransaction plus the transactionReset signal. StartUp's early clear and the refusal paths
// of the postings end here.
void DeskSession::ResetTransaction() {
    ClearTransaction();
    emit transactionReset();
}

// Empties the member, the shown panels, the choices, the pending list and the totals, and unfixes
// the mode. The mode itself, the deposit factor, the member rate and the type rent held in m_state
// are kept. Each view gets its signal, and modeChanged fires so a mode switch can be offered
// again.
void DeskSession::ClearTransaction() {
    m_member = {};
    m_shownBook = {};
    m_shownDailyRent.reset();
    m_shownRental = {};
    m_state.currentRentalId.clear();
    m_state.selectedRentalId.clear();
    m_borrowChoices.clear();
    m_returnChoices.clear();
    m_choice = -1;
    m_state.itemReady = false;
    m_state.memberLoaded = false;
    m_state.checkoutAccepted = false;
    m_state.pending.clear();
    m_totals = {};
    m_modeFixed = false;

    emit pendingReset();
    emit choicesChanged();
    emit memberChanged();
    emit bookPanelChanged();
    emit returnPanelChanged();
    emit totalsChanged();
    emit modeChanged();
}

// The key carries the member as loaded. checkedBalance is the unrounded stored amount, not the
// rounded balance shown on screen.
MemberKey DeskSession::LoadedMember() const {
    MemberKey key;
    key.id = m_member.id;
    key.code = m_member.code;
    key.state = m_member.state;
    key.checkedBalance = m_member.stored;
    // Whoever is logged in when the posting is made: a 切换用户 while the
    // desk stays open hands the next posting to the new clerk.
    key.operatorName = vx::staff::CurrentName();
    key.operatorKey = vx::staff::CurrentKey();
    return key;
}

// ---------------------------------------------------------------- member

Outcome DeskSession::LookupMember(const QString& code) {
    // Skipped if there is no connection, if a member is already loaded (a second number is ignored
    // until the transaction is reset), or if the trimmed code is shorter than memberCodeLength.
    if (!m_connected || m_state.memberLoaded || TrimmedLength(code) < vx::Shared().memberCodeLength)
        return Outcome::Skipped;
    // Any complete number fixes the mode, also one that finds nobody.
    if (!m_modeFixed) {
        m_modeFixed = true;
        emit modeChanged();
    }

    // The deposit discount as it is set now: saving it takes effect at the
    // next member. A value no choice gives lends nothing until it is set
    // right.
    if (m_mode == DeskMode::Borrow) {
        // The ini file is read only if it exists; otherwise the setting is an empty string and is
        // judged by IsDepositChoice like any other value.
        const QString iniPath = vx::Shared().iniPath;
        const QString setting =
            QFileInfo::exists(iniPath) ? vx::IniFile::Read(iniPath, vx::kUserSection, kDepositDiscountKey) : QString();
        if (!IsDepositChoice(setting)) {
            const QString text =
                QStringLiteral("押金折扣设置为“%1”，不是可选的折扣（1到9.5每0.5一档，或不打折），不能借书。"
                               "请在高级管理中重新设置押金折扣。")
                    .arg(setting);
            Report(text);
            Tell(text, QStringLiteral("提示"), Icon::Warning);
            return Outcome::Refused;
        }
        // The factor is set before the member is even found, and LookupBorrow prices every
        // following book's deposit with it.
        m_state.depositFactor = DepositFactorFromSetting(setting);
    }

    // A borrow finds only members in the normal state. A return finds the member in any state, so
    // a card that is lost can still bring books back.
    const QString sql = m_mode == DeskMode::Borrow
                            ? QStringLiteral("select * from 会员表 where 会员编号=? and 会员状态='正常'")
                            : QStringLiteral("select * from 会员表 where 会员编号=?");
    if (!m_recordset.OpenSql(sql, {code})) {
        m_recordset.Close();
        Tell(QStringLiteral("连接会员错误"), kErrorTitle, Icon::Critical);
        return Outcome::Failed;
    }
    // No usable member row. In borrow mode a second query tells a lost card apart from an unknown
    // number; if that query fails, the result falls through to NotFound.
    if (m_recordset.RecordCount() < 1) {
        m_recordset.Close();
        // A card reported lost is no unknown card: the clerk is told so.
        if (m_mode == DeskMode::Borrow && m_recordset.OpenSql(QStringLiteral("select 会员状态 from 会员表 where "
                                                                             "会员编号=? and 会员状态='挂失'"),
                                                              {code})) {
            const bool lost = m_recordset.RecordCount() > 0;
            m_recordset.Close();
            if (lost) {
                const QString text = QStringLiteral("会员编号%1已挂失，不能借书。").arg(code);
                Report(text);
                Tell(text, QStringLiteral("提示"), Icon::Warning);
                return Outcome::Refused;
            }
        }
        m_recordset.Close();
        Report(QStringLiteral("会员编号%1：没有找到该会员").arg(code));
        return Outcome::NotFound;
    }
    MemberRow member;
    m_recordset.ReadInt(QStringLiteral("自动编号"), member.id);
    member.code = m_recordset.TextOf(QStringLiteral("会员编号"));
    member.state = m_recordset.TextOf(QStringLiteral("会员状态"));
    member.name = m_recordset.TextOf(QStringLiteral("会员姓名"));
    member.pinyin = m_recordset.TextOf(QStringLiteral("姓名拼音"));
    member.sex = m_recordset.TextOf(QStringLiteral("性别"));
    member.registered = m_recordset.DateOf(QStringLiteral("登记日期"));
    member.type = m_recordset.TextOf(QStringLiteral("会员类型"));
    member.phone = m_recordset.TextOf(QStringLiteral("联系电话"));
    member.address = m_recordset.TextOf(QStringLiteral("联系地址"));
    member.stored = m_recordset.RealOf(QStringLiteral("帐户金额"));
    // balance is the two-place figure used for display and for the checkout amounts. stored keeps
    // the full value for LoadedMember and StoredBalance comparisons.
    member.balance = vx::Round2(member.stored);
    m_recordset.Close();

    // The member's rate prices every book lent in the transaction: without
    // it the desk would go on with the rate of whoever came before. A return
    // takes the rent stored in each rental, so a member whose type has no
    // row (or whose rate cannot be read) can still bring books back.
    const bool borrowing = m_mode == DeskMode::Borrow;
    // TypeValue overwrites this with Failed when the query fails or Refused when there is no row.
    // In return mode the missing-row message is empty, so TypeValue shows no dialog then.
    Outcome refused = Outcome::Refused;
    const std::optional<double> rate = TypeValue(
        QStringLiteral("select 会员类型租金率 from 会员类型表 where 会员类型名称=?"), member.type,
        QStringLiteral("会员类型租金率"), QStringLiteral("连接会员类型错误"),
        borrowing ? QStringLiteral("会员类型“%1”在会员类型表中不存在，无法确定租金率，不能借书。请先添加该会员类型！")
                  : QString(),
        refused);
    if (rate) {
        member.rate = *rate;
        m_state.memberRate = member.rate;
    } else if (borrowing) {
        return refused;
    } else {
        member.rate = m_state.memberRate;
    }

    // memberLoaded is set only once the rate is settled. A member refused above leaves it false,
    // so another number may be entered, although the mode stays fixed.
    m_member = member;
    m_state.memberLoaded = true;
    emit memberChanged();
    QString loaded =
        QStringLiteral("会员%1（%2），帐户金额%3元").arg(member.name, member.code, vx::MoneyText(member.balance));
    if (const QString debt = vx::DebtText(member.balance); !debt.isEmpty())
        loaded += QStringLiteral("，") + debt + (borrowing ? QStringLiteral("，借书时一并收取") : QString());
    Report(loaded);
    return Outcome::Loaded;
}

// ---------------------------------------------------------------- books

Outcome DeskSession::LookupBarcode(const QString& barcode) {
    // Books are looked up only once a member is loaded and the trimmed barcode reaches
    // barcodeLength.
    if (!m_connected || !m_state.memberLoaded || TrimmedLength(barcode) < vx::Shared().barcodeLength)
        return Outcome::Skipped;
    // The operator scanned on instead of choosing: the open choice is
    // dropped, so no later "是的" can mix its row with this lookup.
    CloseChoices();
    return ReportItem(barcode, m_mode == DeskMode::Borrow ? LookupBorrow(barcode) : LookupReturn(barcode));
}

// Shared single-value lookup for the type tables. A query error sets outcome to Failed and shows
// failed. A missing row sets Refused and shows missing with the type filled in, if missing is not
// empty. Otherwise the field is read as text and parsed by vx::ReadNumber, and outcome is left
// untouched.
std::optional<double> DeskSession::TypeValue(const QString& sql, const QString& type, const QString& field,
                                             const QString& failed, const QString& missing, Outcome& outcome) {
    if (!m_recordset.OpenSql(sql, {type})) {
        m_recordset.Close();
        outcome = Outcome::Failed;
        Tell(failed, kErrorTitle, Icon::Critical);
        return std::nullopt;
    }
    if (m_recordset.RecordCount() < 1) {
        m_recordset.Close();
        outcome = Outcome::Refused;
        if (!missing.isEmpty())
            Tell(missing.arg(type), QStringLiteral("提示"), Icon::Warning);
        return std::nullopt;
    }
    const double value = vx::ReadNumber(m_recordset.TextOf(field));
    m_recordset.Close();
    return value;
}

void DeskSession::ShowBook(const BookRow& book, std::optional<double> dailyRent) {
    m_shownBook = book;
    m_shownDailyRent = dailyRent;
    emit bookPanelChanged();
}

void DeskSession::ShowRental(const RentalRow& rental) {
    m_shownRental = rental;
    emit returnPanelChanged();
}

// Does nothing unless Choosing() holds. Otherwise both choice lists and the selection are dropped,
// and itemReady is cleared.
void DeskSession::CloseChoices() {
    if (!Choosing())
        return;
    m_borrowChoices.clear();
    m_returnChoices.clear();
    m_choice = -1;
    m_state.itemReady = false;
    emit choicesChanged();
}

// Settles a lookup's rows. No rows gives NotFound. Exactly one row marks the item ready and is
// added through addOne. Several rows move into the choice list of the mode, are announced, and the
// first is selected; for example, three matching books give three choices, with the first shown,
// and the result is Choose.
template <typename Row, typename AddOne>
Outcome DeskSession::Offer(QList<Row>&& rows, QList<Row>& choices, AddOne addOne) {
    if (rows.isEmpty())
        return Outcome::NotFound;
    if (rows.size() == 1) {
        m_state.itemReady = true;
        return addOne(rows.constFirst());
    }
    choices = std::move(rows);
    emit choicesChanged();
    SelectChoice(0);
    return Outcome::Choose;
}

Outcome DeskSession::LookupBorrow(const QString& barcode) {
    if (!m_recordset.OpenSql(QStringLiteral("select * from 图书表 where 条形码=?"), {barcode})) {
        m_recordset.Close();
        Tell(QStringLiteral("连接错误"), kErrorTitle, Icon::Critical);
        return Outcome::Failed;
    }
    // The loop reads the current row and advances with MoveNext, so it visits each of the
    // RecordCount rows once.
    const int count = m_recordset.RecordCount();
    QList<BookRow> books;
    books.reserve(count);
    for (int i = 0; i < count; ++i) {
        BookRow book;
        m_recordset.ReadInt(QStringLiteral("自动编号"), book.id);
        book.barcode = m_recordset.TextOf(QStringLiteral("条形码"));
        book.code = m_recordset.TextOf(QStringLiteral("图书编号"));
        book.name = m_recordset.TextOf(QStringLiteral("图书名称"));
        book.pinyin = m_recordset.TextOf(QStringLiteral("书名拼音"));
        book.type = m_recordset.TextOf(QStringLiteral("类型"));
        book.remark = m_recordset.TextOf(QStringLiteral("备注"));
        book.stocked = m_recordset.TextOf(QStringLiteral("入库日期"));
        // priceIsNumber records whether the price could be read at all; AddBorrowItem refuses a
        // book whose price was not read.
        book.priceIsNumber = m_recordset.ReadReal(QStringLiteral("定价"), book.price);
        // The deposit uses the factor set by StartUp or the latest LookupMember.
        book.deposit = Deposit(book.price, m_state.depositFactor);
        qint64 owned = 0;
        // owned stays empty when the count cannot be read, and AddBorrowItem then skips the
        // all-copies-out check.
        if (m_recordset.ReadInt(QStringLiteral("拥有数量"), owned))
            book.owned = static_cast<int>(owned);
        m_recordset.ReadInt(QStringLiteral("是否借出"), book.out);
        books.append(book);
        m_recordset.MoveNext();
    }
    m_recordset.Close();
    return Offer(std::move(books), m_borrowChoices, [this](const BookRow& book) { return AddBorrowItem(book); });
}

// Adds one book to the borrow list after checking its price, its type rent and whether copies
// remain. Every refusal and the final add clear itemReady.
Outcome DeskSession::AddBorrowItem(const BookRow& book) {
    if (m_mode != DeskMode::Borrow || !m_state.memberLoaded || book.isEmpty())
        return Outcome::Skipped;
    // The book is shown before the checks, so a refused book still appears in the panel.
    ShowBook(book);

    // The deposit follows the list price: a price that is no number, is
    // negative or is absurd would take a wrong deposit, or pay one out.
    if (!book.priceIsNumber || !IsLendablePrice(book.price)) {
        m_state.itemReady = false;
        Tell(QStringLiteral("图书《%1》（条形码%2，图书编号%3）的定价（%4）不是0到1000000之间的数，不能借出。"
                            "请先在图书资料中改正该书的定价！")
                 .arg(book.name, book.barcode, book.code,
                      book.priceIsNumber ? vx::NumberText(book.price) : QStringLiteral("空")),
             QStringLiteral("提示"), Icon::Warning);
        return Outcome::Refused;
    }

    // The daily rent follows the book's type; a type without a rent would
    // leave the rent of an earlier book in force.
    Outcome refused = Outcome::Refused;
    const std::optional<double> typeRent = TypeValue(
        QStringLiteral("select 图书类型租金 from 图书类型表 where 图书类型名称=?"), book.type,
        QStringLiteral("图书类型租金"), QStringLiteral("连接图书类型错误"),
        QStringLiteral("图书类型“%1”在图书类型表中不存在，无法计算日租金，该书没有加入列表。请先添加该图书类型！"),
        refused);
    if (!typeRent) {
        m_state.itemReady = false;
        return refused;
    }
    m_state.typeRent = *typeRent;
    // The rent is set per book from its type and the loaded member's rate; the member's rate came
    // from LookupMember.
    const double dailyRent = DailyRent(m_state.typeRent, m_member.rate);
    ShowBook(book, dailyRent);

    // Every copy is out, or is already on this list: lend it only when the
    // operator says so (a copy may be back on the shelf before its return
    // is posted).
    if (book.owned) {
        // Copies already queued in this list count as lent. For example, with 2 owned, 1 out and 1
        // of the same book pending, 1 + 1 >= 2 asks the operator, and a missing operator refuses
        // the book.
        const auto pendingCopies = std::count_if(m_state.pending.cbegin(), m_state.pending.cend(),
                                                 [&book](const PendingItem& item) { return SameBook(item, book); });
        if (book.out + pendingCopies >= *book.owned &&
            !Ask(QStringLiteral("该书已全部借出，仍要借出吗？"), QStringLiteral("询问"))) {
            m_state.itemReady = false;
            return Outcome::Refused;
        }
    }

    PendingItem item;
    item.bookId = book.id;
    item.memberCode = m_member.code;
    item.memberName = m_member.name;
    item.barcode = book.barcode;
    item.bookCode = book.code;
    item.bookName = book.name;
    // Amounts are stored with two places, as posted; the borrow time comes from the connection's
    // clock.
    item.deposit = vx::Round2(book.deposit);
    item.dailyRent = vx::Round2(dailyRent);
    item.borrowDate = m_connection.Now();
    Append(item);
    RefreshBorrowTotals();
    m_state.itemReady = false;
    return Outcome::Added;
}

// Only this member's unreturned rentals of the barcode are read.
Outcome DeskSession::LookupReturn(const QString& barcode) {
    if (!m_recordset.OpenSql(QStringLiteral("select * from 租借表 where 条形码=? and 会员编号=? and 是否归还='否'"),
                             {barcode, m_member.code})) {
        m_recordset.Close();
        Tell(QStringLiteral("连接租借表错误"), kErrorTitle, Icon::Critical);
        return Outcome::Failed;
    }
    const int count = m_recordset.RecordCount();
    // One moment is taken for every row, so all rows of the lookup are reckoned to the same time.
    const QDateTime now = m_connection.Now();
    QList<RentalRow> rentals;
    rentals.reserve(count);
    for (int i = 0; i < count; ++i) {
        RentalRow rental;
        m_recordset.ReadInt(QStringLiteral("自动编号"), rental.id);
        rental.bookId = m_recordset.IntOf(QStringLiteral("图书自动编号"));
        rental.barcode = m_recordset.TextOf(QStringLiteral("条形码"));
        rental.bookCode = m_recordset.TextOf(QStringLiteral("图书编号"));
        rental.bookName = m_recordset.TextOf(QStringLiteral("图书名称"));
        rental.borrowed = m_recordset.DateOf(QStringLiteral("借书日期"));
        rental.deposit = m_recordset.RealOf(QStringLiteral("本书押金"));
        rental.dailyRent = m_recordset.RealOf(QStringLiteral("日租金"));
        rental.returned = now;
        rental.rent = RentDue(rental);
        rentals.append(rental);
        m_recordset.MoveNext();
    }
    m_recordset.Close();
    return Offer(std::move(rentals), m_returnChoices, [this](const RentalRow& rental) {
        // On the single-row path the rental id is recorded here; with several rows, AcceptChoice
        // copies selectedRentalId into currentRentalId instead.
        m_state.currentRentalId = vx::NumberText(rental.id);
        return AddReturnItem(rental);
    });
}

Outcome DeskSession::AddReturnItem(const RentalRow& rental) {
    if (m_mode != DeskMode::Return || !m_state.memberLoaded || rental.isEmpty())
        return Outcome::Skipped;
    ShowRental(rental);
    // A rental may be queued only once per list; scanning it again is refused with a notice.
    for (const PendingItem& pending : std::as_const(m_state.pending)) {
        if (pending.rentalId == rental.id) {
            m_state.itemReady = false;
            Tell(QStringLiteral("该图书已在下面的列表中！"), QStringLiteral("提示"), Icon::Information);
            return Outcome::Refused;
        }
    }

    PendingItem item;
    item.rentalId = rental.id;
    item.bookId = rental.bookId;
    item.barcode = rental.barcode;
    item.bookCode = rental.bookCode;
    item.bookName = rental.bookName;
    item.borrowDate = rental.borrowed;
    item.dailyRent = vx::Round2(rental.dailyRent);
    item.deposit = vx::Round2(rental.deposit);
    item.totalRent = vx::Round2(rental.rent);
    // The time the rent was reckoned is kept so that MakeReceipt can count the days of the same
    // span.
    item.reckonedAt = rental.returned;
    Append(item);
    RefreshReturnTotals();
    m_state.itemReady = false;
    return Outcome::Added;
}

// ---------------------------------------------------------------- choices

void DeskSession::SelectChoice(int index) {
    // Reselecting the current row does nothing. An index outside both lists is ignored and leaves
    // m_choice unchanged. The borrow list is tested first.
    if (index == m_choice)
        return;
    if (index >= 0 && index < m_borrowChoices.size()) {
        m_choice = index;
        ShowBook(m_borrowChoices.at(index));
    } else if (index >= 0 && index < m_returnChoices.size()) {
        m_choice = index;
        RentalRow rental = m_returnChoices.at(index);
        // The panel shows the moment of the choice; the rent stays as the
        // list reckoned it.
        rental.returned = m_connection.Now();
        ShowRental(rental);
        // selectedRentalId is set only for rental choices; it becomes current only if the choice
        // is accepted.
        m_state.selectedRentalId = vx::NumberText(rental.id);
    }
}

Outcome DeskSession::AcceptChoice() {
    if (m_choice < 0)
        return Outcome::Skipped;
    if (!m_borrowChoices.isEmpty()) {
        // The row is copied before CloseChoices empties the lists it came from.
        const BookRow book = m_borrowChoices.at(m_choice);
        CloseChoices();
        // Marked ready as Offer does for a single row. The result is reported here because the
        // scan that opened the choice has already reported Choose.
        m_state.itemReady = true;
        return ReportItem(book.barcode, AddBorrowItem(book));
    }
    const RentalRow rental = m_returnChoices.at(m_choice);
    m_state.currentRentalId = m_state.selectedRentalId;
    CloseChoices();
    m_state.itemReady = true;
    return ReportItem(rental.barcode, AddReturnItem(rental));
}

void DeskSession::DropChoices() {
    // Dismisses the open choice without adding anything.
    if (!m_borrowChoices.isEmpty()) {
        // The panel forgets the book; its rent and remark stay shown.
        BookRow remains;
        remains.remark = m_shownBook.remark;
        ShowBook(remains, m_shownDailyRent);
    } else if (!m_returnChoices.isEmpty()) {
        ShowRental({});
    }
    CloseChoices();
    m_state.itemReady = false;
}

// ---------------------------------------------------------------- pending list

void DeskSession::Append(const PendingItem& item) {
    m_state.pending.append(item);
    // The signal carries the new row's index: after appending to a list of 2, it is 2.
    emit pendingInserted(static_cast<int>(m_state.pending.size() - 1));
}

bool DeskSession::RemovePending(int index) {
    // An index outside the list returns false and changes nothing. A removal recomputes the totals
    // from the remaining items.
    if (index < 0 || index >= m_state.pending.size())
        return false;
    m_state.pending.removeAt(index);
    emit pendingRemoved(index);
    if (m_mode == DeskMode::Borrow)
        RefreshBorrowTotals();
    else
        RefreshReturnTotals();
    return true;
}

void DeskSession::RefreshTotals() {
    // Totals are always recomputed from the whole list rather than adjusted item by item, so they
    // match the list after each add or removal.
    m_totals = ComputeListTotals(m_state.pending);
    emit totalsChanged();
}

// The pending list is always that of the current mode.
void DeskSession::RefreshBorrowTotals() {
    RefreshTotals();
}

void DeskSession::RefreshReturnTotals() {
    RefreshTotals();
}

// ---------------------------------------------------------------- checkout

bool DeskSession::MayPost() {
    // Asked by the posting itself, not only by the window: nobody lends or
    // takes back a book without a member of staff who may.
    if (vx::staff::CurrentMay(vx::staff::Right::DeskPostings))
        return true;
    // Refused postings show the staff module's refusal text and change nothing.
    Tell(vx::staff::RefusalText(vx::staff::Right::DeskPostings), QStringLiteral("无权操作"), Icon::Critical);
    return false;
}

// Completes the transaction. Return mode posts at once. Borrow mode first confirms the deposits
// against the balance, collects and credits any recharge, and then posts.
void DeskSession::Checkout() {
    if (!MayPost())
        return;
    if (m_state.pending.isEmpty()) {
        Tell(QStringLiteral("你还没有选择租借的图书！"), kErrorTitle, Icon::Critical);
        return;
    }
    if (m_mode == DeskMode::Return) {
        PostReturn();
        return;
    }

    // The balance is measured against what the posting will take: the
    // rounded deposits, not the totals as shown.
    m_state.checkoutAccepted = false;
    // Cleared so that a recharge from an earlier, abandoned checkout cannot reach PostBorrow's
    // receipt.
    m_checkoutCash = 0;
    m_checkoutKey = 0;
    const ConfirmAmounts amounts = ComputeConfirmAmounts(DepositsToTake(m_state.pending), m_member.balance);
    // With no operator there is no amount collected, which is treated like an abandoned
    // confirmation: the list is kept and nothing is posted.
    const std::optional<double> collected = m_operator ? m_operator->ConfirmBorrow(amounts) : std::optional<double>();
    if (!collected) {
        Report(QStringLiteral("最后确认已放弃，没有借出，列表保留"));
        return;
    }
    // A recharge is needed. The amount collected, rounded to two places, must reach it; for
    // example, a recharge of 30 with 25 entered is reported as refused, and nothing is credited.
    if (!vx::AmountEqual(amounts.recharge, 0)) {
        if (vx::AmountLess(vx::Round2(*collected), amounts.recharge)) {
            Report(CollectedRefusal(amounts.recharge, vx::NumberText(vx::Round2(*collected))));
            return;
        }
        // No caller credits more than one person may take in at once.
        if (const QString refusal = vx::CollectRefusal(vx::Round2(*collected), vx::settings::CollectLimit());
            !refusal.isEmpty()) {
            Report(refusal);
            Tell(refusal, QStringLiteral("操作错误"), Icon::Warning);
            return;
        }
        qint64 rechargeKey = 0;
        bool askedAfterLoss = false;
        // Only Credited goes on to the posting. Every other result returns with the list kept and
        // checkoutAccepted false.
        switch (Recharge(m_connection, LoadedMember(), *collected, &rechargeKey, &askedAfterLoss)) {
        case RechargeResult::Credited:
            if (askedAfterLoss)
                Tell(QStringLiteral("与服务器的连接在充值时中断，已重新连接核实：收取的%1元已经入帐。")
                         .arg(vx::MoneyText(*collected)),
                     QStringLiteral("提示"), Icon::Information);
            // The loan's receipt shows the amount paid in; should the loan
            // not be stored, the recharge gets a receipt of its own.
            m_checkoutCash = vx::Round2(*collected);
            m_checkoutKey = rechargeKey;
            // The deposits are now checked against the balance with the
            // amount credited.
            m_member.stored += vx::Round2(*collected);
            m_member.balance = vx::Round2(m_member.stored);
            emit memberChanged();
            break;
        case RechargeResult::Failed:
            Report(QStringLiteral("充值失败，没有借出"));
            Tell(QStringLiteral("充值失败,交易终止,请重新尝试!"), kErrorTitle, Icon::Critical);
            return;
        case RechargeResult::NotCredited:
            Report(QStringLiteral("充值没有入帐，没有借出，列表保留"));
            Tell(QStringLiteral("与服务器的连接在充值时中断，已重新连接核实：收取的%1元没有入帐，没有借出，"
                                "列表保留。请重新点“完成”办理。")
                     .arg(vx::MoneyText(*collected)),
                 kErrorTitle, Icon::Critical);
            return;
        case RechargeResult::Unknown:
            Report(QStringLiteral("充值是否入帐不明，没有借出，列表保留，请先核对帐户明细"));
            Tell(QStringLiteral("与服务器的连接在充值时中断，且无法重新连接服务器，不能确定收取的%1元是否已经入帐。"
                                "没有借出，列表保留。\n请不要重新办理：先查看会员编号%2的帐户明细，"
                                "确认这笔结账充值是否已经入帐，再决定是否重新收款办理，以免重复充值！")
                     .arg(vx::MoneyText(*collected), m_member.code),
                 kErrorTitle, Icon::Critical);
            return;
        case RechargeResult::MemberChanged:
            Tell(QStringLiteral("充值失败：会员编号%1的会员资料已在其他工作站修改（改号、挂失或删除），"
                                "收取的%2元没有入帐，交易终止！")
                     .arg(m_member.code, vx::MoneyText(*collected)),
                 kErrorTitle, Icon::Critical);
            Report(QStringLiteral("充值失败，收取的金额没有入帐，没有借出"));
            return;
        }
    }
    // Reached with no recharge due, or after one was credited.
    m_state.checkoutAccepted = true;
    PostBorrow();
}

// Explains a posting that was not made, and returns whether the pending list should survive.
// Posted returns false without a dialog. Failed and MemberChanged drop the list; every other
// status keeps it.
bool DeskSession::KeepAfterRefusal(const PostingResult& result, const QString& failed) {
    using Status = PostingResult::Status;
    QString text = failed;
    bool keep = true;
    auto book = [this](int item) {
        const PendingItem& p = m_state.pending.at(item);
        return QStringLiteral("\n条形码%1《%2》（图书编号%3）").arg(p.barcode, p.bookName, p.bookCode);
    };
    switch (result.status) {
    case Status::Posted:
        return false;
    case Status::Failed:
        keep = false;
        break;
    case Status::MemberChanged:
        // The list belongs to a member row that is no longer as loaded.
        keep = false;
        text += QStringLiteral("\n会员编号%1的会员资料已在其他工作站修改（改号、挂失或删除），"
                               "本次业务没有保存任何记录，请重新输入会员编号办理。")
                    .arg(m_member.code);
        break;
    case Status::BalanceShort:
        text += QStringLiteral("\n会员编号%1的帐户金额现为%2元，少于确认时的%3元（可能已在其他工作站使用），"
                               "本次借书没有保存任何记录。请重新点“完成”确认。")
                    .arg(m_member.code, vx::MoneyText(result.balance), vx::MoneyText(m_member.balance));
        // The balance the database reported replaces the loaded one, so the next confirmation is
        // measured against it.
        m_member.stored = result.balance;
        m_member.balance = vx::Round2(result.balance);
        emit memberChanged();
        break;
    case Status::RentalClosed:
        text += QStringLiteral("\n以下图书的租借记录已经归还（可能已在其他工作站办理），本次还书没有保存任何记录：");
        for (const int item : result.items)
            text += book(item);
        text += QStringLiteral("\n请从列表中删除该书，再完成其余图书。");
        break;
    case Status::NotPosted:
        // For the connection cases the text replaces the generic failure message instead of being
        // appended to it.
        text = QStringLiteral("与服务器的连接在过账时中断，已重新连接核实：本次%1没有保存任何记录。"
                              "列表保留，请重新点“完成”办理。")
                   .arg(m_mode == DeskMode::Return ? QStringLiteral("还书") : QStringLiteral("借书"));
        break;
    case Status::Unknown:
        text = QStringLiteral("与服务器的连接在过账时中断，且无法重新连接服务器，不能确定本次%1是否已经保存。"
                              "列表保留。\n请不要重新办理：先查看会员编号%2的帐户明细（或租借记录），"
                              "确认本次%1是否已经保存，再决定是否重新办理，以免重复%3！")
                   .arg(m_mode == DeskMode::Return ? QStringLiteral("还书") : QStringLiteral("借书"), m_member.code,
                        m_mode == DeskMode::Return ? QStringLiteral("退还押金") : QStringLiteral("借出"));
        break;
    case Status::BookChanged:
        text += QStringLiteral("\n以下图书在图书表中找不到唯一对应的一条记录（可能已在其他工作站修改或删除，"
                               "或有重复的记录），本次业务没有保存任何记录：");
        // items and bookRows run in parallel: entry i names a pending index and the number of book
        // rows that were found for it.
        for (qsizetype i = 0; i < result.items.size(); ++i)
            text += book(result.items.at(i)) + QStringLiteral("：%1条").arg(result.bookRows.at(i));
        text += QStringLiteral("\n请从列表中删除该书，再完成其余图书，并在图书管理中核对该书。");
        break;
    }
    Tell(text, kErrorTitle, Icon::Critical);
    return keep;
}

bool DeskSession::PostBorrow() {
    if (!MayPost())
        return false;
    // Checkout added the rounded cash to stored, so subtracting it gives the balance before the
    // recharge. For example, stored 20 plus 30 collected gives 50, and before is 20.
    const double before = m_member.stored - m_checkoutCash;
    const double cash = m_checkoutCash;
    const qint64 rechargeKey = m_checkoutKey;
    // Taken once: a second call finds zero and issues no recharge receipt again.
    m_checkoutCash = 0;
    m_checkoutKey = 0;
    const PostingResult result = PostBorrowItems(m_connection, LoadedMember(), m_state.pending);
    QString status;
    std::optional<vx::receipt::Receipt> receipt;
    if (result.posted()) {
        const std::optional<double> balance = StoredBalance();
        status = QStringLiteral("借书完成：%1本，押金%2元，帐户金额%3元")
                     .arg(m_state.pending.size())
                     .arg(vx::MoneyText(DepositsToTake(m_state.pending)),
                          balance ? vx::MoneyText(*balance) : QStringLiteral("（读取失败）"));
        QList<qint64> keys;
        if (rechargeKey > 0)
            keys << rechargeKey;
        keys += result.ledgerKeys;
        // The recharge key goes first, so the receipt lists the money paid in before the loan
        // entries.
        receipt = MakeReceipt(vx::receipt::Kind::Borrow, keys, cash, true, before, balance);
    } else if (rechargeKey > 0) {
        // The money paid in stays on the account though nothing was lent.
        receipt = MakeReceipt(vx::receipt::Kind::Recharge, {rechargeKey}, cash, false, before, before + cash);
    }
    if (result.posted() && result.askedAfterLoss)
        Tell(QStringLiteral("与服务器的连接在过账时中断，已重新连接核实：本次借书已经保存。"), QStringLiteral("提示"),
             Icon::Information);
    // The receipt is built before any reset, because MakeReceipt reads the pending list and the
    // member that ResetTransaction clears.
    const bool keep =
        !result.posted() && KeepAfterRefusal(result, QStringLiteral("系统错误,业务失败,交易作废,请重新尝试!"));
    if (!result.posted())
        status = result.status == PostingResult::Status::Unknown ? QStringLiteral("借书是否保存不明，列表保留，请先核对")
                 : keep ? QStringLiteral("借书没有保存，列表保留")
                        : QStringLiteral("借书没有保存，交易作废");
    if (!keep)
        ResetTransaction();
    // Reported after the reset, which does not touch m_status, so this status line stays shown.
    Report(status);
    if (receipt)
        IssueReceipt(*receipt);
    return result.posted();
}

vx::receipt::Receipt DeskSession::MakeReceipt(vx::receipt::Kind kind, const QList<qint64>& keys, double cash,
                                              bool withItems, double before, std::optional<double> after) {
    vx::receipt::Receipt receipt = vx::receipt::NewReceipt(kind, m_member.code, m_member.name);
    receipt.cash = cash;
    receipt.ledgerKeys = keys;
    receipt.balanceBefore = vx::Round2(before);
    // If the balance after could not be read, the receipt shows the balance unchanged.
    receipt.balanceAfter = vx::Round2(after.value_or(before));
    if (withItems) {
        for (const PendingItem& pending : std::as_const(m_state.pending)) {
            vx::receipt::Item item;
            item.barcode = pending.barcode;
            item.title = pending.bookName;
            item.deposit = pending.deposit;
            if (kind == vx::receipt::Kind::Return) {
                // The days as the rent counts them; a rental without a borrow
                // date was charged as less than a day, that is one.
                item.days = pending.borrowDate.isValid() && pending.reckonedAt.isValid()
                                ? ChargedDays(pending.borrowDate, pending.reckonedAt)
                                : 1.0;
                item.rent = pending.totalRent;
            }
            receipt.items.append(item);
        }
    }
    // What the ledger recorded wins over what the desk worked out.
    vx::receipt::TakeLedgerFigures(m_connection, receipt);
    return receipt;
}

void DeskSession::IssueReceipt(const vx::receipt::Receipt& receipt) {
    // The last receipt is kept for the session as well as sent to listeners.
    m_lastReceipt = receipt;
    emit receiptReady(receipt);
}

bool DeskSession::PostReturn() {
    if (!MayPost())
        return false;
    // A return collects no cash, so the stored balance as loaded is the balance before the
    // posting.
    const double before = m_member.stored;
    const PostingResult result = PostReturnItems(m_connection, LoadedMember(), m_state.pending);
    QString status;
    std::optional<vx::receipt::Receipt> receipt;
    if (result.posted()) {
        QString message = QStringLiteral("该次还书业务顺利完成!");
        const std::optional<double> balance = StoredBalance();
        if (balance)
            message += QStringLiteral("\n  帐户金额 ： ") + vx::MoneyText(*balance);
        // The rents and refund come from the totals built while the list was filled, not from the
        // database.
        message += QStringLiteral("\n  租金合计 ： %1元\n  实际退还 ： %2元")
                       .arg(vx::MoneyText(m_totals.rents), vx::MoneyText(m_totals.paidBack));
        status =
            QStringLiteral("还书完成：%1本，押金%2元，租金%3元，退还%4元，帐户金额%5元")
                .arg(m_state.pending.size())
                .arg(vx::MoneyText(m_totals.deposits), vx::MoneyText(m_totals.rents), vx::MoneyText(m_totals.paidBack),
                     balance ? vx::MoneyText(*balance) : QStringLiteral("（读取失败）"));
        receipt = MakeReceipt(vx::receipt::Kind::Return, result.ledgerKeys, 0, true, before, balance);
        if (result.askedAfterLoss)
            message.prepend(QStringLiteral("与服务器的连接在过账时中断，已重新连接核实：本次还书已经保存。\n"));
        Tell(message, QStringLiteral("完成"), Icon::Information);
    }
    // As in PostBorrow, the receipt and the message are made before the transaction may be reset.
    const bool keep = !result.posted() && KeepAfterRefusal(result, QStringLiteral("系统出错,业务失败,请重新尝试!"));
    if (!result.posted())
        status = result.status == PostingResult::Status::Unknown ? QStringLiteral("还书是否保存不明，列表保留，请先核对")
                 : keep ? QStringLiteral("还书没有保存，列表保留")
                        : QStringLiteral("还书没有保存，交易作废");
    if (!keep)
        ResetTransaction();
    Report(status);
    if (receipt)
        IssueReceipt(*receipt);
    return result.posted();
}

} // namespace rentaldesk

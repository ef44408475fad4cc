#pragma once
// The money rules of the rental desk, free of widgets and of the database:
// the deposit factor, deposit and daily rent of a loan, the rent due on
// return, the running totals and the amounts of the checkout confirmation.

#include "rentaldesk/desk_export.h"
#include "rentaldesk/deskstate.h"

#include <QDateTime>
#include <QString>

namespace rentaldesk {

// The deposit is never less than nine tenths of the list price.
constexpr double kMinDepositFactor = 0.9;
inline const QString kDepositDiscountKey = QStringLiteral("押金折扣");

// The choice of the administration window that means the full price.
inline const QString kNoDiscount = QStringLiteral("不打折");

// The setting holds tenths of the list price ("9.5" gives 0.95); "不打折"
// gives the full price (1.0); anything else that reads below 9, and an
// empty text, give 0.9.
VX_DESK_EXPORT double DepositFactorFromSetting(const QString& setting);
// Reads [用户配置] 押金折扣 from the settings file; a missing file or key
// gives 0.9.
VX_DESK_EXPORT double ReadDepositFactor(const QString& iniPath);
// Whether the setting is one the administration window offers: none at
// all, "不打折", or 1 to 9.5 in steps of 0.5. Anything else was written by
// hand ("95" would read as 95 times the price) and lends nothing.
VX_DESK_EXPORT bool IsDepositChoice(const QString& setting);

// The list prices the desk lends at: a finite number from 0 to 1,000,000.
// A price outside them (negative, absurd, or no number at all) would take a
// wrong deposit, or pay the borrower one.
constexpr double kMaxListPrice = 1000000;
VX_DESK_EXPORT bool IsLendablePrice(double price);

// Neither amount is rounded here; what is posted (and shown) is each one
// rounded to 2 decimals.
inline double Deposit(double listPrice, double depositFactor) {
    return listPrice * depositFactor;
}
inline double DailyRent(double typeRent, double memberRate) {
    return typeRent * memberRate;
}

// Days from `from` to `to` by the calendar and the clock, with the fraction
// kept (36 hours are 1.5 days); a daylight-saving change does not shift it.
VX_DESK_EXPORT double ElapsedDays(const QDateTime& from, const QDateTime& to);

// The days the rent is charged for: less than one day (a negative span
// too) counts as one day, more counts as it is.
VX_DESK_EXPORT double ChargedDays(const QDateTime& from, const QDateTime& to);

// Rent due on return. Less than one day (a negative span too) costs one
// day's rent, rounded; otherwise days x rent, rounded, but never more than
// the deposit, which is then taken exactly as it is.
VX_DESK_EXPORT double ComputeRent(double deposit, double dailyRent, const QDateTime& returnMoment,
                                  const QDateTime& borrowMoment);
// The same from the date-time texts the return panel shows. A text that is
// no date-time (a rental row without a borrow date) counts as less than a
// day, so the member pays the least rent rather than the whole deposit.
VX_DESK_EXPORT double ComputeRent(double deposit, double dailyRent, const QString& returnText,
                                  const QString& borrowText);

// The running totals under the pending list: the sums of the amounts the
// list shows, which are the amounts posted. A return also totals the rent
// due and what is paid back (the deposits less the rent).
struct ListTotals {
    double dailyRents = 0;
    double deposits = 0;
    double rents = 0;
    double paidBack = 0;
};
VX_DESK_EXPORT ListTotals ComputeListTotals(const QList<PendingItem>& items);
// What a borrow posting takes from the account: the sum of the rounded
// deposits. The checkout confirmation measures the balance against this.
VX_DESK_EXPORT double DepositsToTake(const QList<PendingItem>& items);

// The checkout confirmation: what the member must pay in before the deposits
// can be taken, and what stays available afterwards.
struct ConfirmAmounts {
    double recharge = 0;
    double available = 0;
    double debt = 0; // the part of `recharge` that the member owes already
};
VX_DESK_EXPORT ConfirmAmounts ComputeConfirmAmounts(double deposits, double balance);

// What the confirmation's "完成" does with the amount to recharge and the
// text typed as collected. The collected amount counts as it is credited,
// rounded to 2 decimals.
enum class AcceptStep {
    Accept,   // nothing to recharge: accept at once
    Wait,     // nothing or too little collected: the window stays open
    Recharge, // credit the collected amount, then accept
};
VX_DESK_EXPORT AcceptStep DecideAccept(double recharge, const QString& collectedText);
// Why the confirmation waits (DecideAccept gave Wait), in one line for the
// desk's status line; empty when it does not wait.
VX_DESK_EXPORT QString CollectedRefusal(double recharge, const QString& collectedText);

} // namespace rentaldesk

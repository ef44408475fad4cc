/*
 * Computes the desk's money figures from settings text, prices, moments and pending lists, with no
 * widgets or database. The deposit factor is read from the settings file and parsed by
 * DepositFactorFromSetting; both rent functions rest on ElapsedDays, which joins whole calendar
 * days with the clock difference; ComputeConfirmAmounts gives the recharge that DecideAccept
 * checks the collected text against, and CollectedRefusal words its Wait result. Comparisons go
 * through the amount tolerance helpers, and amounts are rounded to 2 decimals where they are shown
 * or posted.
 */
#include "rentaldesk/deskrules.h"

#include "common/conversions.h"
#include "common/money.h"
#include "common/settings.h"

#include <QFileInfo>

#include <cmath>

namespace rentaldesk {

double DepositFactorFromSetting(const QString& setting) {
    if (vx::RemoveSpaces(setting) == kNoDiscount)
        return 1.0;
    // Divided rather than multiplied by 0.1: 9.5 / 10 is the double nearest
    // 0.95, 9.5 * 0.1 the one after it.
    const double factor = vx::ReadNumber(setting) / 10;
    // Raised to the minimum: "8" reads as 0.8 and gives 0.9, while "9.5" stays 0.95.
    return vx::AmountLess(factor, kMinDepositFactor) ? kMinDepositFactor : factor;
}

double ReadDepositFactor(const QString& iniPath) {
    // A missing file gives the minimum factor, not the full price.
    if (!QFileInfo::exists(iniPath))
        return kMinDepositFactor;
    return DepositFactorFromSetting(vx::IniFile::Read(iniPath, vx::kUserSection, kDepositDiscountKey));
}

bool IsDepositChoice(const QString& setting) {
    const QString text = vx::RemoveSpaces(setting);
    if (text.isEmpty() || text == kNoDiscount)
        return true;
    if (!vx::IsNumberText(text))
        return false;
    // Doubling turns the half steps into whole numbers: "1" gives 2, "9.5" gives 19, "9.7" gives
    // 19.4 and is refused, so 2 to 19 means 1 to 9.5.
    const double halves = vx::ReadNumber(text) * 2;
    return std::isfinite(halves) && halves >= 2 && halves <= 19 && halves == std::floor(halves);
}

bool IsLendablePrice(double price) {
    return std::isfinite(price) && price >= 0 && price <= kMaxListPrice;
}

double ElapsedDays(const QDateTime& from, const QDateTime& to) {
    constexpr double msecsPerDay = 24.0 * 60 * 60 * 1000;
    const qint64 wholeDays = from.date().daysTo(to.date());
    // This may be negative: from day 1 at 18:00 to day 3 at 06:00 is 2 days less 12 hours, 1.5
    // days. Taking the date and the clock time apart keeps a daylight-saving change from shifting
    // the count.
    const int msecs = to.time().msecsSinceStartOfDay() - from.time().msecsSinceStartOfDay();
    return static_cast<double>(wholeDays) + msecs / msecsPerDay;
}

double ChargedDays(const QDateTime& from, const QDateTime& to) {
    const double days = ElapsedDays(from, to);
    return vx::AmountLess(days, 1.0) ? 1.0 : days;
}

double ComputeRent(double deposit, double dailyRent, const QDateTime& returnMoment, const QDateTime& borrowMoment) {
    const double days = ElapsedDays(borrowMoment, returnMoment);
    if (vx::AmountLess(days, 1.0))
        return vx::Round2(dailyRent);
    const double rent = days * dailyRent;
    // The unrounded rent is compared. When it reaches the deposit, the deposit itself is returned,
    // unrounded.
    if (vx::AmountGreaterOrEqual(rent, deposit))
        return deposit;
    return vx::Round2(rent);
}

double ComputeRent(double deposit, double dailyRent, const QString& returnText, const QString& borrowText) {
    QDateTime returnMoment;
    QDateTime borrowMoment;
    // A text that does not parse charges one day's rent, never the deposit.
    if (!vx::ParseDateTimeText(returnText, returnMoment) || !vx::ParseDateTimeText(borrowText, borrowMoment))
        return vx::Round2(dailyRent);
    return ComputeRent(deposit, dailyRent, returnMoment, borrowMoment);
}

ListTotals ComputeListTotals(const QList<PendingItem>& items) {
    ListTotals totals;
    for (const PendingItem& item : items) {
        totals.dailyRents += item.dailyRent;
        totals.deposits += item.deposit;
        totals.rents += item.totalRent;
    }
    totals.dailyRents = vx::Round2(totals.dailyRents);
    totals.deposits = vx::Round2(totals.deposits);
    totals.rents = vx::Round2(totals.rents);
    // This is derived from the rounded totals, so the shown figures add up: deposits 30.00 less
    // rents 4.50 pay back 25.50.
    totals.paidBack = vx::Round2(totals.deposits - totals.rents);
    return totals;
}

double DepositsToTake(const QList<PendingItem>& items) {
    double sum = 0;
    for (const PendingItem& item : items)
        sum += item.deposit;
    return vx::Round2(sum);
}

ConfirmAmounts ComputeConfirmAmounts(double deposits, double balance) {
    // A debt is collected with the deposits: what is recharged brings the
    // balance up to them from below zero.
    if (vx::AmountGreater(deposits, balance))
        return {deposits - balance, 0, vx::Debt(balance)};
    return {0, balance - deposits, 0};
}

AcceptStep DecideAccept(double recharge, const QString& collectedText) {
    if (vx::AmountEqual(recharge, 0))
        return AcceptStep::Accept;
    if (vx::RemoveSpaces(collectedText).isEmpty())
        return AcceptStep::Wait;
    // The amount is rounded as Recharge credits it. With a recharge of 30, a collected "29.9"
    // waits.
    if (vx::AmountLess(vx::Round2(vx::ReadNumber(collectedText)), recharge))
        return AcceptStep::Wait;
    return AcceptStep::Recharge;
}

QString CollectedRefusal(double recharge, const QString& collectedText) {
    // Text is built only for Wait, so Accept and Recharge give an empty line.
    if (DecideAccept(recharge, collectedText) != AcceptStep::Wait)
        return QString();
    if (vx::RemoveSpaces(collectedText).isEmpty())
        return QStringLiteral("没有输入实际收取的金额：还需充值%1元").arg(vx::NumberText(recharge));
    return QStringLiteral("实际收取%1元少于还需充值%2元，没有借出")
        .arg(vx::NumberText(vx::Round2(vx::ReadNumber(collectedText))), vx::NumberText(recharge));
}

} // namespace rentaldesk

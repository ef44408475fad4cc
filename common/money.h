#pragma once
// The bounds every amount of money keeps, and the limit on what one person
// may take in at once. Balances, deposits, rents and ledger amounts stay
// finite and within ±100,000,000 yuan; an amount typed as cash taken in is
// refused above [系统设置] 单笔收款上限.

#include "common/common_export.h"

#include <QString>

namespace vx {

// The largest magnitude any stored amount may have.
constexpr double kMaxMoney = 100000000;
// Finite and within ±kMaxMoney.
VX_COMMON_EXPORT bool IsSaneAmount(double value);

// [系统设置] 单笔收款上限: the most one typed amount may take in.
inline const QString kCollectLimitKey = QStringLiteral("单笔收款上限");
constexpr double kDefaultCollectLimit = 5000;
constexpr double kMinCollectLimit = 1;
constexpr double kMaxCollectLimit = 1000000;

// The limit a setting's text gives: a number from 1 to 1,000,000 is taken
// as it is (to the fen), anything else (empty, no number, out of range)
// gives the default.
VX_COMMON_EXPORT double CollectLimitFromSetting(const QString& setting);
// Why the setting's text cannot be stored (empty when it can): the
// administration window says so rather than storing a limit that reads
// as the default.
VX_COMMON_EXPORT QString CollectLimitSettingError(const QString& setting);

// Why `amount`, typed as money taken in, is refused under `limit`: more
// than the limit, or no finite amount. Empty when it may be taken.
VX_COMMON_EXPORT QString CollectRefusal(double amount, double limit);

// A balance below zero is a debt (欠款): only the rent of a return may
// leave one (a day's rent is due even for a book whose deposit is less);
// the member's next loan collects it before any deposit is taken. The
// amount owed, rounded to 2 decimals (0 for a balance of 0 or above).
VX_COMMON_EXPORT double Debt(double balance);
// "欠款X元" for a balance in debt, empty otherwise.
VX_COMMON_EXPORT QString DebtText(double balance);

namespace settings {
// The limit of soft.ini, read each time (the administration window may
// change it while a window is open).
VX_COMMON_EXPORT double CollectLimit();
} // namespace settings

} // namespace vx

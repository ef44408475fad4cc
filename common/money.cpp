/*
 * Checks amounts against the money bounds and the per-collection limit, and turns a negative
 * balance into a debt. CollectLimitFromSetting falls back to the default whenever
 * CollectLimitSettingError finds fault, so a stored setting and the limit it gives agree on what
 * is accepted.
 */
#include "common/money.h"

#include "common/conversions.h"
#include "common/settings.h"

#include <cmath>

namespace vx {

bool IsSaneAmount(double value) {
    return std::isfinite(value) && std::fabs(value) <= kMaxMoney;
}

QString CollectLimitSettingError(const QString& setting) {
    const QString text = setting.trimmed();
    if (!IsNumberText(text))
        return QStringLiteral("单笔收款上限“%1”不是数字，请输入%2到%3之间的金额。")
            .arg(text, NumberText(kMinCollectLimit), NumberText(kMaxCollectLimit));
    const double value = ReadNumber(text);
    // ReadNumber may still give a non-finite value, so that is checked before the bounds; the
    // bounds go through AmountLess and AmountGreater rather than raw comparisons.
    if (!std::isfinite(value) || AmountLess(value, kMinCollectLimit) || AmountGreater(value, kMaxCollectLimit))
        return QStringLiteral("单笔收款上限%1元不在%2到%3元之间。")
            .arg(text, NumberText(kMinCollectLimit), NumberText(kMaxCollectLimit));
    return QString();
}

double CollectLimitFromSetting(const QString& setting) {
    if (!CollectLimitSettingError(setting).isEmpty())
        return kDefaultCollectLimit;
    // Trimmed as in the check, so " 200 " gives 200.
    return Round2(ReadNumber(setting.trimmed()));
}

QString CollectRefusal(double amount, double limit) {
    if (!std::isfinite(amount))
        return QStringLiteral("收款金额不是有效的数字，没有收取。");
    if (AmountGreater(amount, limit))
        return QStringLiteral("金额%1元超过单笔收款上限%2元，没有收取。").arg(MoneyText(amount), MoneyText(limit));
    return QString();
}

double Debt(double balance) {
    // A balance of -30 gives 30; a balance of 0 or more gives 0.
    return AmountLess(balance, 0) ? Round2(-balance) : 0;
}

QString DebtText(double balance) {
    const double debt = Debt(balance);
    return debt > 0 ? QStringLiteral("欠款%1元").arg(MoneyText(debt)) : QString();
}

namespace settings {
double CollectLimit() {
    return CollectLimitFromSetting(IniFile::Read(IniPath(), kSystemSection, kCollectLimitKey));
}
} // namespace settings

} // namespace vx

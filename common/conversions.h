#pragma once
// The text forms, number reading, rounding and code rules that every window
// and library of the system shares. Nothing here touches a widget.

#include "common/common_export.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace vx {

// Number text form: integers as digits, reals as "%.13g" (22.5, 0, 31.6635).
VX_COMMON_EXPORT QString NumberText(double value);
VX_COMMON_EXPORT QString NumberText(qint64 value);
inline QString NumberText(int value) {
    return NumberText(static_cast<qint64>(value));
}
// A count as people read a large one: digits in groups of three with a
// comma between the groups ("1,234,567", "-12,000", "999"). For figures
// shown to be read, never for texts that are read back or stored.
VX_COMMON_EXPORT QString CountText(qint64 value);
// The same forms written as bytes into `out`, which has room for
// kNumberTextBytes; returns the end of what was written. For list fills,
// which turn millions of values into texts.
constexpr int kNumberTextBytes = 32;
VX_COMMON_EXPORT char* WriteNumberText(double value, char* out);
VX_COMMON_EXPORT char* WriteNumberText(qint64 value, char* out);

// The leading decimal number of a text; full-width digits, signs and points
// count as their half-width forms. A text that does not begin with a number
// reads as 0 ("12.5元" reads 12.5, "abc" reads 0).
VX_COMMON_EXPORT double ReadNumber(const QString& text);

// True when the whole text (spaces around it allowed) is one number; used to
// check user input before it reaches a statement.
VX_COMMON_EXPORT bool IsNumberText(const QString& text);

// Rounding to 2 decimals, half away from zero, of the decimal the double
// stands for (its 15 significant digits), so that 1.005, 2.675 and a price
// times a deposit factor that ends in half a fen (257.15 x 0.9 = 231.435)
// round up as a cashier expects, though their doubles lie just below the
// half. The sign is kept: -1.005 gives -1.01 (and -0.004 gives -0).
// Infinities and NaN come back as they are.
VX_COMMON_EXPORT double Round2(double value);
// An amount of money as receipts, statements and the day's takings show it:
// rounded by Round2 and written with exactly two decimals ("12.50", "-3.00").
VX_COMMON_EXPORT QString MoneyText(double value);

// Amounts compare with a tolerance of 1e-7.
constexpr double kAmountTolerance = 1e-7;
inline bool AmountGreaterOrEqual(double a, double b) {
    return a - b >= -kAmountTolerance;
}
inline bool AmountGreater(double a, double b) {
    return a - b > kAmountTolerance;
}
inline bool AmountLess(double a, double b) {
    return !AmountGreaterOrEqual(a, b);
}
inline bool AmountEqual(double a, double b) {
    return AmountGreaterOrEqual(a, b) && AmountGreaterOrEqual(b, a);
}

// Date texts: "%d年%d月%d日" and, unless zero, the time parts down to the
// last one that is not zero ("2024年3月5日14时7分9秒", "2024年3月5日14时").
VX_COMMON_EXPORT QString DateText(const QDate& date);
VX_COMMON_EXPORT QString DateTimeText(const QDateTime& value);
VX_COMMON_EXPORT QString DateTimeText(int year, int month, int day, int hour, int minute, int second);
// The same text in UTF-8, written into `out`, which has room for
// kDateTimeTextBytes; returns the end of what was written.
constexpr int kDateTimeTextBytes = 96;
VX_COMMON_EXPORT char* WriteDateTimeText(int year, int month, int day, int hour, int minute, int second, char* out);
// The reverse rule; false (and `out` untouched) when the text is not of that form.
VX_COMMON_EXPORT bool ParseDateTimeText(const QString& text, QDateTime& out);
// "2013-2-25": the year-month-day text, without leading zeros, that rental
// rows store as their lending date.
VX_COMMON_EXPORT QString IsoLikeDateText(const QDate& date);

// Removes every half-width (U+0020) and full-width (U+3000) space.
VX_COMMON_EXPORT QString RemoveSpaces(const QString& text);

// The text in GBK. A character without a GBK form becomes "?", as the
// Windows code page would write it.
VX_COMMON_EXPORT QByteArray ToGbk(const QString& text);
// Reads GBK bytes (a settings file copied from a Windows installation).
VX_COMMON_EXPORT QString FromGbk(const QByteArray& bytes);
// Length of the text in GBK bytes (a hanzi counts 2).
VX_COMMON_EXPORT int GbkLength(const QString& text);

// Member numbers and barcodes are 13 bytes: spaces removed, 1 to 12 bytes
// get leading zeros; anything else is returned as it is.
constexpr int kCodeLength = 13;
VX_COMMON_EXPORT QString PadCode(const QString& text);

// Upper-case pinyin initials of a title or name: ASCII letters upper-cased,
// each GB2312 hanzi replaced by the first letter of its initial consonant,
// anything else (a hanzi without initial, full-width signs) kept as it is.
VX_COMMON_EXPORT QString PinyinInitials(const QString& text);

} // namespace vx

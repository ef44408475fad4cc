#include "common/conversions.h"

#include <QRegularExpression>

#include <charconv>
#include <cmath>
#include <cstdio>

#include <iconv.h>

namespace vx {

char* WriteNumberText(double value, char* out) {
    if (value == 0.0) {
        *out = '0'; // never "-0"
        return out + 1;
    }
    // to_chars in general form with a precision is defined as printf's
    // "%.13g", and is several times faster.
    return std::to_chars(out, out + kNumberTextBytes, value, std::chars_format::general, 13).ptr;
}

char* WriteNumberText(qint64 value, char* out) {
    return std::to_chars(out, out + kNumberTextBytes, value).ptr;
}

QString NumberText(double value) {
    char buffer[kNumberTextBytes];
    return QString::fromLatin1(buffer, WriteNumberText(value, buffer) - buffer);
}

QString NumberText(qint64 value) {
    return QString::number(value);
}

QString CountText(qint64 value) {
    // The digits of the magnitude from the number text (which also takes the
    // smallest qint64, whose magnitude has no qint64), the sign put back.
    QString digits = NumberText(value);
    const bool negative = digits.startsWith(u'-');
    if (negative)
        digits.remove(0, 1);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, u',');
    return negative ? u'-' + digits : digits;
}

namespace {

// Full-width digits, signs and points count as their half-width forms.
char16_t HalfWidth(char16_t c) {
    if (c >= 0xFF10 && c <= 0xFF19)
        return static_cast<char16_t>(u'0' + (c - 0xFF10));
    switch (c) {
    case 0xFF0B:
        return u'+';
    case 0xFF0D:
        return u'-';
    case 0xFF0E:
        return u'.';
    case 0xFF45:
        return u'e';
    case 0xFF25:
        return u'E';
    default:
        return c;
    }
}

// Collects the longest leading number of the text (after leading ASCII
// white space) as ASCII: [+-] digits [. digits] [e [+-] digits].
// Returns the number of characters consumed from `text` (0: no number).
qsizetype LeadingNumber(const QString& text, std::string& out) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto at = [&](qsizetype k) -> char16_t { return k < n ? HalfWidth(text.at(k).unicode()) : u'\0'; };
    auto isDigit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    while (i < n && (text.at(i) == u' ' || text.at(i) == u'\t' || text.at(i) == u'\r' || text.at(i) == u'\n'))
        ++i;
    out.clear();
    if (at(i) == u'+' || at(i) == u'-')
        out.push_back(static_cast<char>(at(i++)));
    qsizetype digits = 0;
    while (isDigit(at(i))) {
        out.push_back(static_cast<char>(at(i++)));
        ++digits;
    }
    if (at(i) == u'.') {
        qsizetype j = i + 1;
        std::string fraction;
        while (isDigit(at(j)))
            fraction.push_back(static_cast<char>(at(j++)));
        if (digits > 0 || !fraction.empty()) {
            out.push_back('.');
            out += fraction;
            digits += static_cast<qsizetype>(fraction.size());
            i = j;
        }
    }
    if (digits == 0)
        return 0;
    if (at(i) == u'e' || at(i) == u'E') {
        qsizetype j = i + 1;
        std::string exponent = "e";
        if (at(j) == u'+' || at(j) == u'-')
            exponent.push_back(static_cast<char>(at(j++)));
        qsizetype expDigits = 0;
        while (isDigit(at(j))) {
            exponent.push_back(static_cast<char>(at(j++)));
            ++expDigits;
        }
        if (expDigits > 0) {
            out += exponent;
            i = j;
        }
    }
    return i;
}

double ParseAscii(const std::string& number) {
    double value = 0.0;
    const char* first = number.data();
    if (!number.empty() && number.front() == '+')
        ++first;
    const auto result = std::from_chars(first, number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return number.front() == '-' ? -HUGE_VAL : HUGE_VAL;
    return result.ec == std::errc() ? value : 0.0;
}

} // namespace

double ReadNumber(const QString& text) {
    std::string number;
    if (LeadingNumber(text, number) == 0)
        return 0.0;
    return ParseAscii(number);
}

bool IsNumberText(const QString& text) {
    const QString trimmed = text.trimmed();
    std::string number;
    const qsizetype used = LeadingNumber(trimmed, number);
    return used > 0 && used == trimmed.size() && std::isfinite(ParseAscii(number));
}

double Round2(double value) {
    const double magnitude = std::fabs(value);
    if (!std::isfinite(magnitude))
        return value;
    // From 10^12 on, the 15 significant digits hold no more than the fen,
    // and a double no more than a few decimals: the scaled value is rounded
    // as it is (a huge value, which has no decimals, stays as it is).
    if (magnitude >= 1e12) {
        const double fen = magnitude * 100.0;
        if (!std::isfinite(fen) || fen >= 0x1p53)
            return value;
        const double rounded = std::round(fen) / 100.0;
        return value < 0 ? -rounded : rounded;
    }
    // The decimal the double stands for is its 15 significant digits: a
    // price times a deposit factor that is 231.435 in decimal is the double
    // 231.43499999999997, whose 15 digits read 231.435 again. That decimal
    // is rounded to the fen in integers, half away from zero.
    //
    // The 15 digits and the scaled double differ by less than 10^-14 of the
    // value, so unless the scaled value lies that close to a half fen both
    // round alike, and the rounding is decided without writing the digits
    // (list fills round millions of amounts).
    const double scaled = magnitude * 100.0;
    const double whole = std::trunc(scaled);
    const double fraction = scaled - whole; // exact
    if (std::fabs(fraction - 0.5) > scaled * 1e-13) {
        const double rounded = (fraction > 0.5 ? whole + 1.0 : whole) / 100.0;
        return value < 0 ? -rounded : rounded;
    }
    char text[kNumberTextBytes];
    const char* const end =
        std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 14).ptr;
    // "d.dddddddddddddde+XX": 15 digits, then the power of ten of the first.
    qint64 digits = text[0] - '0';
    for (int i = 2; i < 16; ++i)
        digits = digits * 10 + (text[i] - '0');
    int exponent = 0;
    std::from_chars(text + 18, end, exponent);
    if (text[17] == '-')
        exponent = -exponent;
    // The digits are in units of 10^(exponent - 14); those below the fen go.
    const int dropped = 12 - exponent;
    qint64 fen = 0;
    if (dropped <= 0) { // 999999999999.9999, whose 15 digits read 1.00000000000000e+12
        fen = digits;
    } else if (dropped <= 15) {
        qint64 unit = 1;
        for (int i = 0; i < dropped; ++i)
            unit *= 10;
        fen = digits / unit;
        if ((digits % unit) * 2 >= unit)
            ++fen;
    } // else below a tenth of a fen: 0
    const double rounded = static_cast<double>(fen) / 100.0;
    return value < 0 ? -rounded : rounded;
}

QString MoneyText(double value) {
    const double rounded = Round2(value);
    // -0.004 rounds to -0: shown as 0.00, never as -0.00.
    return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

QString DateText(const QDate& date) {
    return DateTimeText(date.year(), date.month(), date.day(), 0, 0, 0);
}

char* WriteDateTimeText(int year, int month, int day, int hour, int minute, int second, char* out) {
    char* const end = out + kDateTimeTextBytes;
    auto put = [&](int number, const char* unit) {
        out = std::to_chars(out, end, number).ptr;
        for (const char* u = unit; *u; ++u)
            *out++ = *u;
    };
    put(year, "年");
    put(month, "月");
    put(day, "日");
    if (second != 0 || minute != 0 || hour != 0)
        put(hour, "时");
    if (second != 0 || minute != 0)
        put(minute, "分");
    if (second != 0)
        put(second, "秒");
    return out;
}

QString DateTimeText(int year, int month, int day, int hour, int minute, int second) {
    char buffer[kDateTimeTextBytes];
    const char* end = WriteDateTimeText(year, month, day, hour, minute, second, buffer);
    return QString::fromUtf8(buffer, end - buffer);
}

QString DateTimeText(const QDateTime& value) {
    const QDate d = value.date();
    const QTime t = value.time();
    return DateTimeText(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

bool ParseDateTimeText(const QString& text, QDateTime& out) {
    static const QRegularExpression pattern(QStringLiteral(
        "^\\s*(\\d{1,4})年(\\d{1,2})月(\\d{1,2})日(?:(\\d{1,2})时(?:(\\d{1,2})分(?:(\\d{1,2})秒)?)?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return false;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

QString IsoLikeDateText(const QDate& date) {
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

QString RemoveSpaces(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c != u' ' && c != QChar(0x3000))
            result.append(c);
    }
    return result;
}

namespace {

bool IsAscii(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Converts between UTF-8 and another encoding; an unconvertible character
// becomes `replacement` and the conversion goes on after it.
QByteArray Convert(const QByteArray& input, const char* to, const char* from, const QByteArray& replacement,
                   bool skipUtf8Char) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    QByteArray output(input.size() * 2 + 16, Qt::Uninitialized);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    char* out = output.data();
    size_t outLeft = static_cast<size_t>(output.size());
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG) {
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2);
            out = output.data() + used;
            outLeft = static_cast<size_t>(output.size() - used);
            continue;
        }
        // EILSEQ or EINVAL: replace one character (or byte) and go on.
        size_t skip = 1;
        if (skipUtf8Char) {
            const auto lead = static_cast<unsigned char>(*in);
            skip = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        }
        skip = std::min(skip, inLeft);
        in += skip;
        inLeft -= skip;
        if (outLeft < static_cast<size_t>(replacement.size()) + 8) {
            const qsizetype used = out - output.data();
            output.resize(output.size() * 2 + replacement.size());
            out = output.data() + used;
            outLeft = static_cast<size_t>(output.size() - used);
        }
        std::memcpy(out, replacement.constData(), static_cast<size_t>(replacement.size()));
        out += replacement.size();
        outLeft -= static_cast<size_t>(replacement.size());
    }
    iconv_close(cd);
    output.truncate(out - output.data());
    return output;
}

} // namespace

QByteArray ToGbk(const QString& text) {
    if (IsAscii(text))
        return text.toLatin1();
    return Convert(text.toUtf8(), "GBK", "UTF-8", QByteArrayLiteral("?"), true);
}

QString FromGbk(const QByteArray& bytes) {
    return QString::fromUtf8(Convert(bytes, "UTF-8", "GBK", QByteArrayLiteral("\xEF\xBF\xBD"), false));
}

int GbkLength(const QString& text) {
    if (IsAscii(text))
        return static_cast<int>(text.size());
    return static_cast<int>(ToGbk(text).size());
}

QString PadCode(const QString& text) {
    const QString code = RemoveSpaces(text);
    const int length = GbkLength(code);
    if (length >= 1 && length < kCodeLength)
        return QString(kCodeLength - length, u'0') + code;
    return code;
}

} // namespace vx

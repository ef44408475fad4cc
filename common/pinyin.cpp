#include "common/conversions.h"
#include "common/pinyin_table.h"

namespace vx {

QString PinyinInitials(const QString& text) {
    QString result;
    result.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        if (c < 0x80) {
            // Single-byte character: kept, with a-z turned to A-Z.
            result.append(QChar(c >= U'a' && c <= U'z' ? c - (U'a' - U'A') : c));
            continue;
        }
        const char initial = detail::PinyinInitialOf(c);
        if (initial != '\0')
            result.append(QLatin1Char(initial));
        else
            result.append(QString::fromUcs4(&c, 1)); // no initial, or not a GB2312 hanzi: kept as it is
    }
    return result;
}

} // namespace vx

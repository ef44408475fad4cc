#pragma once

namespace vx::detail {
// The upper-case first letter of the initial consonant of a GB2312 hanzi's
// first reading, or '\0' when it has none or is no GB2312 hanzi.
char PinyinInitialOf(char32_t codePoint);
} // namespace vx::detail

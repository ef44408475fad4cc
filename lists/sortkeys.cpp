#include "lists/sortkeys.h"

#include <algorithm>
#include <cstring>

namespace vx::lists {

namespace {

unsigned char Lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The database's NOCASE comparison: ASCII letters folded, the first n bytes
// compared up to a NUL byte of the left side, then the shorter text first.
int CompareNoCase(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb) {
    const std::size_t n = std::min(na, nb);
    for (std::size_t i = 0; i < n; ++i) {
        const int d = static_cast<int>(Lower(a[i])) - static_cast<int>(Lower(b[i]));
        if (d != 0 || a[i] == 0)
            return d;
    }
    return na < nb ? -1 : na > nb ? 1 : 0;
}

bool AllSpaces(const unsigned char* p, std::size_t n) {
    return std::all_of(p, p + n, [](unsigned char c) { return c == ' '; });
}

int CompareBytes(const unsigned char* a, std::size_t na, const unsigned char* b, std::size_t nb, bool padded) {
    const std::size_t n = std::min(na, nb);
    const int c = n ? std::memcmp(a, b, n) : 0;
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (padded && AllSpaces(a + n, na - n) && AllSpaces(b + n, nb - n))
        return 0;
    return na < nb ? -1 : na > nb ? 1 : 0;
}

// Integers and reals by their exact values (a 64-bit integer may be beyond
// what a double holds exactly).
int CompareNumbers(long double a, long double b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

} // namespace

Collation CollationNamed(const QString& name) {
    if (name.compare(QLatin1String("NOCASE"), Qt::CaseInsensitive) == 0)
        return Collation::NoCase;
    if (name.compare(QLatin1String("RTRIM"), Qt::CaseInsensitive) == 0)
        return Collation::RTrim;
    return Collation::Binary;
}

SortKeys::SortKeys(Collation collation) : m_collation(collation) {}

void SortKeys::reserve(std::size_t rows) {
    m_keys.reserve(rows);
}

void SortKeys::addNull() {
    Key key{};
    key.cls = Class::Null;
    key.row = static_cast<std::uint32_t>(m_keys.size());
    m_keys.push_back(key);
}

void SortKeys::addInteger(std::int64_t value) {
    Key key{};
    key.cls = Class::Integer;
    key.row = static_cast<std::uint32_t>(m_keys.size());
    key.integer = value;
    m_keys.push_back(key);
}

void SortKeys::addReal(double value) {
    Key key{};
    key.cls = Class::Real;
    key.row = static_cast<std::uint32_t>(m_keys.size());
    key.real = value;
    m_keys.push_back(key);
}

void SortKeys::addText(const char* utf8, std::size_t size) {
    addBytes(Class::Text, utf8, size);
}

void SortKeys::addBlob(const char* bytes, std::size_t size) {
    addBytes(Class::Blob, bytes, size);
}

void SortKeys::addBytes(Class cls, const char* data, std::size_t size) {
    Key key{};
    key.cls = cls;
    key.row = static_cast<std::uint32_t>(m_keys.size());
    key.size = static_cast<std::uint32_t>(size);
    key.offset = m_bytes.size();
    m_bytes.append(data, size);
    m_keys.push_back(key);
}

int SortKeys::compare(const Key& a, const Key& b) const {
    const bool numberA = a.cls == Class::Integer || a.cls == Class::Real;
    const bool numberB = b.cls == Class::Integer || b.cls == Class::Real;
    if (numberA && numberB) {
        if (a.cls == Class::Integer && b.cls == Class::Integer)
            return a.integer < b.integer ? -1 : a.integer > b.integer ? 1 : 0;
        if (a.cls == Class::Real && b.cls == Class::Real)
            return a.real < b.real ? -1 : a.real > b.real ? 1 : 0;
        const long double x = a.cls == Class::Integer ? static_cast<long double>(a.integer) : a.real;
        const long double y = b.cls == Class::Integer ? static_cast<long double>(b.integer) : b.real;
        return CompareNumbers(x, y);
    }
    // NULL, then numbers, then texts, then blobs.
    const int rankA = a.cls == Class::Null ? 0 : numberA ? 1 : a.cls == Class::Text ? 2 : 3;
    const int rankB = b.cls == Class::Null ? 0 : numberB ? 1 : b.cls == Class::Text ? 2 : 3;
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    if (rankA == 0)
        return 0;
    const auto* pa = reinterpret_cast<const unsigned char*>(m_bytes.data() + a.offset);
    const auto* pb = reinterpret_cast<const unsigned char*>(m_bytes.data() + b.offset);
    if (a.cls == Class::Blob)
        return CompareBytes(pa, a.size, pb, b.size, false);
    switch (m_collation) {
    case Collation::NoCase:
        return CompareNoCase(pa, a.size, pb, b.size);
    case Collation::RTrim:
        return CompareBytes(pa, a.size, pb, b.size, true);
    case Collation::Binary:
        break;
    }
    return CompareBytes(pa, a.size, pb, b.size, false);
}

bool SortKeys::orderNumbers(std::vector<std::uint32_t>& rows) const {
    // The usual case, a numeric field: NULLs (in row order), then the
    // numbers by a stable radix sort of their values mapped to unsigned
    // integers of the same order. Only when all numbers are integers or all
    // are reals; a mix takes the general way.
    bool integers = false, reals = false;
    for (const Key& key : m_keys) {
        if (key.cls == Class::Integer)
            integers = true;
        else if (key.cls == Class::Real)
            reals = true;
        else if (key.cls != Class::Null)
            return false;
    }
    if (integers && reals)
        return false;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> values;
    values.reserve(m_keys.size());
    for (const Key& key : m_keys) {
        if (key.cls == Class::Null) {
            rows.push_back(key.row);
            continue;
        }
        std::uint64_t bits;
        if (key.cls == Class::Integer) {
            bits = static_cast<std::uint64_t>(key.integer) ^ (std::uint64_t{1} << 63);
        } else {
            // -0 equals 0; a negative real has all bits inverted, a positive
            // one its sign bit set, so that larger maps to larger.
            const double value = key.real == 0.0 ? 0.0 : key.real;
            std::memcpy(&bits, &value, sizeof bits);
            bits = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
        }
        values.emplace_back(bits, key.row);
    }
    std::vector<std::pair<std::uint64_t, std::uint32_t>> scratch(values.size());
    for (int shift = 0; shift < 64; shift += 8) {
        std::size_t counts[257] = {};
        for (const auto& v : values)
            ++counts[((v.first >> shift) & 0xff) + 1];
        if (counts[((values.empty() ? 0 : values.front().first >> shift) & 0xff) + 1] == values.size())
            continue; // every value has the same byte here
        for (int b = 0; b < 256; ++b)
            counts[b + 1] += counts[b];
        for (const auto& v : values)
            scratch[counts[(v.first >> shift) & 0xff]++] = v;
        values.swap(scratch);
    }
    for (const auto& v : values)
        rows.push_back(v.second);
    return true;
}

std::vector<std::uint32_t> SortKeys::order(bool descending) const {
    std::vector<std::uint32_t> rows;
    rows.reserve(m_keys.size());
    if (!orderNumbers(rows)) {
        rows.clear();
        // The keys themselves are sorted (not indexes into them), so the
        // sort walks memory in order; the row number settles ties, which
        // keeps equal keys in the order they were added.
        std::vector<Key> keys = m_keys;
        std::sort(keys.begin(), keys.end(), [this](const Key& a, const Key& b) {
            const int c = compare(a, b);
            return c != 0 ? c < 0 : a.row < b.row;
        });
        for (const Key& key : keys)
            rows.push_back(key.row);
    }
    if (descending)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

} // namespace vx::lists

#pragma once
// Sorting list rows in memory the way the database orders them: a whole
// table sorted by one field comes out in the order "order by <field> asc"
// (or desc) gives, without reading the table through an index one row at a
// time.
//
// The order is SQLite's: NULL first, then numbers (integers and reals
// compared by value), then texts by the field's collation, then blobs. Rows
// with equal keys keep the order in which they were added; a descending sort
// is the ascending one reversed, which is how the database reads an index on
// the field backwards. Add the rows in key order (the table's own order) and
// equal keys come out as the database lists them.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx::lists {

enum class Collation {
    Binary, // byte by byte
    NoCase, // ASCII letters compared without regard to case
    RTrim,  // byte by byte, trailing spaces ignored
};

// The collation of the name a table declares for a field ("NOCASE",
// "RTRIM"; anything else compares byte by byte).
Collation CollationNamed(const QString& name);

class SortKeys {
public:
    explicit SortKeys(Collation collation = Collation::Binary);

    void reserve(std::size_t rows);
    std::size_t size() const { return m_keys.size(); }

    // One key per row, in row order.
    void addNull();
    void addInteger(std::int64_t value);
    void addReal(double value);
    void addText(const char* utf8, std::size_t size);
    void addBlob(const char* bytes, std::size_t size);

    // The rows in sorted order, as positions in the order they were added.
    std::vector<std::uint32_t> order(bool descending) const;

private:
    enum class Class : std::uint8_t { Null, Integer, Real, Text, Blob };
    struct Key {
        Class cls;
        std::uint32_t row;
        std::uint32_t size; // text and blob
        union {
            std::int64_t integer;
            double real;
            std::uint64_t offset; // text and blob, into m_bytes
        };
    };
    void addBytes(Class cls, const char* data, std::size_t size);
    int compare(const Key& a, const Key& b) const;
    bool orderNumbers(std::vector<std::uint32_t>& rows) const;

    Collation m_collation;
    std::vector<Key> m_keys;
    std::string m_bytes;
};

} // namespace vx::lists

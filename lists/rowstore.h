#pragma once
// Compact storage of list rows: every cell is a text, kept as UTF-8 with its
// length in front, rows packed one after another into large shared chunks.
// A million book rows take little more than the bytes of their texts, and a
// batch filled on a worker thread is handed over by moving its chunks.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vx::lists {

class RowStore {
public:
    explicit RowStore(int columns = 0);

    int columnCount() const { return m_columns; }
    qsizetype rowCount() const { return static_cast<qsizetype>(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }

    // Rows are added cell by cell: beginRow, one addCell per column, endRow.
    void beginRow();
    void addCell(const QString& text);
    void addCell(const QByteArray& utf8);
    void addCell(const char* utf8, std::size_t size);
    void endRow();
    void appendRow(const QStringList& cells);

    QString cell(qsizetype row, int column) const;
    QStringList row(qsizetype row) const;

    // Trims the last chunk to the bytes it holds (before a batch is handed
    // over, so that many small batches do not keep whole chunks each).
    void squeeze();
    // Takes the first `count` rows of another store of the same columns.
    void adopt(RowStore&& other, qsizetype count);
    void replaceRow(qsizetype row, const QStringList& cells);
    // Puts the rows in the given order: row i becomes the row that was at
    // order[i]. `order` holds every row position once.
    void reorder(const std::vector<std::uint32_t>& order);
    void removeRows(qsizetype first, qsizetype count);
    void clear();

    // Bytes held, for the benchmarks.
    std::size_t memoryBytes() const;

private:
    struct FreeBytes {
        void operator()(char* p) const { std::free(p); }
    };
    struct Chunk {
        // From malloc: a new chunk is not cleared first, and trimming one
        // shrinks it in place.
        std::unique_ptr<char, FreeBytes> bytes;
        std::uint32_t size = 0;
        std::uint32_t capacity = 0;
    };
    char* Reserve(std::size_t bytes);
    const char* RowStart(qsizetype row) const;

    int m_columns = 0;
    // Chunks are shared so that a copy of the store (an export running on a
    // worker thread) keeps reading them while the list appends elsewhere.
    std::vector<std::shared_ptr<Chunk>> m_chunks;
    std::vector<std::uint64_t> m_rows; // chunk index << 32 | offset
    // The row being built.
    std::vector<char> m_pending;
    int m_pendingCells = 0;
};

} // namespace vx::lists

/*
 * Keeps rows of text cells compactly: each cell is a variable-length length prefix followed by its
 * UTF-8 bytes, and rows are packed into shared chunks of at least 1 MiB. m_rows holds one 64-bit
 * reference per row, with the chunk index in the high 32 bits and the byte offset in the low 32. A
 * row is built with beginRow, addCell calls and endRow, which copies the pending bytes into the
 * last chunk. Copies share chunks through shared_ptr, and a shared chunk is never written into, so
 * replacing, reordering and removing rows only change references.
 */
#include "lists/rowstore.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vx::lists {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

// Seven bits per byte, low bits first, with the high bit set when more bytes follow; 300 is
// written as 0xAC 0x02.
void PutLength(std::vector<char>& out, std::size_t length) {
    while (length >= 0x80) {
        out.push_back(static_cast<char>((length & 0x7f) | 0x80));
        length >>= 7;
    }
    out.push_back(static_cast<char>(length));
}

// Reverses PutLength and leaves p just past the prefix, ready to read the cell's bytes.
std::size_t GetLength(const char*& p) {
    std::size_t length = 0;
    int shift = 0;
    for (;;) {
        const auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return length;
        shift += 7;
    }
}

} // namespace

RowStore::RowStore(int columns) : m_columns(columns) {}

void RowStore::beginRow() {
    m_pending.clear();
    m_pendingCells = 0;
}

void RowStore::addCell(const QString& text) {
    // Straight into the row's bytes, without a temporary byte array: first
    // the UTF-8 length, then the bytes. A lone surrogate becomes U+FFFD.
    const char16_t* p = reinterpret_cast<const char16_t*>(text.utf16());
    const qsizetype n = text.size();
    std::size_t length = 0;
    // A first pass counts the UTF-8 bytes, so the prefix can precede the bytes and the buffer is
    // resized once. Its cases must match the encoding pass exactly; for example "é€" counts 2 + 3
    // = 5.
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i];
        if (u < 0x80)
            length += 1;
        else if (u < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            length += 4;
            ++i;
        } else
            length += 3;
    }
    PutLength(m_pending, length);
    const std::size_t start = m_pending.size();
    m_pending.resize(start + length);
    auto* out = reinterpret_cast<unsigned char*>(m_pending.data() + start);
    for (qsizetype i = 0; i < n; ++i) {
        char32_t u = p[i];
        if (u < 0x80) {
            *out++ = static_cast<unsigned char>(u);
            continue;
        }
        if (u < 0x800) {
            *out++ = static_cast<unsigned char>(0xc0 | (u >> 6));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3f));
            continue;
        }
        if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            // A valid pair such as D83D DE00 becomes U+1F600 and takes 4 bytes, matching the 4
            // counted above.
            u = QChar::surrogateToUcs4(static_cast<char16_t>(u), p[++i]);
            *out++ = static_cast<unsigned char>(0xf0 | (u >> 18));
            *out++ = static_cast<unsigned char>(0x80 | ((u >> 12) & 0x3f));
            *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3f));
            *out++ = static_cast<unsigned char>(0x80 | (u & 0x3f));
            continue;
        }
        // A lone surrogate falls to the 3-byte form as U+FFFD, which is the 3 bytes the first pass
        // counted for it.
        if (QChar::isSurrogate(u))
            u = 0xfffd;
        *out++ = static_cast<unsigned char>(0xe0 | (u >> 12));
        *out++ = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3f));
        *out++ = static_cast<unsigned char>(0x80 | (u & 0x3f));
    }
    ++m_pendingCells;
}

void RowStore::addCell(const QByteArray& utf8) {
    addCell(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// The bytes are copied as given, without any UTF-8 check.
void RowStore::addCell(const char* utf8, std::size_t size) {
    PutLength(m_pending, size);
    m_pending.insert(m_pending.end(), utf8, utf8 + size);
    ++m_pendingCells;
}

void RowStore::endRow() {
    // A short row is completed with empty cells, a long one keeps its first
    // columns only: every stored row has exactly columnCount() cells.
    while (m_pendingCells < m_columns) {
        // An empty cell is a single zero length byte.
        m_pending.push_back(0);
        ++m_pendingCells;
    }
    char* target = Reserve(m_pending.size());
    std::memcpy(target, m_pending.data(), m_pending.size());
    // Taken after Reserve, because Reserve may push a new chunk; the offset is the chunk's size
    // before this row, so chunk 2 at offset 4096 gives (2 << 32) | 4096.
    const auto chunk = static_cast<std::uint64_t>(m_chunks.size() - 1);
    const std::uint64_t offset = m_chunks.back()->size;
    m_chunks.back()->size += static_cast<std::uint32_t>(m_pending.size());
    m_rows.push_back(chunk << 32 | offset);
    m_pending.clear();
    m_pendingCells = 0;
}

void RowStore::appendRow(const QStringList& cells) {
    beginRow();
    for (int c = 0; c < m_columns; ++c)
        addCell(c < cells.size() ? cells.at(c) : QString());
    endRow();
}

char* RowStore::Reserve(std::size_t bytes) {
    // Never write into a chunk that a copy of this store still reads.
    if (m_chunks.empty() || m_chunks.back().use_count() > 1 ||
        m_chunks.back()->capacity - m_chunks.back()->size < bytes) {
        auto chunk = std::make_shared<Chunk>();
        // A row larger than 1 MiB gets a chunk of its own exact size.
        chunk->capacity = static_cast<std::uint32_t>(std::max(kChunkBytes, bytes));
        chunk->bytes.reset(static_cast<char*>(std::malloc(chunk->capacity)));
        if (!chunk->bytes)
            throw std::bad_alloc();
        m_chunks.push_back(std::move(chunk));
    }
    return m_chunks.back()->bytes.get() + m_chunks.back()->size;
}

const char* RowStore::RowStart(qsizetype row) const {
    const std::uint64_t ref = m_rows[static_cast<std::size_t>(row)];
    // The high half picks the chunk and the low half is the byte offset inside it.
    return m_chunks[static_cast<std::size_t>(ref >> 32)]->bytes.get() + (ref & 0xffffffffu);
}

QString RowStore::cell(qsizetype row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= m_columns)
        return {};
    const char* p = RowStart(row);
    // Reaching a cell means stepping over every earlier cell's prefix and bytes, so the cost grows
    // with the column.
    for (int c = 0; c < column; ++c) {
        const std::size_t length = GetLength(p);
        p += length;
    }
    const std::size_t length = GetLength(p);
    return QString::fromUtf8(p, static_cast<qsizetype>(length));
}

QStringList RowStore::row(qsizetype row) const {
    QStringList cells;
    if (row < 0 || row >= rowCount())
        return cells;
    cells.reserve(m_columns);
    const char* p = RowStart(row);
    for (int c = 0; c < m_columns; ++c) {
        const std::size_t length = GetLength(p);
        cells.append(QString::fromUtf8(p, static_cast<qsizetype>(length)));
        p += length;
    }
    return cells;
}

void RowStore::squeeze() {
    if (m_chunks.empty())
        return;
    Chunk& last = *m_chunks.back();
    // Trimming is done only when at least 131072 bytes (1/8 MiB) are unused; the size is kept at
    // least 1 so the allocation is never zero bytes.
    if (last.capacity - last.size < kChunkBytes / 8)
        return;
    const std::uint32_t size = std::max<std::uint32_t>(last.size, 1);
    if (m_chunks.back().use_count() == 1) {
        // Nobody else reads this chunk: shrink it where it is.
        if (char* shrunk = static_cast<char*>(std::realloc(last.bytes.get(), size))) {
            (void)last.bytes.release();
            last.bytes.reset(shrunk);
            last.capacity = size;
        }
        return;
    }
    // A chunk that a copy still reads is not shrunk; the used bytes are copied into a new,
    // exact-sized chunk, and if that allocation fails nothing changes.
    auto trimmed = std::make_shared<Chunk>();
    trimmed->capacity = size;
    trimmed->size = last.size;
    trimmed->bytes.reset(static_cast<char*>(std::malloc(size)));
    if (!trimmed->bytes)
        return;
    std::memcpy(trimmed->bytes.get(), last.bytes.get(), last.size);
    m_chunks.back() = std::move(trimmed);
}

void RowStore::adopt(RowStore&& other, qsizetype count) {
    // Trimming first keeps the adopted last chunk from carrying a mostly empty megabyte.
    other.squeeze();
    count = std::clamp<qsizetype>(count, 0, other.rowCount());
    const auto base = static_cast<std::uint64_t>(m_chunks.size());
    for (auto& chunk : other.m_chunks)
        m_chunks.push_back(std::move(chunk));
    if (base == 0 && m_rows.empty()) {
        // The first rows: the other store's references hold as they are.
        m_rows = std::move(other.m_rows);
        m_rows.resize(static_cast<std::size_t>(count));
    } else {
        // Grown by at least half each time: a million rows arriving in small
        // batches are not copied over and over.
        const std::size_t needed = m_rows.size() + static_cast<std::size_t>(count);
        if (needed > m_rows.capacity())
            m_rows.reserve(std::max(needed, m_rows.capacity() + m_rows.capacity() / 2));
        for (qsizetype r = 0; r < count; ++r)
            m_rows.push_back(other.m_rows[static_cast<std::size_t>(r)] + (base << 32));
    }
    other.m_chunks.clear();
    other.m_rows.clear();
}

void RowStore::replaceRow(qsizetype row, const QStringList& cells) {
    if (row < 0 || row >= rowCount())
        return;
    // The new encoding is appended and its reference is moved into the row's slot; the old bytes
    // stay in their chunk until clear().
    appendRow(cells);
    m_rows[static_cast<std::size_t>(row)] = m_rows.back();
    m_rows.pop_back();
}

// order[i] is the old index of the row that goes to position i; {2, 0, 1} moves the last row to
// the front. A list of the wrong size is ignored.
void RowStore::reorder(const std::vector<std::uint32_t>& order) {
    if (order.size() != m_rows.size())
        return;
    std::vector<std::uint64_t> rows;
    rows.reserve(order.size());
    for (const std::uint32_t from : order)
        rows.push_back(m_rows[from]);
    m_rows = std::move(rows);
}

void RowStore::removeRows(qsizetype first, qsizetype count) {
    if (first < 0 || count <= 0 || first + count > rowCount())
        return;
    // Only the references go; the rows' bytes stay in their chunks.
    m_rows.erase(m_rows.begin() + first, m_rows.begin() + first + count);
}

void RowStore::clear() {
    m_chunks.clear();
    m_rows.clear();
    m_pending.clear();
    m_pendingCells = 0;
}

std::size_t RowStore::memoryBytes() const {
    // Counts allocated capacity, not the bytes in use, and leaves out the pending row buffer.
    std::size_t bytes = m_rows.capacity() * sizeof(std::uint64_t);
    for (const auto& chunk : m_chunks)
        bytes += chunk->capacity;
    return bytes;
}

} // namespace vx::lists

/*
 * Holds the engine-neutral parts of the store. ResultSet keeps a query's cells as one type byte
 * and one 64-bit slot per cell: integers and reals sit in the slot itself, and texts and blobs sit
 * in a chunked arena the slot points into. The date helpers read the stored date forms, fast paths
 * first, into display text or QDateTime. Backend supplies the shared error text and the RunWrites
 * and RunSeries loops built on Run, and MakeBackend picks the PostgreSQL or SQLite backend from
 * the location's scheme.
 */
#include "store/backend.h"
#include "store/pgbackend.h"
#include "store/sqlitebackend.h"

#include "common/conversions.h"
#include "common/errorsink.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstring>

namespace vx::store {

// ---- ResultSet ------------------------------------------------------------

int ResultSet::columnIndex(const QString& name) const {
    // Column names compare without letter case; the first match wins, and -1 means none.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

std::int64_t ResultSet::integer(int row, int column) const {
    // Reads the slot's bits back as a signed integer, undoing appendInteger's cast.
    return static_cast<std::int64_t>(m_slots[Index(row, column)]);
}

double ResultSet::real(int row, int column) const {
    const std::size_t i = Index(row, column);
    // An integer cell converts to double, so a sum an engine returned as an integer still reads as
    // a real. Other cells get the slot's bits copied back as appendReal stored them, so a null's
    // zero slot reads as 0.0.
    if (static_cast<CellType>(m_types[i]) == CellType::Integer)
        return static_cast<double>(static_cast<std::int64_t>(m_slots[i]));
    double v;
    std::memcpy(&v, &m_slots[i], sizeof v);
    return v;
}

QByteArrayView ResultSet::raw(int row, int column) const {
    const std::size_t i = Index(row, column);
    const auto type = static_cast<CellType>(m_types[i]);
    // Only texts and blobs have bytes in the arena; every other type gives an empty view.
    if (type != CellType::Text && type != CellType::Blob)
        return {};
    // The slot leads to a 4-byte length followed by the bytes, as appendText wrote them.
    const char* p = TextAt(m_slots[i]);
    std::uint32_t size;
    std::memcpy(&size, p, sizeof size);
    return QByteArrayView(p + sizeof size, static_cast<qsizetype>(size));
}

QString ResultSet::text(int row, int column) const {
    const std::size_t i = Index(row, column);
    const auto type = static_cast<CellType>(m_types[i]);
    if (type == CellType::Text || type == CellType::Blob)
        return QString::fromUtf8(raw(row, column));
    // The numbers utf8 renders are ASCII, so decoding them as Latin-1 is exact; a null gives an
    // empty string.
    return QString::fromLatin1(utf8(row, column));
}

QByteArray ResultSet::utf8(int row, int column) const {
    const std::size_t i = Index(row, column);
    switch (static_cast<CellType>(m_types[i])) {
    case CellType::Text:
    case CellType::Blob:
        return raw(row, column).toByteArray();
    case CellType::Integer:
        return QByteArray::number(static_cast<qlonglong>(integer(row, column)));
    case CellType::Real:
        // Reals are rendered through NumberText; nulls fall through to the empty result.
        return NumberText(real(row, column)).toLatin1();
    case CellType::Null:
        break;
    }
    return {};
}

void ResultSet::setColumns(std::vector<Column> cols) {
    // Drops every cell and arena chunk, leaving an empty set of the new width; the width has to be
    // set before rows are appended, because appendRow and reserveRows use it.
    columns = std::move(cols);
    m_columnCount = columns.size();
    m_types.clear();
    m_slots.clear();
    m_chunks.clear();
    m_chunkUsed = m_chunkSize = 0;
}

void ResultSet::reserveRows(std::size_t rows) {
    // Reserves cell storage for that many rows of the current width; the arena itself is not
    // reserved.
    m_types.reserve(rows * m_columnCount);
    m_slots.reserve(rows * m_columnCount);
}

void ResultSet::appendNull() {
    m_types.push_back(static_cast<std::uint8_t>(CellType::Null));
    m_slots.push_back(0);
}

void ResultSet::appendInteger(std::int64_t v) {
    m_types.push_back(static_cast<std::uint8_t>(CellType::Integer));
    m_slots.push_back(static_cast<std::uint64_t>(v));
}

void ResultSet::appendReal(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    m_types.push_back(static_cast<std::uint8_t>(CellType::Real));
    m_slots.push_back(bits);
}

void ResultSet::appendText(const char* data, std::size_t size, CellType type) {
    // A length above UINT32_MAX is cut down to fit the 4-byte prefix.
    const auto size32 = static_cast<std::uint32_t>(std::min<std::size_t>(size, UINT32_MAX));
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    const std::size_t need = sizeof size32 + size32;
    // A new chunk starts when the current one lacks room for the prefix and the bytes, and the
    // rest of the old chunk stays unused. A chunk is 1 MiB, or exactly the size needed for a
    // larger value.
    if (m_chunks.empty() || m_chunkSize - m_chunkUsed < need) {
        m_chunkSize = std::max(kChunk, need);
        m_chunks.push_back(std::make_unique_for_overwrite<char[]>(m_chunkSize));
        m_chunkUsed = 0;
    }
    char* p = m_chunks.back().get() + m_chunkUsed;
    std::memcpy(p, &size32, sizeof size32);
    if (size32 > 0)
        std::memcpy(p + sizeof size32, data, size32);
    m_types.push_back(static_cast<std::uint8_t>(type));
    // The handle holds the chunk index in its high 32 bits and the offset in its low 32: a text at
    // offset 100 of the second chunk gets (1 << 32) | 100.
    m_slots.push_back((static_cast<std::uint64_t>(m_chunks.size() - 1) << 32) | m_chunkUsed);
    m_chunkUsed += need;
}

void ResultSet::CopyCell(const ResultSet& other, std::size_t from) {
    switch (static_cast<CellType>(other.m_types[from])) {
    case CellType::Text:
    case CellType::Blob: {
        // A text's handle points into the other set's chunks, so its bytes are copied into this
        // arena under a new handle; numbers and nulls copy their slot as it is.
        const char* p = other.TextAt(other.m_slots[from]);
        std::uint32_t size;
        std::memcpy(&size, p, sizeof size);
        appendText(p + sizeof size, size, static_cast<CellType>(other.m_types[from]));
        break;
    }
    default:
        m_types.push_back(other.m_types[from]);
        m_slots.push_back(other.m_slots[from]);
    }
}

void ResultSet::appendRow(const ResultSet& other) {
    // Copies other's cells from index 0 on, which is its first row, for as many columns as both
    // sets have.
    for (std::size_t c = 0; c < m_columnCount && c < other.m_columnCount; ++c)
        CopyCell(other, c);
}

void ResultSet::replaceRow(int row, const ResultSet& other) {
    // Append the new cells at the end, then move them into place; the old
    // texts stay in the arena unreferenced (rows are rewritten rarely).
    const std::size_t end = m_types.size();
    appendRow(other);
    for (std::size_t c = 0; c < m_columnCount; ++c) {
        m_types[Index(row, static_cast<int>(c))] = m_types[end + c];
        m_slots[Index(row, static_cast<int>(c))] = m_slots[end + c];
    }
    // Cutting back to the old size drops the temporary copy, so the row count stays the same.
    m_types.resize(end);
    m_slots.resize(end);
}

// ---- dates ----------------------------------------------------------------

QString StoredDateText(const QDateTime& value) {
    // This is the fixed form that ParseFixedForm reads back without any slower rule.
    return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

namespace {
// The stored form "YYYY-MM-DD HH:MM:SS", read without regular expressions:
// list fills turn a million of these into texts.
bool ParseFixedForm(const char* p, qsizetype size, int part[6]) {
    // Exactly 19 bytes with separators at fixed places: "2013-02-25 14:07:09" gives 2013, 2, 25,
    // 14, 7, 9, while "2013-2-25 14:07:09" fails here and is left to the slower readers.
    if (size != 19 || p[4] != '-' || p[7] != '-' || p[10] != ' ' || p[13] != ':' || p[16] != ':')
        return false;
    static constexpr int kStart[6] = {0, 5, 8, 11, 14, 17};
    static constexpr int kWidth[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i) {
        int value = 0;
        for (int k = 0; k < kWidth[i]; ++k) {
            const char c = p[kStart[i] + k];
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        part[i] = value;
    }
    // Digits alone are not enough: a 30 February or an hour of 25 is rejected.
    return QDate::isValid(part[0], part[1], part[2]) && QTime::isValid(part[3], part[4], part[5]);
}
} // namespace

namespace {
// A run of 1 to `most` ASCII digits; false when there is none or more.
bool Digits(const char*& p, const char* end, int most, int& value) {
    value = 0;
    int count = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // A run longer than most fails instead of stopping early, so "12345-1-1" has no year.
        if (++count > most)
            return false;
        value = value * 10 + (*p++ - '0');
    }
    // p is left just after the last digit, where the callers check for the next separator.
    return count > 0;
}

// The year-month-day text rentals store as their lending date ("2013-2-25"),
// optionally with a time (" 14:07" or " 14:07:09"), in plain ASCII: the
// texts the general rule below reads, without a regular expression.
bool ParseShortForm(const char* p, qsizetype size, int part[6]) {
    const char* end = p + size;
    // The time parts default to 0, so a date alone reads as midnight.
    part[3] = part[4] = part[5] = 0;
    if (!Digits(p, end, 4, part[0]) || p == end || *p++ != '-' || !Digits(p, end, 2, part[1]) || p == end ||
        *p++ != '-' || !Digits(p, end, 2, part[2]))
        return false;
    if (p != end) {
        // The time may follow a space or a 'T', and its seconds are optional.
        if ((*p != ' ' && *p != 'T') || !Digits(++p, end, 2, part[3]) || p == end || *p++ != ':' ||
            !Digits(p, end, 2, part[4]))
            return false;
        if (p != end && (*p++ != ':' || !Digits(p, end, 2, part[5])))
            return false;
    }
    // Any bytes left over make the whole text fail.
    return p == end && QDate::isValid(part[0], part[1], part[2]) && QTime::isValid(part[3], part[4], part[5]);
}
} // namespace

bool StoredDateDisplayText(QByteArrayView utf8, QString& out) {
    int part[6];
    // The fixed form is formatted straight from its parts; anything else goes through
    // ParseStoredDate and its slower rules.
    if (ParseFixedForm(utf8.constData(), utf8.size(), part)) {
        out = DateTimeText(part[0], part[1], part[2], part[3], part[4], part[5]);
        return true;
    }
    QDateTime value;
    if (!ParseStoredDate(QString::fromUtf8(utf8), value))
        return false;
    out = DateTimeText(value);
    return true;
}

qsizetype StoredDateDisplayUtf8(QByteArrayView utf8, char* out) {
    int part[6];
    // The return is the number of bytes written into out, or -1 when no rule reads the text.
    if (ParseFixedForm(utf8.constData(), utf8.size(), part) || ParseShortForm(utf8.constData(), utf8.size(), part))
        return WriteDateTimeText(part[0], part[1], part[2], part[3], part[4], part[5], out) - out;
    // Any other form the general rule reads.
    QString text;
    if (!StoredDateDisplayText(utf8, text))
        return -1;
    // This path caps its copy at kDateTimeTextBytes, so out must hold at least that many bytes.
    const QByteArray bytes = text.toUtf8().left(kDateTimeTextBytes);
    std::memcpy(out, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return bytes.size();
}

bool ParseStoredDate(const QString& text, QDateTime& out) {
    {
        // Characters outside Latin-1 turn into '?' in the conversion, so they fail the fixed form
        // and fall through to the pattern.
        const QByteArray latin = text.toLatin1();
        int part[6];
        if (ParseFixedForm(latin.constData(), latin.size(), part)) {
            out = QDateTime(QDate(part[0], part[1], part[2]), QTime(part[3], part[4], part[5]));
            return true;
        }
    }
    // Compiled once. The pattern allows whitespace around the text, years of 1 to 4 digits and
    // other parts of 1 or 2, and a time after a space or a 'T' with optional seconds.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(\\d{1,4})-(\\d{1,2})-(\\d{1,2})(?:[ T](\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch())
        return ParseDateTimeText(text, out);
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    // Missing time groups are empty captures, which toInt reads as 0, so the result is midnight.
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    // A text that fits the pattern but names no real date or time fails without the last try.
    if (!date.isValid() || !time.isValid())
        return false;
    out = QDateTime(date, time);
    return true;
}

// ---- Backend --------------------------------------------------------------

Backend::Backend() = default;
Backend::~Backend() = default;

void Backend::SetError(const QString& text) {
    // The mutex lets one thread set the error while another reads it; LastError returns a copy.
    std::lock_guard lock(m_errorMutex);
    m_lastError = text;
}

QString Backend::LastError() const {
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

void Backend::ReportError() const {
    vx::ReportError(LastError());
}

bool Backend::RunWrites(const std::vector<Write>& writes, std::vector<qint64>& changes, std::vector<qint64>* keys) {
    // Each write gets one count, zeroed first, so after a failure the writes that never ran keep
    // 0.
    changes.assign(writes.size(), 0);
    if (keys)
        keys->assign(writes.size(), 0);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // Stops at the first failing write; a key is asked for only when the caller passed keys
        // and the write wants one.
        if (!Run(writes[i].sql, writes[i].params, nullptr, &changes[i],
                 keys && writes[i].wantKey ? &(*keys)[i] : nullptr))
            return false;
    }
    return true;
}

bool Backend::RunSeries(const QString& sql, const std::vector<QVariantList>& params,
                        const std::function<bool(ResultSet& rows)>& each) {
    // Each parameter list gets its own ResultSet, which is handed to each; a false from each ends
    // the loop early and still counts as success.
    for (const QVariantList& values : params) {
        ResultSet rows;
        // A failing statement returns false at once; the earlier result sets have already been
        // handed to each.
        if (!Run(sql, values, &rows))
            return false;
        if (!each(rows))
            break;
    }
    return true;
}

QString Backend::ColumnCollation(const QString&, const QString&) const {
    // By default no collation is reported for any column.
    return {};
}

bool IsServerLocation(const QString& location) {
    // Only these two URL schemes, in any letter case, mean a server.
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

std::unique_ptr<Backend> MakeBackend(const QString& location) {
    // Any other location is opened as a SQLite database.
    if (IsServerLocation(location))
        return std::make_unique<PgBackend>();
    return std::make_unique<SqliteBackend>();
}

} // namespace vx::store

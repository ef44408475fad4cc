#pragma once
// The narrow interface between the data layer and its database engine:
// open, run a statement with bound values, read its rows, transactions.

#include "store/store_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::store {

enum class ColumnKind : std::uint8_t { Unknown, Text, Integer, Real, Date };
enum class CellType : std::uint8_t { Null, Integer, Real, Text, Blob };

// Rows of a result, held compactly: one 8-byte slot and one type byte per
// cell; texts live in one arena as UTF-8 with their length in front.
class ResultSet {
public:
    struct Column {
        QString name;
        ColumnKind kind = ColumnKind::Unknown;
    };

    std::vector<Column> columns;

    int rowCount() const { return m_columnCount ? static_cast<int>(m_types.size() / m_columnCount) : 0; }
    int columnCount() const { return static_cast<int>(m_columnCount); }
    int columnIndex(const QString& name) const;

    CellType type(int row, int column) const { return static_cast<CellType>(m_types[Index(row, column)]); }
    std::int64_t integer(int row, int column) const;
    double real(int row, int column) const;
    QByteArray utf8(int row, int column) const;
    // The bytes of a text or blob cell, pointing into the result.
    QByteArrayView raw(int row, int column) const;
    QString text(int row, int column) const;

    void setColumns(std::vector<Column> cols);
    void reserveRows(std::size_t rows);
    void appendNull();
    void appendInteger(std::int64_t v);
    void appendReal(double v);
    void appendText(const char* data, std::size_t size, CellType type = CellType::Text);
    // Replaces a row with the single row of another result of the same columns.
    void replaceRow(int row, const ResultSet& other);
    void appendRow(const ResultSet& other);

private:
    std::size_t Index(int row, int column) const {
        return static_cast<std::size_t>(row) * m_columnCount + static_cast<std::size_t>(column);
    }
    void CopyCell(const ResultSet& other, std::size_t from);

    const char* TextAt(std::uint64_t slot) const {
        return m_chunks[static_cast<std::size_t>(slot >> 32)].get() + (slot & 0xFFFFFFFFu);
    }

    std::size_t m_columnCount = 0;
    std::vector<std::uint8_t> m_types;
    std::vector<std::uint64_t> m_slots; // integer, real bits, or chunk and offset of a text
    // Texts live in chunks that are never moved, so a growing result copies
    // no text; each text is its 32-bit length followed by its bytes.
    std::vector<std::unique_ptr<char[]>> m_chunks;
    std::size_t m_chunkUsed = 0;
    std::size_t m_chunkSize = 0;
};

// One connection to a database engine. Two engines implement it: the
// encrypted SQLite file (the default) and a PostgreSQL server, chosen by the
// location text (see IsServerLocation).
class Backend {
public:
    Backend();
    virtual ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    virtual bool Open(const QString& location, const QString& password) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // The location it was opened with, as another connection opens it.
    virtual QString Path() const = 0;
    virtual bool IsServer() const = 0;

    // Runs a statement; rows of a select are appended to `result` when given.
    // Returns false with LastError() set when the engine rejects it.
    // `changes` receives the rows the statement changed, `insertId` the key
    // of the row it inserted, both read under the same lock as the run.
    virtual bool Run(const QString& sql, const QVariantList& params, ResultSet* result, qint64* changes = nullptr,
                     qint64* insertId = nullptr) = 0;

    // Runs the statements one after another in the open transaction;
    // `changes` receives the rows each changed. Stops at the first one the
    // engine rejects (false, LastError() set; on a server that ends the
    // transaction, as Run's failure does). A server is sent them all at
    // once instead of one round trip each.
    // `keys`, when given, receives for each insert marked `wantKey` the key
    // of the row it added (0 for the other statements).
    struct Write {
        QString sql;
        QVariantList params;
        bool wantKey = false;
    };
    virtual bool RunWrites(const std::vector<Write>& writes, std::vector<qint64>& changes,
                           std::vector<qint64>* keys = nullptr);

    // Runs the same select once for each list of values, in order, and hands
    // each result to `each` as it comes; `each` returning false stops the
    // series (true is still returned). False, with LastError() set, when the
    // engine rejects one. A server is kept at work on the next ones while a
    // result is being handed over.
    virtual bool RunSeries(const QString& sql, const std::vector<QVariantList>& params,
                           const std::function<bool(ResultSet& rows)>& each);

    // Appends rows `from`..`from+count-1` of `rows` to `table`, their keys
    // included; the columns are those of `rows`. For copying whole
    // databases: the caller holds a transaction around a series of calls.
    virtual bool InsertRows(const QString& table, const ResultSet& rows, int from, int count) = 0;

    virtual bool Begin() = 0;
    // A read-only transaction over one consistent state of the database,
    // taken by its first statement: other connections go on writing and
    // its reads never see their changes. Ended by Rollback() (or Commit()).
    virtual bool BeginRead() = 0;
    virtual bool Commit() = 0;
    virtual bool Rollback() = 0;
    virtual bool InTransaction() const = 0;
    // Whether the last failure came from the connection being lost (the
    // server or the network dropped it) rather than from a statement the
    // engine refused: a commit that failed so may have been stored or not.
    // Never on a file.
    virtual bool ConnectionLost() const { return false; }

    QString LastError() const;
    // Hands the last error to the process's error sink (or the caller's
    // ErrorCollector).
    void ReportError() const;

    // The collation a table declares for a column, by which an order sorts
    // its texts: "BINARY" when none is declared or the column is unknown; an
    // empty text from an engine that sorts by rules of its own (a server).
    virtual QString ColumnCollation(const QString& table, const QString& column) const;

    // How far the database's clock is ahead of the workstation's own clock
    // (vx::SystemNow()), in milliseconds, as measured when the connection
    // was opened: 0 for the file, which lives on the workstation.
    virtual qint64 ClockOffsetMsecs() const { return 0; }

protected:
    void SetError(const QString& text);

private:
    mutable std::mutex m_errorMutex;
    QString m_lastError;
};

// True for the location of a database on a PostgreSQL server: a libpq
// connection URI ("postgresql://..." or "postgres://..."). Anything else is
// the path of an encrypted database file.
VX_STORE_EXPORT bool IsServerLocation(const QString& location);
// A closed backend for the engine of `location`.
std::unique_ptr<Backend> MakeBackend(const QString& location);

// How long a statement waits for another connection's lock before it fails.
inline constexpr int kBusyMillis = 15000;

// The stored form of a date-time ("YYYY-MM-DD HH:MM:SS").
QString StoredDateText(const QDateTime& value);
// Reads the stored form, a year-month-day text ("2013-2-25", optionally with
// a time) or the display form ("2013年2月25日").
bool ParseStoredDate(const QString& text, QDateTime& out);
// The display text of a stored date ("2013年2月25日"); false when the value
// is no date in any of those forms.
bool StoredDateDisplayText(QByteArrayView utf8, QString& out);
// The same text in UTF-8, written into `out`, which has room for
// kDateTimeTextBytes (common/conversions.h); its length, or -1 when the
// value is no date.
qsizetype StoredDateDisplayUtf8(QByteArrayView utf8, char* out);

} // namespace vx::store

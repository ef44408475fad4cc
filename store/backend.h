#pragma once
// The narrow interface between the data layer and its database engine:
// open, run a statement with bound values, read its rows, transactions.
// Today the engine is SQLCipher (an encrypted SQLite file); a server engine
// would implement the same calls.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;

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

class Backend {
public:
    Backend();
    ~Backend();

    bool Open(const QString& path, const QString& password);
    void Close();
    bool IsOpen() const { return m_db != nullptr; }
    QString Path() const { return m_path; }

    // Runs a statement; rows of a select are appended to `result` when given.
    // Returns false with LastError() set when the engine rejects it.
    // `changes` receives the rows the statement changed, `insertId` the key
    // of the row it inserted, both read under the same lock as the run.
    bool Run(const QString& sql, const QVariantList& params, ResultSet* result, qint64* changes = nullptr,
             qint64* insertId = nullptr);

    bool Begin();
    bool Commit();
    bool Rollback();
    bool InTransaction() const;

    QString LastError() const;
    // Hands the last error to the process's error sink (or the caller's
    // ErrorCollector).
    void ReportError() const;

    // The dialect of the statements the windows were written for: "delete *
    // from" is "delete from".
    static QString Normalise(const QString& sql);

private:
    bool ExecPlain(const char* sql);
    // The engine's connection is opened without its own locking; this lock
    // serialises whole statements instead of every column read.
    mutable std::recursive_mutex m_dbMutex;
    void SetError(const QString& text);

    sqlite3* m_db = nullptr;
    QString m_path;
    mutable std::mutex m_errorMutex;
    QString m_lastError;
};

// The stored form of a date-time ("YYYY-MM-DD HH:MM:SS").
QString StoredDateText(const QDateTime& value);
// Reads the stored form, a year-month-day text ("2013-2-25", optionally with
// a time) or the display form ("2013年2月25日").
bool ParseStoredDate(const QString& text, QDateTime& out);
// The display text of a stored date ("2013年2月25日"); false when the value
// is no date in any of those forms.
bool StoredDateDisplayText(QByteArrayView utf8, QString& out);

} // namespace vx::store

#pragma once
// The data layer every deliverable uses: one connection to the database
// (the encrypted file, or a PostgreSQL server for several workstations; see
// store/backend.h) and a static-cursor recordset bound to it.
//
// Values never enter SQL text: each statement is a fixed text with "?"
// placeholders and its values are bound. Every operation returns true on
// success; nothing throws. A statement the engine rejects hands the engine's
// error text once to the error sink (common/errorsink.h) and returns false;
// a caller that reports in its own words opens a vx::ErrorCollector around
// its call.

#include "store/backend.h"
#include "store/store_export.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>
#include <vector>

struct sqlite3;

namespace vx::store {
class Backend;
class ResultSet;
} // namespace vx::store

class VX_STORE_EXPORT DbConnection {
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection&) = delete;
    DbConnection& operator=(const DbConnection&) = delete;

    // Opens an existing file with the password as its key, or, for a
    // location "postgresql://..." (a libpq URI), the database on that server
    // with the password as the role's. Fails (showing nothing) when the file
    // or database is missing, unreadable or the password is wrong.
    bool Connect(const QString& path, const QString& password);
    void Close();
    bool IsOpen() const;
    QString Path() const;

    bool BeginTrans();
    bool CommitTrans();
    bool RollbackTrans();
    bool InTransaction() const;
    // Whether the last failure was the loss of the connection to the server
    // (see vx::store::Backend::ConnectionLost).
    bool ConnectionLost() const;

    // Runs one statement with bound values and returns the rows it changed,
    // or -1 when the engine rejected it (after reporting its text).
    // `insertId`: the key of the row an insert added.
    qint64 Execute(const QString& sql, const QVariantList& params = {}, qint64* insertId = nullptr);
    // Runs the statements in order inside the open transaction and gives the
    // rows each changed; empty when one was rejected (after reporting its
    // text), the rest then not run. On a server they travel together.
    // `keys`, when given, receives the key each insert marked `wantKey` added.
    std::vector<qint64> ExecuteAll(const std::vector<vx::store::Backend::Write>& writes,
                                   std::vector<qint64>* keys = nullptr);

    // The engine's text of the last failure.
    QString LastError() const;

    // The moment for everything this connection writes or reckons with (a
    // loan's date, the rent of a return, the time of a ledger row): vx::Now()
    // on the file; on a server vx::Now() moved by the difference between the
    // server's clock and the workstation's, so that every workstation dates
    // by the one clock of the server.
    QDateTime Now() const;
    // That difference (the server's clock minus the workstation's), in
    // seconds; 0 on the file.
    qint64 ClockOffsetSeconds() const;

    vx::store::Backend* backend() const { return m_backend.get(); }

private:
    std::unique_ptr<vx::store::Backend> m_backend;
};

// A read of several statements whose figures must agree (sums and rows of
// one moment): a read-only transaction over one state of the database from
// its first statement on, so what other workstations post meanwhile is
// never half seen. Inside an open transaction it reads that transaction's
// state and leaves it alone. Ended when it goes out of scope.
class VX_STORE_EXPORT DbReadTransaction {
public:
    explicit DbReadTransaction(DbConnection& connection);
    ~DbReadTransaction();
    DbReadTransaction(const DbReadTransaction&) = delete;
    DbReadTransaction& operator=(const DbReadTransaction&) = delete;

    // False when the transaction could not begin (the engine's text went to
    // the error sink): the reader then fails rather than read piecemeal.
    bool ok() const { return m_ok; }

private:
    DbConnection& m_connection;
    bool m_own = false;
    bool m_ok = false;
};

namespace vx::store {
// For tests: `before` runs each time a recordset is about to run a
// statement (OpenSql), so a test can make another workstation post between
// two reads. An empty function removes it.
VX_STORE_EXPORT void SetBeforeStatement(std::function<void()> before);
} // namespace vx::store

class VX_STORE_EXPORT DbRecordset {
public:
    DbRecordset();
    ~DbRecordset();
    DbRecordset(const DbRecordset&) = delete;
    DbRecordset& operator=(const DbRecordset&) = delete;

    bool Bind(DbConnection* connection);

    // Runs a statement. A select is read whole into memory (a static cursor:
    // the count is known at once and later changes are never seen) and
    // positioned on its first row; insert, update and delete just run. An
    // open result is closed first.
    bool OpenSql(const QString& sql, const QVariantList& params = {});
    // Every row of a table, for reading, adding or deleting all rows. The
    // count is known at once; a table of more than 20,000 rows is read at
    // the first access to its rows, so counting it or adding a row to it
    // does not read it.
    bool OpenTable(const QString& table);
    // "select * from <table> where <condition>" with bound values, positioned
    // on the first match, ready for writing.
    bool OpenWhere(const QString& table, const QString& condition, const QVariantList& params = {});

    // Rows of the open result, or -1 when nothing is open.
    int RecordCount() const;
    bool IsOpen() const;
    bool AtEnd() const;
    int FieldCount() const;
    QString FieldName(int column) const;

    // Reads a field of the current row by name. ReadText turns any column into
    // its display text; ReadInt only succeeds on integer columns, ReadReal on
    // real columns. A failed read leaves the target as it was.
    bool ReadText(const QString& field, QString& out) const;
    bool ReadInt(const QString& field, qint64& out) const;
    bool ReadInt(const QString& field, int& out) const;
    bool ReadReal(const QString& field, double& out) const;
    bool ReadDate(const QString& field, QDateTime& out) const;
    // By column position, for list fills.
    bool ReadText(int column, QString& out) const;
    // The same reads for a field that may be empty: the value, or an empty
    // text, 0 or an invalid date when the read fails.
    QString TextOf(const QString& field) const;
    qint64 IntOf(const QString& field) const;
    double RealOf(const QString& field) const;
    QDateTime DateOf(const QString& field) const;

    bool MoveNext();
    void Close();

    // Appends an empty row after OpenTable/OpenWhere and makes it current.
    bool AddNew();
    // Writes into the current row; a text written into a numeric column is
    // converted, and one that is not a number is rejected.
    bool WriteText(const QString& field, const QString& text);
    bool WriteInt(const QString& field, qint64 value);
    bool WriteReal(const QString& field, double value);
    // part 1: the date only (time 00:00:00); part 2: the time only (on
    // 1899-12-30); otherwise both.
    bool WriteDate(const QString& field, const QDateTime& value, int part);
    // Stores the row added with AddNew (an insert) or the written fields of
    // the current row (an update by its key); the stored row then becomes the
    // current row as the database holds it. On a large table opened whole
    // (whose rows are read at the first access) the position stays where it
    // was: read a row just added with OpenWhere on its key.
    bool SaveRow();
    bool DeleteCurrent();
    // After OpenTable: deletes every row of the table, keeping the table.
    bool DeleteAll();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

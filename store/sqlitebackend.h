#pragma once
// The embedded engine: an encrypted SQLite (SQLCipher) database file.

#include "store/backend.h"

#include <mutex>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vx::store {

class SqliteBackend final : public Backend {
public:
    SqliteBackend();
    ~SqliteBackend() override;

    bool Open(const QString& path, const QString& password) override;
    void Close() override;
    bool IsOpen() const override { return m_db != nullptr; }
    QString Path() const override { return m_path; }
    bool IsServer() const override { return false; }

    bool Run(const QString& sql, const QVariantList& params, ResultSet* result, qint64* changes = nullptr,
             qint64* insertId = nullptr) override;
    bool InsertRows(const QString& table, const ResultSet& rows, int from, int count) override;

    bool Begin() override;
    bool BeginRead() override;
    bool Commit() override;
    bool Rollback() override;
    bool InTransaction() const override;

    QString ColumnCollation(const QString& table, const QString& column) const override;

    // The dialect of the statements the windows were written for: "delete *
    // from" is "delete from".
    static QString Normalise(const QString& sql);

private:
    bool ExecPlain(const char* sql);
    // A file made by an older version of the program is brought to the
    // schema when it is opened, in one write transaction: its indexes to
    // those of the schema (a missing one made, one of another form made
    // again), and each amount of money whose table was made without its
    // bounds check gets the triggers that refuse the same
    // (store/moneyguard.h).
    void UpdateSchema();
    // Gives a file made before one of the tables that start empty (the
    // posting record, store/postingrecord.h; the staff, staff/staff.h) that
    // table.
    bool AddEmptyTable(const char* table);
    // Gives a database made before the account ledger was kept its table
    // and one opening row per member (store/ledger.h).
    bool AddLedger();
    // Gives a table made before one of the columns the schema added since
    // that column (store/addedcolumns.h).
    bool AddColumns();
    // Statements are kept prepared between runs: the desk and the lists run
    // the same few texts over and over, and preparing one costs more than
    // running a lookup by an index. A statement is taken out of the cache
    // while it runs and put back reset, so it never holds a read snapshot.
    sqlite3_stmt* TakeStatement(const QString& sql);
    void KeepStatement(const QString& sql, sqlite3_stmt* stmt);
    void FinalizeStatements();
    struct Prepared {
        QString sql;
        sqlite3_stmt* stmt;
    };
    std::vector<Prepared> m_prepared; // least recently used first
    // The engine's connection is opened without its own locking; this lock
    // serialises whole statements instead of every column read.
    mutable std::recursive_mutex m_dbMutex;

    sqlite3* m_db = nullptr;
    QString m_path;
};

} // namespace vx::store

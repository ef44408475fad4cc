#pragma once
// The embedded engine: an encrypted SQLite (SQLCipher) database file.

#include "store/backend.h"

#include <mutex>

struct sqlite3;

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
    bool Commit() override;
    bool Rollback() override;
    bool InTransaction() const override;

    // The dialect of the statements the windows were written for: "delete *
    // from" is "delete from".
    static QString Normalise(const QString& sql);

private:
    bool ExecPlain(const char* sql);
    // The engine's connection is opened without its own locking; this lock
    // serialises whole statements instead of every column read.
    mutable std::recursive_mutex m_dbMutex;

    sqlite3* m_db = nullptr;
    QString m_path;
};

} // namespace vx::store

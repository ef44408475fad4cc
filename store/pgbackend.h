#pragma once
// The server engine: a database on a PostgreSQL server, through libpq, for
// a library with several workstations.
//
// Statements are translated into the server's dialect in one place
// (store/serversql.h). Results are read whole when the statement runs (the
// static cursor of the data layer).
//
// Writers and locks. Every explicit transaction takes the database's one
// write lock (a transaction-level advisory lock) in exclusive mode before
// anything else, as the file engine's "begin immediate" takes the file's
// write lock; a statement outside a transaction that changes data takes the
// same lock in shared mode, in the same server transaction as the statement.
// So a transaction never waits for a row that another connection holds:
// none can hold one while it has the lock, and it waits for the lock only
// while holding nothing itself; transactions therefore cannot deadlock.
// Two single statements may (when each changes several rows); the server
// then cancels one, which runs again by itself within the busy time. A wait
// longer than the busy time fails with the server's text, as a busy file
// does.
//
// A statement the server rejects inside a transaction ends the transaction
// (the server does not go on with it): it is rolled back at once,
// InTransaction() turns false and CommitTrans() fails.

#include "store/backend.h"
#include "store/serversql.h"

#include <QHash>
#include <QSet>

#include <atomic>
#include <mutex>
#include <vector>

struct pg_conn;
struct pg_result;

namespace vx::store {

class PgBackend final : public Backend {
public:
    PgBackend();
    ~PgBackend() override;

    // `location` is a libpq connection URI; `password` is sent when the
    // server asks for one (when empty, libpq's own sources: the URI, the
    // environment, ~/.pgpass).
    bool Open(const QString& location, const QString& password) override;
    void Close() override;
    bool IsOpen() const override;
    QString Path() const override { return m_location; }
    bool IsServer() const override { return true; }

    bool Run(const QString& sql, const QVariantList& params, ResultSet* result, qint64* changes = nullptr,
             qint64* insertId = nullptr) override;
    bool RunWrites(const std::vector<Write>& writes, std::vector<qint64>& changes,
                   std::vector<qint64>* keys = nullptr) override;
    bool RunSeries(const QString& sql, const std::vector<QVariantList>& params,
                   const std::function<bool(ResultSet& rows)>& each) override;
    bool InsertRows(const QString& table, const ResultSet& rows, int from, int count) override;

    bool Begin() override;
    bool BeginRead() override;
    bool Commit() override;
    bool Rollback() override;
    bool InTransaction() const override;
    bool ConnectionLost() const override;

    qint64 ClockOffsetMsecs() const override;

private:
    // A statement ready to send: its translation and its values as text.
    struct Prepared {
        ServerStatement statement;
        std::vector<QByteArray> texts;
        std::vector<const char*> values;
    };
    bool Prepare(const QString& sql, const QVariantList& params, bool wantKey, Prepared& out);
    const QByteArray& TextOf(const ServerStatement& statement) const;
    bool UsableConnection();
    bool StartTransaction(const QByteArray& sql);

    bool SetUpSession();
    // Reads the server's clock and keeps how far it is from the
    // workstation's (m_clockOffset).
    void MeasureClock();
    bool LoadColumnKinds();
    void AddRowCounts();
    // Gives a database made before the account ledger was kept its table and
    // one opening row per member (store/ledger.h), where the role may.
    void AddLedger();
    // Gives a table made before one of the columns the schema added since
    // that column (store/addedcolumns.h), where the role may.
    void AddColumns();
    void AddIndexes();
    // Gives each amount of money of a database made before its bounds check
    // that check (store/moneyguard.h), where the role may.
    void AddMoneyChecks();
    // Gives a database made before the ledger was kept append-only its
    // guard (schema_pg_ledger.sql), where the role may.
    void AddLedgerGuard();
    // Gives a database made before one of the tables that start empty (the
    // posting record, store/postingrecord.h; the staff, staff/staff.h) that
    // table, where the role may.
    void AddEmptyTable(const char* table);
    bool Reconnect();
    pg_result* Execute(const ServerStatement& statement, const std::vector<const char*>& values, bool underLock);
    bool Convert(pg_result* res, ResultSet& result);
    void FailTransaction();
    // Ends a run of several statements: with an error, that is the last
    // error and the transaction is over.
    bool Settle(const QString& error);
    bool ExecSimple(const char* sql);
    QString ErrorOf(const pg_result* res) const;

    mutable std::recursive_mutex m_mutex;
    pg_conn* m_conn = nullptr;
    QString m_location;
    QByteArray m_password;
    bool m_txOpen = false;
    bool m_txFailed = false;
    // The last commit went out and no answer came back.
    bool m_commitUnanswered = false;
    // Columns of the date type (a text domain), by table and column number;
    // which tables are known, so a table made later is looked up once.
    QSet<quint64> m_dateColumns;
    QSet<quint32> m_knownTables;
    // The database keeps the row counts of its tables (vx_rowcount).
    bool m_hasRowCounts = false;
    // The database keeps the account ledger (帐户明细表).
    bool m_hasLedger = false;
    // The server's clock minus the workstation's, in whole seconds (as
    // milliseconds), measured at each opening of the session; read without
    // the lock, so that a window asking the time never waits for a list
    // fill's statement.
    std::atomic<qint64> m_clockOffset{0};
    // Statements already translated, by their text and whether the key is wanted.
    QHash<QString, ServerStatement> m_translations;
};

} // namespace vx::store

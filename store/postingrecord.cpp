/*
 * Gives each posting a new random number, writes it with the posting's row in the posting's own
 * open transaction and commits. When the connection drops at that commit, the same number is
 * looked up afterwards to learn whether the server kept the posting. CommitPosting needs an open
 * transaction on the connection. FindPosting reads in a transaction of its own that it always
 * rolls back.
 */
#include "store/postingrecord.h"

#include "common/clock.h"
#include "common/errorsink.h"
#include "store/db.h"

#include <QUuid>

namespace vx::store {

QString NewPostingNumber() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

Backend::Write PostingRecordWrite(const QString& number, const QString& op) {
    return {QStringLiteral("insert or rollback into 过账记录(编号,发生时间,操作员) values(?,?,?)"),
            {number, Now(), op}};
}

PostingFate FindPosting(DbConnection& connection, const QString& number) {
    // The failures on the way are the answer, not for the error sink.
    ErrorCollector quiet;
    // A transaction still open from the lost posting is ended first, so that BeginTrans starts a
    // fresh one, which waits for the write lock before the count is read.
    if (connection.InTransaction())
        connection.RollbackTrans();
    if (!connection.BeginTrans())
        return PostingFate::Unknown;
    DbRecordset rs;
    rs.Bind(&connection);
    const bool read =
        rs.OpenSql(QStringLiteral("select count(*) as n from 过账记录 where 编号=?"), {number}) && rs.RecordCount() == 1;
    qint64 found = 0;
    const bool counted = read && rs.ReadInt(QStringLiteral("n"), found);
    rs.Close();
    if (connection.InTransaction())
        connection.RollbackTrans();
    if (!counted)
        return PostingFate::Unknown;
    return found > 0 ? PostingFate::Stored : PostingFate::NotStored;
}

PostingFate CommitPosting(DbConnection& connection, const QString& op, bool* lost) {
    const QString number = NewPostingNumber();
    const Backend::Write record = PostingRecordWrite(number, op);
    // A statement the engine rejects ends the transaction, so InTransaction is checked before the
    // insert and again before the commit. The insert must report exactly one changed row.
    const bool committed = connection.InTransaction() && connection.Execute(record.sql, record.params) == 1 &&
                           connection.InTransaction() && connection.CommitTrans();
    if (lost)
        *lost = false;
    if (committed)
        return PostingFate::Stored;
    const bool dropped = connection.ConnectionLost();
    if (connection.InTransaction())
        connection.RollbackTrans();
    // With the connection still up, a failure was a refusal by the engine and nothing of the
    // posting was kept, so there is no need to ask.
    if (!dropped)
        return PostingFate::NotStored;
    if (lost)
        *lost = true;
    return FindPosting(connection, number);
}

} // namespace vx::store

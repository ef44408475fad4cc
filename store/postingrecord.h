#pragma once
// The posting record (过账记录): one row for each posting of money or loans,
// holding the number the workstation gave the posting before it ran,
// written in the posting's own transaction. A posting whose connection to
// a server was lost at its commit cannot tell from its answer whether the
// server committed it; the number then tells: it is stored exactly when
// the posting is. On the file engine nothing is ever lost that way, and
// the row is written all the same (one path for both engines).
//
// A table of its own rather than a column of the account ledger: it is
// looked up by its key, one row per posting whatever the posting writes,
// and the ledger keeps the columns its statement, checks and backups know.
// A database made before it gets it on its first opening (by the tables'
// owner on a server); a backup or copy leaves it out (it holds nothing of
// the library), and the resets leave it as it is (it tells only whether a
// posting of the past was stored).

#include "store/backend.h"
#include "store/store_export.h"

#include <QString>

class DbConnection;

namespace vx::store {

inline const QString kPostingTable = QStringLiteral("过账记录");

// A new posting number: 128 random bits as text.
VX_STORE_EXPORT QString NewPostingNumber();

// The insert of the posting's row, for the posting's transaction, at the
// time of vx::Now().
VX_STORE_EXPORT Backend::Write PostingRecordWrite(const QString& number, const QString& op);

// Whether a posting whose connection was lost is stored.
enum class PostingFate {
    Stored,
    NotStored,
    Unknown, // the database could not be asked (the server is out of reach)
};

// Asks, on `connection` (a server connection that was lost is opened again
// with its location and password), whether the posting `number` is stored.
// It waits for the database's write lock first: the lost posting held it,
// and the server may still be finishing that transaction; once the lock is
// free it has either committed or ended without a trace.
VX_STORE_EXPORT PostingFate FindPosting(DbConnection& connection, const QString& number);

// Writes a new posting number into the open transaction on `connection`
// and commits it. Stored when it was committed; NotStored when the engine
// refused (nothing of it is kept, the transaction is ended) or, after the
// connection was lost, the number is not there; Unknown when the
// connection was lost and the server cannot be asked. `lost`, when given,
// says whether the connection was lost.
VX_STORE_EXPORT PostingFate CommitPosting(DbConnection& connection, const QString& op, bool* lost = nullptr);

} // namespace vx::store

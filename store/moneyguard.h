#pragma once
// The stored amounts of money the engine itself keeps finite and within
// ±vx::kMaxMoney: a member's balance, a rental's deposit, daily rent and
// rent, a book type's daily rent, and the amount and balance of each
// account ledger row. A database made now holds them by the named checks
// of its schema ("ck_<table>_<column>_范围", store/schema.sql and
// store/schema_pg.sql); one made before gets the same guard when it is
// opened: on a file two triggers per column (a table's checks cannot be
// added to it afterwards), on a server the check itself, added by the
// tables' owner.
//
// Internal to the store library.

#include <QByteArray>
#include <QString>

#include <vector>

namespace vx::store {

struct MoneyColumn {
    QString table;
    QString column;
    // ck_<table>_<column>_范围: the name of the check, and of what an
    // engine says when it refuses a value.
    QString checkName() const;
};

// Every guarded column, table by table.
const std::vector<MoneyColumn>& MoneyColumns();

// The condition a guarded value keeps, for `value` (a column, "NEW.x"):
// true for a number within the bounds, NULL for an empty value (which no
// check refuses), false otherwise. For the file engine; a quoted number is
// compared as the number it is converted to.
QString FileMoneyCondition(const QString& value);

// A trigger of a file made before the checks: it refuses what the check
// would, with the check's own text.
struct GuardTrigger {
    QString name;
    QString table;
    QString column;
    QString sql;
};
// The two triggers (insert, update of the column) of one column.
std::vector<GuardTrigger> FileGuardTriggers(const MoneyColumn& column);
// The triggers of every guarded column.
const std::vector<GuardTrigger>& AllFileGuardTriggers();

// The check of one column on the server, added to a table made without
// it: not validated, so that rows stored before do not keep it from being
// added (ALTER TABLE ... VALIDATE CONSTRAINT then tries).
QByteArray ServerAddMoneyCheck(const MoneyColumn& column);

// `createTable` (a CREATE TABLE of either schema) without the checks of
// this file: for a table made on opening an older database and filled
// from rows it already holds (the account ledger's opening rows), which
// then gets the guard of an older table.
QByteArray WithoutMoneyChecks(const QByteArray& createTable);

} // namespace vx::store

#pragma once
// The events (events/events.h) of the administration's actions that are
// not rows of a transaction of their own: a setting of soft.ini written
// together with its event, and what an event says of a reset. The actions
// in a transaction (types, resets, the repair) write their event in it
// through vx::staff::RecordEvent.

#include "admin/typesdata.h"

#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;

namespace vx::records {

// Writes [section] key = value into soft.ini (Shared().iniPath) with an
// event of `kind` naming the value before and after, in the name of the
// one logged in: the event in a transaction, the file written inside it,
// and the transaction committed only once the file is written. When the
// commit fails after all, the file gets its former value back. False with
// `error` when the event or the file could not be written (without `error`,
// a failed event is told through the error sink): the setting is then as
// it was.
bool WriteSettingWithEvent(DbConnection& connection, const QString& kind, const QString& section, const QString& key,
                           const QString& value, QString* error = nullptr);

// The event of a reset, in the reset's transaction: which tables were
// emptied, the rows each held, and the deposits paid back first.
bool RecordReset(DbConnection& connection, const QStringList& tables, const QList<qint64>& rows, qint64 paidBack,
                 double deposits, QString* error);

// The event of a restore, written after it into the restored database
// through a connection of its own (the main one stays closed): which backup,
// and where the replaced database was kept. A failure is told through the
// error sink: the restore itself is done.
void RecordRestore(const QString& dbPath, const QString& password, const QString& backup, const QString& keptAs);

// The event of a type added (`before` empty) or deleted (`after` empty):
// "图书类型表 编号 A01，名称 小说", the rent or rate as "图书类型租金 0.5".
bool RecordType(DbConnection& connection, const TypeTable& table, bool added, const QString& code, const QString& name,
                const QString& rate, QString* error = nullptr);

} // namespace vx::records

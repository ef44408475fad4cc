#pragma once
// Creating a database file from the schema: the shipped database, and the
// fixture databases of tests and benchmarks.

#include "store/store_export.h"

#include <QString>

namespace vx::store {

class Backend;

// The staff who may log in (staff/staff.h).
inline const QString kStaffTable = QStringLiteral("职员表");
// Who did what to the staff, the settings and the database (events/events.h).
inline const QString kEventsTable = QStringLiteral("事件表");

// Whether `table` is there on the open connection `b` (a server database
// opened by a role that may not create tables may still lack one the schema
// added since it was made). False with the engine's text when it cannot
// tell.
VX_STORE_EXPORT bool TableExists(Backend* b, const QString& table, bool& exists);

// Creates a new encrypted database at `path` keyed with `password`: the five
// tables and their indexes and, when `withPresets`, a few book types (with
// their daily rent) and member types (with their rate). Refuses to overwrite
// an existing file. For a server location ("postgresql://...") the database
// is made on the server when missing, and one that already holds any of the
// tables is refused (store/schema_pg.sql). On failure returns false and says
// why in `error`.
VX_STORE_EXPORT bool CreateDatabase(const QString& path, const QString& password, bool withPresets,
                                    QString* error = nullptr);

} // namespace vx::store

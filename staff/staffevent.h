#pragma once
// An event (events/events.h) in the name of the one logged in at this
// workstation (Current(): name and key; empty and 0 when nobody is).

#include "events/events.h"
#include "staff/staff_export.h"

#include <QString>

class DbConnection;

namespace vx::staff {

// Who is logged in, as an event names them.
VX_STAFF_EXPORT events::Who CurrentWho();

// vx::events::RecordEvent in the name of CurrentWho().
VX_STAFF_EXPORT bool RecordEvent(DbConnection& connection, const QString& kind, const QString& content,
                                 const QString& before, const QString& after, QString* error = nullptr);

} // namespace vx::staff

/*
 * Records events in the name of whoever is logged in, reading the name and key from the
 * process-wide holder at the moment of each call.
 */
#include "staff/staffevent.h"

#include "staff/staff.h"

namespace vx::staff {

events::Who CurrentWho() {
    return {CurrentName(), CurrentKey()};
}

bool RecordEvent(DbConnection& connection, const QString& kind, const QString& content, const QString& before,
                 const QString& after, QString* error) {
    return events::RecordEvent(connection, CurrentWho(), kind, content, before, after, error);
}

} // namespace vx::staff

#pragma once
// Writing money to the database: each posting runs in one transaction on
// the desk's connection and is committed only when every statement
// succeeded; the recharge of the checkout confirmation runs on its own.

#include "rentaldesk/desk_export.h"
#include "rentaldesk/deskstate.h"

#include <QList>
#include <QString>

class DbConnection;

namespace rentaldesk {

// Inserts one rental row per item, takes each deposit from the member's
// account (counting the book), and counts each copy out. The borrow date is
// stored without its time of day.
VX_DESK_EXPORT bool PostBorrowItems(DbConnection& connection, const QString& memberCode,
                                    const QList<PendingItem>& items);

// Closes each rental, pays its deposit back, takes its rent and counts the
// copy back in. A rental that is no longer open (returned meanwhile at
// another workstation) fails the posting, so no deposit is paid back twice.
VX_DESK_EXPORT bool PostReturnItems(DbConnection& connection, const QString& memberCode,
                                    const QList<PendingItem>& items);

enum class RechargeResult {
    Credited,
    Failed,   // the engine rejected the statement (and reported its text)
    NoMember, // no member has that number any more: nothing was credited
};
// Credits the amount collected, rounded to 2 decimals, to the member's
// account. It is committed at once, before and apart from the borrow
// posting, so it stays even when that posting fails.
VX_DESK_EXPORT RechargeResult Recharge(DbConnection& connection, const QString& memberCode, double collected);

} // namespace rentaldesk

#pragma once
// The state of the rental desk: one member, one mode and the books waiting
// to be posted. It lives as long as the library is loaded, so the deposit
// factor, the member rate and the last type rent carry over from one opening
// to the next. Only the desk session (desksession.h) changes it.

#include "rentaldesk/desk_export.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace rentaldesk {

// One row of the visible pending list; item i belongs to row i. Its amounts
// are rounded to 2 decimals: what the list shows, the totals add up and the
// posting takes are the same figures.
struct PendingItem {
    qint64 rentalId = 0; // return mode: 租借表.自动编号 of the open rental
    // 图书表.自动编号 of the copy: borrow mode, the book row looked up; return
    // mode, the row the rental was lent from (0: a rental written before
    // rentals kept it, whose copy is found by its three fields)
    qint64 bookId = 0;
    QString memberCode; // borrow mode only
    QString memberName; // borrow mode only
    QString barcode;
    QString bookCode;
    QString bookName;
    double deposit = 0;   // rounded to 2 decimals
    double dailyRent = 0; // rounded to 2 decimals
    double totalRent = 0; // return mode: rent due, rounded to 2 decimals
    QDateTime borrowDate; // borrow mode: when the row was added; return mode: as stored (may be invalid)
    QDateTime reckonedAt; // return mode: the moment the rent was reckoned for
};

struct DeskState {
    double depositFactor = 0.9;
    double memberRate = 0; // not cleared by a reset
    double typeRent = 0;   // not cleared by a reset
    bool memberLoaded = false;
    bool itemReady = false;
    bool checkoutAccepted = false;
    QString currentRentalId;
    QString selectedRentalId;
    QList<PendingItem> pending;
};

// The one desk state of the loaded library.
VX_DESK_EXPORT DeskState& Desk();

} // namespace rentaldesk

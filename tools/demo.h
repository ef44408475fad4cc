#pragma once
// A believable small library to look around in: books of every preset type
// with Chinese titles, authors and publishers, a few sets, members of every
// member type with their balances, and the rentals of the last months, open
// and returned, with every counter and balance as the rental desk would have
// left them. Made the same way every time for the same day.

#include <QDate>
#include <QString>

namespace vx::demo {

struct Counts {
    int books = 0;       // rows of 图书表, the sets' volumes among them
    int sets = 0;        // series sharing one barcode
    int members = 0;     // rows of 会员表
    int rentals = 0;     // rows of 租借表
    int openRentals = 0; // of them still out
};

// The demonstration library's administrator, named in the README.
inline const QString kDemoAdministrator = QStringLiteral("管理员");
inline const QString kDemoAdministratorPassword = QStringLiteral("demo");

// Makes a new database at `location` (never over an existing one) with the
// preset types and the library above, its rentals running up to `today`,
// and the account kDemoAdministrator.
bool CreateDemoDatabase(const QString& location, const QString& password, const QDate& today, Counts* counts,
                        QString* error);

} // namespace vx::demo

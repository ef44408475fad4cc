#pragma once
// The day's takings (日结) from the account ledger, without any widget: for
// a day or a range of days, the movements per kind and per operator, the
// cash taken in and paid out, and the deposits held at the end of the
// period.
//
// Deposits held at the end of a day are the deposits of the rentals that
// were out at that moment. The rentals table keeps no return date, so they
// are worked back from what is out now: the deposits (本书押金) of the
// rentals not yet returned, less every deposit taken after the end, plus
// every deposit given back after the end, as the ledger's 押金 and 退押金
// rows record them. A loan made before the ledger was kept counts through
// its rental row as long as it is out.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;

namespace vx::stats {

struct KindTotal {
    QString kind;
    qint64 count = 0;
    double amount = 0; // signed, as the ledger holds it
};

struct OperatorTotal {
    QString op; // empty: movements written without an operator (tools, the opening rows)
    qint64 count = 0;
    double cashIn = 0;  // 开户, 充值, 结账充值
    double cashOut = 0; // 退款, 销户退款, as a positive amount
    double amount = 0;  // every movement, signed
};

struct Takings {
    QDate from;
    QDate to;
    qint64 movements = 0;
    // The kinds in the ledger's order of kinds (others after them, by name),
    // the operators by name; only those with movements in the period.
    QList<KindTotal> kinds;
    QList<OperatorTotal> operators;
    double cashIn = 0;
    double cashOut = 0;
    double cashNet() const { return cashIn - cashOut; }
    // At the end of `to`.
    double depositsHeld = 0;
    qint64 rentalsOut = 0;
    // The one member of staff whose movements alone are counted (a 店员
    // sees their own); empty: everybody's.
    QString onlyOf;
};

// The kinds that are cash paid in at the counter, and paid out.
bool IsCashIn(const QString& kind);
bool IsCashOut(const QString& kind);

// Reads the takings of the days `from` to `to` (both whole days). False
// when the engine rejected a statement (its text went to the error sink) or
// the range is empty (`to` before `from`); `out` is then left as it was.
bool ReadTakings(DbConnection& connection, const QDate& from, const QDate& to, Takings& out);

// The takings as rows of text, as the page shows them and the export
// writes them: a heading, the kinds, the operators and the totals, each
// part after an empty row.
QList<QStringList> TakingsRows(const Takings& takings);
// Writes TakingsRows as an .xls workbook.
bool ExportTakings(const QString& path, const Takings& takings, QString* error = nullptr);

} // namespace vx::stats

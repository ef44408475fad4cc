// The statement and the day's takings on a large database made by gen_db:
//
//   gen_db /tmp/big.db
//   ledger_bench /tmp/big.db [--password P] [--rounds N]
//
// The first run adds a year (2025) of 1,000,000 account movements to the
// file, 10,000 of them of the member with key 1, the rest spread over the
// other members, each row written as the program writes it (its member's
// number and name from the member's row). Then, beside references of the
// same run (the same rows read by a plain select through the data layer, a
// plain count over the year), it times: the member's statement opened in its
// window (read, laid out and painted), and the day's takings of the year.

#include "bench/benchsupport.h"
#include "common/conversions.h"
#include "common/settings.h"
#include "records/statement.h"
#include "records/statementwindow.h"
#include "stats/takings.h"
#include "store/backend.h"
#include "store/db.h"
#include "store/ledger.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

namespace {

// 1,000,000 rows divided by kOwnMovements gives a stride of 100, so every 100th movement goes to
// member 1. It also sets the spacing of the movements over the year.
constexpr qint64 kMovements = 1000000;
constexpr qint64 kOwnMovements = 10000; // of the member with key 1
// Written into 备注 of every added row. main counts the rows carrying it and only adds the year when
// that count is 0, so a second run reuses the rows instead of adding another million.
const QString kBenchNote = QStringLiteral("ledger_bench");

// Reads the first column of the first row as an integer. It returns 0 when the query fails, gives
// no row or has no field, so a failure reads the same as a count of zero.
qint64 Number(DbConnection& connection, const QString& sql, const QVariantList& params = {}) {
    DbRecordset rows;
    rows.Bind(&connection);
    qint64 value = 0;
    if (rows.OpenSql(sql, params) && rows.RecordCount() > 0)
        rows.ReadInt(0 < rows.FieldCount() ? rows.FieldName(0) : QString(), value);
    return value;
}

bool AddMovements(DbConnection& connection) {
    // The highest member key serves as the member count. A drawn key with no member row inserts
    // nothing, because the insert's select finds no row.
    const qint64 members = Number(connection, QStringLiteral("select max(自动编号) as n from 会员表"));
    const qint64 rentals = Number(connection, QStringLiteral("select max(自动编号) as n from 租借表"));
    // At least member 1 plus one other member is needed, since other members are drawn from keys 2
    // to members, and at least one rental to point the rental movements at.
    if (members < 2 || rentals < 1) {
        std::fprintf(stderr, "the database needs members and rentals (made by gen_db)\n");
        return false;
    }
    // Cycled by i % 10: deposit three times, deposit back and rent twice each, and recharge,
    // checkout recharge and refund once each.
    const QStringList kinds = {vx::store::kLedgerRecharge,    vx::store::kLedgerDeposit,
                               vx::store::kLedgerDeposit,     vx::store::kLedgerDepositBack,
                               vx::store::kLedgerRent,        vx::store::kLedgerCheckoutRecharge,
                               vx::store::kLedgerRefund,      vx::store::kLedgerDeposit,
                               vx::store::kLedgerDepositBack, vx::store::kLedgerRent};
    const QStringList operators = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"),
                                   QStringLiteral("丁"), QStringLiteral("戊")};
    // The select copies 会员编号 and 会员姓名 from the member's row. The parameters bind in this order:
    // time, kind, amount, balance, operator, rental number, note, then the member key of the where
    // clause.
    const QString sql = QStringLiteral(
        "insert into 帐户明细表(发生时间,会员自动编号,会员编号,会员姓名,类别,金额,余额,操作员,租借编号,备注) "
        "select ?,自动编号,会员编号,会员姓名,?,?,?,?,?,? from 会员表 where 自动编号=?");
    // Running balance of each member, indexed by member key. Size members+1 makes index members
    // valid; index 0 stays unused.
    std::vector<double> balances(static_cast<std::size_t>(members) + 1, 0.0);
    const QDateTime start(QDate(2025, 1, 1), QTime(0, 0));
    // 31,536,000,000 ms / 1,000,000 gives 31,536 ms. The last row, i = 999,999, falls at
    // 31,535,968,464 ms, still before 2026-01-01.
    const qint64 spacing = 365LL * 86400 * 1000 / kMovements; // ms between two movements
    QElapsedTimer timer;
    timer.start();
    // All rows go in one transaction, sent in batches of 50,000 parameter lists.
    if (!connection.BeginTrans())
        return false;
    std::vector<QVariantList> batch;
    batch.reserve(50000);
    auto flush = [&]() {
        // Runs the insert once per parameter list of the batch. The callback does nothing with the
        // result sets.
        const bool ok = connection.backend()->RunSeries(sql, batch, [](vx::store::ResultSet&) { return true; });
        batch.clear();
        return ok;
    };
    for (qint64 i = 0; i < kMovements; ++i) {
        // Example with 100,000 members: i = 0 or 100 gives member 1, while i = 1 gives 2 + 7919 %
        // 99,999 = 7,921. Other members always fall between 2 and members.
        const qint64 member = i % (kMovements / kOwnMovements) == 0 ? 1 : 2 + (i * 7919) % (members - 1);
        const QString& kind = kinds.at(i % kinds.size());
        double amount = 0;
        if (kind == vx::store::kLedgerRecharge || kind == vx::store::kLedgerCheckoutRecharge)
            amount = 50;
        else if (kind == vx::store::kLedgerDeposit)
            amount = -22.5;
        else if (kind == vx::store::kLedgerDepositBack)
            amount = 22.5;
        else if (kind == vx::store::kLedgerRent)
            amount = -1.5;
        else
            amount = -10;
        // Updated before the row is queued, so 余额 holds the balance after this movement.
        double& balance = balances[static_cast<std::size_t>(member)];
        balance += amount;
        // Only deposit, deposit back and rent carry a rental number, 1 + (i*104729) % rentals,
        // which lies between 1 and rentals. Other kinds get a null of type long long.
        const bool rental = kind == vx::store::kLedgerDeposit || kind == vx::store::kLedgerDepositBack ||
                            kind == vx::store::kLedgerRent;
        batch.push_back({start.addMSecs(i * spacing), kind, amount, balance, operators.at(i % operators.size()),
                         rental ? QVariant(1 + (i * 104729) % rentals) : QVariant(QMetaType(QMetaType::LongLong)),
                         kBenchNote, member});
        if (batch.size() == 50000 && !flush())
            return false;
    }
    // With 1,000,000 rows the batches of 50,000 come out even, so the batch is empty here. This
    // step only sends a remainder.
    if (!batch.empty() && !flush())
        return false;
    if (!connection.CommitTrans())
        return false;
    std::printf("added %lld movements of 2025 in %.1f s\n", static_cast<long long>(kMovements),
                vxbench::Seconds(timer));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // A platform the caller chose is kept. Otherwise offscreen lets the window be created and
    // painted without a display.
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    vxbench::Options options;
    // Defaults before the command line is read; ReadOptions can replace them.
    options.password = vx::settings::DatabasePassword();
    options.rounds = 5;
    if (!vxbench::ReadOptions("ledger_bench", options))
        return 2;
    DbConnection connection;
    if (!connection.Connect(options.path, options.password)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(options.path));
        return 2;
    }
    const qint64 present =
        Number(connection, QStringLiteral("select count(*) as n from 帐户明细表 where 备注=?"), {kBenchNote});
    if (present == 0 && !AddMovements(connection))
        return 2;
    const qint64 own =
        Number(connection, QStringLiteral("select count(*) as n from 帐户明细表 where 会员自动编号=?"), {1});
    std::printf("movements in the ledger: %lld; of member 1: %lld\n",
                static_cast<long long>(Number(connection, QStringLiteral("select count(*) as n from 帐户明细表"))),
                static_cast<long long>(own));

    // One value per round in each series, summarised after the loop.
    std::vector<double> refStatement, modelStatement, windowStatement, refYear, takingsYear, takingsDay;
    for (int round = 0; round < options.rounds; ++round) {
        QElapsedTimer timer;
        {
            DbRecordset rows;
            rows.Bind(&connection);
            timer.start();
            // Same rows and order as the statement, read bare by the data layer. The timer starts
            // after Bind, so only the query is timed.
            rows.OpenSql(QStringLiteral("select * from 帐户明细表 where 会员自动编号=? order by 自动编号 desc"), {1});
            refStatement.push_back(vxbench::Ms(timer));
        }
        {
            vx::records::StatementModel model;
            timer.restart();
            model.Load(connection, 1);
            modelStatement.push_back(vxbench::Ms(timer));
        }
        {
            timer.restart();
            // Opening, showing, repainting and processing events are all timed, so reading, layout
            // and painting are counted. The window is deleted every round, so the next round opens
            // it afresh.
            vx::records::StatementWindow* window = vx::records::StatementWindow::Open(connection, 1);
            if (!window)
                return 2;
            window->show();
            window->repaint();
            QApplication::processEvents();
            windowStatement.push_back(vxbench::Ms(timer));
            delete window;
        }
        // Half-open range [2025-01-01, 2026-01-01) covers exactly the year the added rows span.
        const QDateTime yearStart(QDate(2025, 1, 1), QTime(0, 0));
        const QDateTime yearEnd(QDate(2026, 1, 1), QTime(0, 0));
        timer.restart();
        Number(connection, QStringLiteral("select count(*) as n from 帐户明细表 where 发生时间>=? and 发生时间<?"),
               {yearStart, yearEnd});
        refYear.push_back(vxbench::Ms(timer));
        vx::stats::Takings takings;
        timer.restart();
        if (!vx::stats::ReadTakings(connection, QDate(2025, 1, 1), QDate(2025, 12, 31), takings))
            return 2;
        takingsYear.push_back(vxbench::Ms(timer));
        // The totals are printed only once, since every round reads the same year.
        if (round == 0)
            std::printf("takings of 2025: %lld movements, cash in %s, out %s, deposits held %s\n",
                        static_cast<long long>(takings.movements), qPrintable(vx::MoneyText(takings.cashIn)),
                        qPrintable(vx::MoneyText(takings.cashOut)), qPrintable(vx::MoneyText(takings.depositsHeld)));
        timer.restart();
        // The result is not checked; takings is refilled in place.
        vx::stats::ReadTakings(connection, QDate(2025, 6, 1), QDate(2025, 6, 1), takings);
        takingsDay.push_back(vxbench::Ms(timer));
    }
    auto line = [](const char* what, const std::vector<double>& values) {
        const vxbench::Figures f = vxbench::Summarise(values);
        std::printf("%-62s median %8.1f ms  max %8.1f ms\n", what, f.median, f.max);
    };
    std::printf("%d rounds\n", options.rounds);
    line("reference: select * of member 1's rows (data layer)", refStatement);
    line("statement of member 1 read (model)", modelStatement);
    line("statement of member 1 opened in its window and painted", windowStatement);
    line("reference: count(*) of the year's rows (data layer)", refYear);
    line("day's takings of the year 2025", takingsYear);
    line("day's takings of one day", takingsDay);
    return 0;
}

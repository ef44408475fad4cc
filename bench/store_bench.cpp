// store_bench: figures of the data layer on a large database (see gen_db).
//
//   store_bench PATH [--password P]
//
// Prints: Connect; OpenTable + RecordCount of each table; a full read of
// 图书表 through ReadText of every field (rows/s, peak memory); an exact
// barcode lookup through OpenWhere (median µs); the reads of the main
// window's start; and, as the machine's reference measured in the same run,
// the engine's own client (sqlcipher, psql) reading the same table.

#include "reference.h"
#include "store/db.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

namespace {

double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: store_bench PATH [--password P]\n", stderr);
        return 2;
    }
    const QString path = args.at(0);
    const QString password =
        args.size() > 2 && args.at(1) == QLatin1String("--password") ? args.at(2) : QStringLiteral("482915");
    QElapsedTimer timer;
    timer.start();
    DbConnection connection;
    if (!connection.Connect(path, password)) {
        std::fprintf(stderr, "store_bench: cannot connect: %s\n", qPrintable(connection.LastError()));
        return 1;
    }
    std::printf("Connect: %.1f ms\n", Ms(timer));
    DbRecordset rs;
    rs.Bind(&connection);

    // What the main window reads when it starts: the three counts of its
    // status bar and the names of the two type tables.
    std::vector<double> startups;
    for (int round = 0; round < 7; ++round) {
        timer.restart();
        for (const char* table : {"图书表", "会员表", "租借表"}) {
            rs.OpenSql(QStringLiteral("select count(*) from ") + QString::fromUtf8(table));
            QString count;
            rs.ReadText(0, count);
            rs.Close();
        }
        for (const char* table : {"图书类型表", "会员类型表"}) {
            rs.OpenTable(QString::fromUtf8(table));
            QString name;
            for (int i = 0, n = rs.RecordCount(); i < n; ++i, rs.MoveNext())
                rs.ReadText(1, name);
            rs.Close();
        }
        startups.push_back(Ms(timer));
    }
    const double first = startups.front();
    std::sort(startups.begin(), startups.end());
    std::printf("Startup counts (3 counts and 2 type tables, as the main window): first %.1f ms, median of 7 "
                "%.1f ms\n",
                first, startups[startups.size() / 2]);

    for (const char* table : {"图书表", "会员表", "租借表", "图书类型表", "会员类型表"}) {
        timer.restart();
        rs.OpenTable(QString::fromUtf8(table));
        const int count = rs.RecordCount();
        std::printf("OpenTable + RecordCount %s: %d rows in %.1f ms\n", table, count, Ms(timer));
        rs.Close();
    }

    timer.restart();
    rs.OpenTable(QStringLiteral("图书表"));
    const int rows = rs.RecordCount();
    rs.AtEnd(); // the rows of a large table are read at the first access
    std::printf("Reading 图书表 into the static cursor: %.0f ms\n", Ms(timer));
    QStringList fields;
    for (int c = 0; c < rs.FieldCount(); ++c)
        fields.append(rs.FieldName(c));
    qint64 characters = 0;
    QString text;
    for (int r = 0; r < rows; ++r) {
        for (const QString& field : fields) {
            rs.ReadText(field, text);
            characters += text.size();
        }
        rs.MoveNext();
    }
    const double readMs = Ms(timer);
    std::printf("Full read of 图书表 through ReadText: %d rows x %lld fields in %.0f ms = %.0f rows/s "
                "(%lld characters), peak memory %.0f MB\n",
                rows, static_cast<long long>(fields.size()), readMs, rows / (readMs / 1000.0),
                static_cast<long long>(characters), PeakMegabytes());
    rs.Close();

    // Exact barcode lookups spread over the table.
    std::vector<double> lookups;
    for (int i = 0; i < 2000; ++i) {
        const long long n = 1 + (static_cast<long long>(i) * 7919 * 61) % std::max(rows, 1);
        const QString barcode = QStringLiteral("9%1").arg(n, 12, 10, QLatin1Char('0'));
        timer.restart();
        rs.OpenWhere(QStringLiteral("图书表"), QStringLiteral("条形码=?"), {barcode});
        const int found = rs.RecordCount();
        lookups.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e3);
        if (found < 1 && rows > 0)
            std::fprintf(stderr, "store_bench: barcode %s not found\n", qPrintable(barcode));
    }
    std::sort(lookups.begin(), lookups.end());
    std::printf("Exact barcode lookup (OpenWhere): median %.0f us, p99 %.0f us\n", lookups[lookups.size() / 2],
                lookups[lookups.size() * 99 / 100]);
    connection.Close();

    // Reference: the engine's own client reading the same table.
    const vxbench::Reference ref = vxbench::ReadTableWithClient(path, password, QStringLiteral("图书表"));
    if (!ref.client.isEmpty())
        std::printf("Reference: %s command, select * from 图书表: %.0f ms = %.0f rows/s; "
                    "data layer at %.0f%% of its rate\n",
                    qPrintable(ref.client), ref.ms, rows / (ref.ms / 1000.0), 100.0 * ref.ms / readMs);
    else
        std::printf("Reference: the engine's command-line client did not run\n");
    return 0;
}

// store_bench: figures of the data layer on a large database (see gen_db).
//
//   store_bench PATH [--password P]
//
// Prints: Connect; OpenTable + RecordCount of each table; a full read of
// 图书表 through ReadText of every field (rows/s, peak memory); an exact
// barcode lookup through OpenWhere (median µs); and, as the machine's
// reference measured in the same run, the plain sqlcipher command reading
// the same table.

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

    // Reference: the plain sqlcipher command reading the same table.
    QProcess sqlcipher;
    sqlcipher.setStandardOutputFile(QProcess::nullDevice());
    timer.restart();
    sqlcipher.start(QStringLiteral("sqlcipher"), {path});
    if (sqlcipher.waitForStarted()) {
        sqlcipher.write(QStringLiteral("PRAGMA key='%1';\nPRAGMA cipher_page_size=4096;\nselect * from 图书表;\n")
                            .arg(password)
                            .toUtf8());
        sqlcipher.closeWriteChannel();
        sqlcipher.waitForFinished(-1);
        const double refMs = Ms(timer);
        std::printf("Reference: sqlcipher command, select * from 图书表: %.0f ms = %.0f rows/s; "
                    "data layer at %.0f%% of its rate\n",
                    refMs, rows / (refMs / 1000.0), 100.0 * refMs / readMs);
    } else {
        std::printf("Reference: sqlcipher command not found\n");
    }
    return 0;
}

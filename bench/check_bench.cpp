// check_bench: the check of a whole database ("vornlex-db check", see
// store/check.h) on a large database (see gen_db) against the engine's own
// client reading the whole of 图书表 in the same run.
//
//   check_bench LOCATION [--password P] [--rounds N]
//
// Each round runs the reference (sqlcipher for a file, psql for a server)
// and then the check on a fresh connection, and prints both and the number
// of findings; then the medians and their ratio. Nothing is written.

#include "bench/benchsupport.h"
#include "bench/reference.h"
#include "common/errorsink.h"
#include "store/check.h"
#include "store/db.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <vector>

using vxbench::Median;
using vxbench::Options;
using vxbench::ReadOptions;

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    Options options{{}, QStringLiteral("482915"), 3};
    if (!ReadOptions("check_bench", options))
        return 2;
    std::vector<double> reads;
    std::vector<double> checks;
    QString client;
    for (int round = 0; round < options.rounds; ++round) {
        const vxbench::Reference reference =
            vxbench::ReadTableWithClient(options.path, options.password, QStringLiteral("图书表"));
        if (reference.client.isEmpty()) {
            std::fputs("check_bench: the client's read failed\n", stderr);
            return 1;
        }
        client = reference.client;
        reads.push_back(reference.ms);

        QElapsedTimer timer;
        timer.start();
        vx::ErrorCollector quiet;
        DbConnection connection;
        if (!connection.Connect(options.path, options.password)) {
            std::fprintf(stderr, "check_bench: cannot connect: %s\n", qPrintable(connection.LastError()));
            return 1;
        }
        QList<vx::store::CheckFinding> findings;
        QString error;
        if (!vx::store::CheckDatabase(connection, findings, &error)) {
            std::fprintf(stderr, "check_bench: check failed: %s\n", qPrintable(error));
            return 1;
        }
        checks.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        std::printf("round %d: %s select * from 图书表 %.0f ms, check %.0f ms (%lld findings, %.2fx)\n", round + 1,
                    qPrintable(client), reads.back(), checks.back(), static_cast<long long>(findings.size()),
                    checks.back() / reads.back());
    }
    const double read = Median(reads);
    const double check = Median(checks);
    std::printf("median: %s read of 图书表 %.0f ms, check %.0f ms, ratio %.2f\n", qPrintable(client), read, check,
                check / read);
    return 0;
}

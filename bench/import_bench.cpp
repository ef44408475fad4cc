// Import rate: a workbook of 100,000 book rows (Sheet1 full, the rest on
// Sheet2, as the list export writes it) imported into a new database, next
// to the reference reads of the same run: the reading program alone over
// the same sheets, and the same rows inserted by plain statements in one
// transaction.
//
//   import_bench [rows] [folder]

#include "bench/benchsupport.h"
#include "bench/booklist.h"
#include "import/bookimport.h"
#include "store/db.h"
#include "store/schema.h"
#include "xls/xlsreader.h"
#include "xls/xlswriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include <sys/resource.h>

using vxbench::Seconds;

namespace {

// Processor time of this process and its finished children: on a shared,
// busy machine it tells the work apart from the waiting.
double CpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        getrusage(who, &usage);
        total += double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    const QString xls = folder + QStringLiteral("/books.xls");
    const QString db = folder + QStringLiteral("/import.db");
    const QString reference = folder + QStringLiteral("/reference.db");
    const QString password = QStringLiteral("482915");

    QList<QStringList> list;
    list.reserve(rows);
    for (int i = 0; i < rows; ++i)
        list.append(vxbench::BookListRow(i, QString::number(i % 2)));
    QString error;
    if (!vx::SaveXls(xls, vxbench::kBookListHeaders, list, &error)) {
        std::fprintf(stderr, "cannot write the workbook: %s\n", qPrintable(error));
        return 1;
    }
    QFile::remove(db);
    QFile::remove(reference);
    if (!vx::store::CreateDatabase(db, password, true, &error) ||
        !vx::store::CreateDatabase(reference, password, true, &error)) {
        std::fprintf(stderr, "cannot create the databases: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("workbook: %d rows, %lld bytes\n", rows, static_cast<long long>(QFileInfo(xls).size()));

    // Reference: the reading program alone, every sheet, answer thrown away.
    QElapsedTimer clock;
    clock.start();
    double cpu = CpuSeconds();
    vx::XlsReader reader;
    reader.open(xls);
    for (int s = 0; s < reader.sheetCount(); ++s) {
        QProcess helper;
        helper.setStandardOutputFile(QProcess::nullDevice());
        helper.start(vx::XlsReader::helperProgram(), {QStringLiteral("sheet"), QString::number(s), xls});
        helper.waitForFinished(-1);
    }
    const double helperAlone = Seconds(clock);
    const double helperAloneCpu = CpuSeconds() - cpu;

    // Reference: the same rows as plain inserts in one transaction.
    clock.restart();
    cpu = CpuSeconds();
    {
        DbConnection connection;
        connection.Connect(reference, password);
        connection.BeginTrans();
        const QString sql = QStringLiteral("insert into 图书表 (条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,"
                                           "入库日期,定价,备注,拥有数量,是否借出,被借次数) "
                                           "values (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        for (const QStringList& row : list) {
            connection.Execute(sql, {row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], row[9].toDouble(),
                                     row[11], row[12].toLongLong(), row[13].toLongLong(), row[14].toLongLong()});
        }
        connection.CommitTrans();
    }
    const double plainInserts = Seconds(clock);
    const double plainInsertsCpu = CpuSeconds() - cpu;

    // The import as the window runs it.
    clock.restart();
    cpu = CpuSeconds();
    vx::bookimport::ImportSession session;
    if (!session.ReadWorkbook(xls)) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(session.errorString()));
        return 1;
    }
    const double read = Seconds(clock);
    const double readCpu = CpuSeconds() - cpu;
    clock.restart();
    cpu = CpuSeconds();
    DbConnection connection;
    connection.Connect(db, password);
    qint64 progressCalls = 0;
    const vx::bookimport::ImportResult result =
        session.WriteBooks(connection, [&](qint64, qint64) { ++progressCalls; });
    const double write = Seconds(clock);
    const double writeCpu = CpuSeconds() - cpu;

    std::printf("                                    elapsed    processor\n");
    std::printf("reference: reading program alone   %7.2f s  %7.2f s\n", helperAlone, helperAloneCpu);
    std::printf("reference: plain inserts, one txn  %7.2f s  %7.2f s\n", plainInserts, plainInsertsCpu);
    std::printf("import: read workbook              %7.2f s  %7.2f s  (%lld rows)\n", read, readCpu,
                static_cast<long long>(session.dataRowCount()));
    std::printf(
        "import: write rows                 %7.2f s  %7.2f s  (%lld stored, %lld refused, %s, %lld progress calls)\n",
        write, writeCpu, static_cast<long long>(result.stored), static_cast<long long>(result.rejected),
        result.stopped ? "stopped" : "complete", static_cast<long long>(progressCalls));
    std::printf("import: total                      %7.2f s  %7.2f s  (target < 5 s)\n", read + write,
                readCpu + writeCpu);
    return result.complete() && result.stored == rows ? 0 : 1;
}

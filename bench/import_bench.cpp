// Import rate: a workbook of 100,000 book rows (Sheet1 full, the rest on
// Sheet2, as the list export writes it) imported into a new database, next
// to the reference reads of the same run: the reading program alone over
// the same sheets, and the same rows inserted by plain statements in one
// transaction.
//
//   import_bench [rows] [folder]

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

namespace {

const QStringList kHeaders = {QStringLiteral("编号"),     QStringLiteral("条形码"),   QStringLiteral("图书编号"),
                              QStringLiteral("图书名称"), QStringLiteral("书名拼音"), QStringLiteral("类型"),
                              QStringLiteral("作者"),     QStringLiteral("出版社"),   QStringLiteral("入库日期"),
                              QStringLiteral("定价"),     QStringLiteral("进货价"),   QStringLiteral("备注"),
                              QStringLiteral("拥有数量"), QStringLiteral("是否借出"), QStringLiteral("被借次数")};

QStringList BookRow(int i) {
    static const QStringList types = {QStringLiteral("小说"), QStringLiteral("历史"), QStringLiteral("计算机"),
                                      QStringLiteral("少儿"), QStringLiteral("杂志")};
    static const QStringList publishers = {QStringLiteral("人民文学出版社"), QStringLiteral("中华书局"),
                                           QStringLiteral("机械工业出版社"), QStringLiteral("商务印书馆")};
    return {QString::number(i + 1),
            QStringLiteral("%1").arg(i + 1, 13, 10, QLatin1Char('0')),
            QStringLiteral("B%1").arg(i + 1, 8, 10, QLatin1Char('0')),
            QStringLiteral("图书名称第%1册").arg(i + 1),
            QStringLiteral("TSMCD%1C").arg(i + 1),
            types.at(i % types.size()),
            QStringLiteral("作者%1").arg(i % 997),
            publishers.at(i % publishers.size()),
            QStringLiteral("%1年%2月%3日").arg(2010 + i % 14).arg(i % 12 + 1).arg(i % 28 + 1),
            QString::number(10 + i % 90) + QStringLiteral(".5"),
            QString::number(8 + i % 80),
            i % 3 == 0 ? QString() : QStringLiteral("备注"),
            QString::number(1 + i % 5),
            QString::number(i % 2),
            QString::number(i % 50)};
}

double Seconds(const QElapsedTimer& clock) {
    return double(clock.nsecsElapsed()) / 1e9;
}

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
        list.append(BookRow(i));
    QString error;
    if (!vx::SaveXls(xls, kHeaders, list, &error)) {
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

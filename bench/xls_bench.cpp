// Export and import rates of the .xls layer: a book list of 100,000 rows x
// 15 columns written with XlsWriter and read back through XlsReader.
//
//   xls_bench [rows] [folder]

#include "bench/booklist.h"
#include "xls/xlsreader.h"
#include "xls/xlswriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // The row count comes from the first argument. A non-number gives 0 rows.
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir temp;
    // When a folder is given, books.xls is written there and is not removed by the temporary
    // folder.
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    const QString path = folder + QStringLiteral("/books.xls");

    // The list's texts are at hand before an export starts.
    QList<QStringList> list;
    list.reserve(rows);
    for (int i = 0; i < rows; ++i)
        list.append(vxbench::BookListRow(i, i % 4 == 0 ? QStringLiteral("是") : QStringLiteral("否")));

    QElapsedTimer timer;
    timer.start();
    vx::XlsWriter writer(vxbench::kBookListHeaders);
    for (const QStringList& row : list)
        writer.addRow(row);
    // Taken before save, so the output separates addRow encoding from the whole export, file write
    // included.
    const qint64 encoded = timer.elapsed();
    if (!writer.save(path)) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    const qint64 exported = timer.elapsed();
    // qMax keeps the rate finite when the export takes under 1 ms, dividing by 1 ms at the least.
    std::printf("export: %d rows x %lld columns, %d sheets, %.1f MB in %lld ms (encode %lld ms) = %.0f rows/s\n", rows,
                static_cast<long long>(vxbench::kBookListHeaders.size()), writer.sheetCount(),
                QFileInfo(path).size() / 1048576.0, static_cast<long long>(exported), static_cast<long long>(encoded),
                rows / qMax(exported / 1000.0, 0.001));

    timer.restart();
    vx::XlsReader reader;
    if (!reader.open(path)) {
        std::fprintf(stderr, "read failed: %s\n", qPrintable(reader.errorString()));
        return 1;
    }
    const qint64 opened = timer.elapsed();
    qint64 rowsRead = 0;
    qint64 cellsRead = 0;
    for (int s = 0; s < reader.sheetCount(); ++s) {
        vx::XlsSheet sheet;
        if (!reader.readSheet(s, sheet)) {
            std::fprintf(stderr, "read failed: %s\n", qPrintable(reader.errorString()));
            return 1;
        }
        // Starts at 1 on each sheet, skipping the header row, so rowsRead counts only data rows
        // across all sheets.
        for (int r = 1; r < sheet.rowCount(); ++r) {
            for (int c = 0; c < sheet.columnCount(); ++c)
                cellsRead += sheet.cell(r, c).text.isEmpty() ? 0 : 1;
            ++rowsRead;
        }
    }
    const qint64 read = timer.elapsed();
    std::printf("read:   %lld rows (%lld cells with text) in %lld ms (sheet list %lld ms) = %.0f rows/s\n",
                static_cast<long long>(rowsRead), static_cast<long long>(cellsRead), static_cast<long long>(read),
                static_cast<long long>(opened), rowsRead / qMax(read / 1000.0, 0.001));
    // Exit code 0 only when the rows read back across all sheets equal the rows written.
    return rowsRead == rows ? 0 : 1;
}

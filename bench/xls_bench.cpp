// Export and import rates of the .xls layer: a book list of 100,000 rows x
// 15 columns written with XlsWriter and read back through XlsReader.
//
//   xls_bench [rows] [folder]

#include "xls/xlsreader.h"
#include "xls/xlswriter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QStringList kHeaders = {QStringLiteral("编号"),     QStringLiteral("条形码"),   QStringLiteral("图书编号"),
                              QStringLiteral("图书名称"), QStringLiteral("书名拼音"), QStringLiteral("类型"),
                              QStringLiteral("作者"),     QStringLiteral("出版社"),   QStringLiteral("入库日期"),
                              QStringLiteral("定价"),     QStringLiteral("进货价"),   QStringLiteral("备注"),
                              QStringLiteral("拥有数量"), QStringLiteral("是否借出"), QStringLiteral("被借次数")};

// A book row much like the list shows it: unique codes and titles, repeated
// types, publishers and flags.
QStringList bookRow(int i) {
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
            i % 4 == 0 ? QStringLiteral("是") : QStringLiteral("否"),
            QString::number(i % 50)};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir temp;
    const QString folder = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path();
    const QString path = folder + QStringLiteral("/books.xls");

    // The list's texts are at hand before an export starts.
    QList<QStringList> list;
    list.reserve(rows);
    for (int i = 0; i < rows; ++i)
        list.append(bookRow(i));

    QElapsedTimer timer;
    timer.start();
    vx::XlsWriter writer(kHeaders);
    for (const QStringList& row : list)
        writer.addRow(row);
    const qint64 encoded = timer.elapsed();
    if (!writer.save(path)) {
        std::fprintf(stderr, "export failed: %s\n", qPrintable(writer.errorString()));
        return 1;
    }
    const qint64 exported = timer.elapsed();
    std::printf("export: %d rows x %lld columns, %d sheets, %.1f MB in %lld ms (encode %lld ms) = %.0f rows/s\n", rows,
                static_cast<long long>(kHeaders.size()), writer.sheetCount(), QFileInfo(path).size() / 1048576.0,
                static_cast<long long>(exported), static_cast<long long>(encoded),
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
    return rowsRead == rows ? 0 : 1;
}

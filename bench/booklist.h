#pragma once
// A book list as the list export writes it, for the spreadsheet benchmarks:
// the header row and row `i`, with unique codes and titles and repeated
// types, publishers and flags.

#include <QString>
#include <QStringList>

namespace vxbench {

inline const QStringList kBookListHeaders = {
    QStringLiteral("编号"),     QStringLiteral("条形码"),   QStringLiteral("图书编号"), QStringLiteral("图书名称"),
    QStringLiteral("书名拼音"), QStringLiteral("类型"),     QStringLiteral("作者"),     QStringLiteral("出版社"),
    QStringLiteral("入库日期"), QStringLiteral("定价"),     QStringLiteral("进货价"),   QStringLiteral("备注"),
    QStringLiteral("拥有数量"), QStringLiteral("是否借出"), QStringLiteral("被借次数")};

// `out` is the row's 是否借出 cell, in the form the benchmark wants.
inline QStringList BookListRow(int i, const QString& out) {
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
            out,
            QString::number(i % 50)};
}

} // namespace vxbench

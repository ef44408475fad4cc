#pragma once
// Workbooks and database reads shared by the import tests.

#include "store/db.h"
#include "testsupport.h"
#include "xls/xlswriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QVariant>

namespace importtest {

// Writes a workbook with our own writer (every cell a text cell).
inline QString WriteWorkbook(const QTemporaryDir& dir, const QString& name, const QStringList& headers,
                             const QList<QStringList>& rows) {
    const QString path = dir.filePath(name);
    QString error;
    if (!vx::SaveXls(path, headers, rows, &error)) {
        qWarning("cannot write %s: %s", qPrintable(name), qPrintable(error));
        return QString();
    }
    return path;
}

// The same workbook with its worksheet renamed (same length), so that it
// has no "Sheet1".
inline QString WriteWorkbookWithoutSheet1(const QTemporaryDir& dir, const QString& name) {
    const QString path = WriteWorkbook(dir, name, {QStringLiteral("条形码")}, {{QStringLiteral("1")}});
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return QString();
    QByteArray bytes = file.readAll();
    if (bytes.count("Sheet1") != 1)
        return QString();
    bytes.replace("Sheet1", "Books1");
    file.seek(0);
    file.write(bytes);
    return path;
}

inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

// Rows of 图书表 in key order, each field as the data layer's text ("" for
// an empty field) and, when asked for, whether it holds no value at all.
struct Books {
    QList<QMap<QString, QString>> rows;
    QList<QMap<QString, bool>> isNull;
    int size() const { return static_cast<int>(rows.size()); }
    QString at(int row, const QString& field) const { return rows.value(row).value(field); }
    bool null(int row, const QString& field) const { return isNull.value(row).value(field); }
};

inline Books ReadBooks(const QString& dbPath, const QString& password, bool withNulls = false) {
    Books books;
    DbConnection connection;
    if (!connection.Connect(dbPath, password))
        return books;
    DbRecordset rs;
    rs.Bind(&connection);
    if (!rs.OpenSql(QStringLiteral("select * from 图书表 order by 自动编号")))
        return books;
    const int count = rs.RecordCount();
    for (int i = 0; i < count; ++i) {
        QMap<QString, QString> row;
        for (int c = 0; c < rs.FieldCount(); ++c) {
            QString text;
            rs.ReadText(c, text);
            row.insert(rs.FieldName(c), text);
        }
        books.rows.append(row);
        rs.MoveNext();
    }
    rs.Close();
    if (!withNulls)
        return books;
    QStringList fields = books.rows.isEmpty() ? QStringList() : books.rows.first().keys();
    for (int i = 0; i < count; ++i) {
        QMap<QString, bool> nulls;
        for (const QString& field : fields) {
            DbRecordset probe;
            probe.Bind(&connection);
            probe.OpenSql(
                QStringLiteral("select count(*) as n from 图书表 where 自动编号=? and \"%1\" is null").arg(field),
                {books.rows.at(i).value(QStringLiteral("自动编号")).toLongLong()});
            qint64 n = 0;
            probe.ReadInt(QStringLiteral("n"), n);
            nulls.insert(field, n == 1);
        }
        books.isNull.append(nulls);
    }
    return books;
}

// Makes the database refuse the insert of a book whose barcode is one of
// `barcodes`, with `message` as the engine's text. `wholeTransaction`: the
// refusal ends the whole transaction, as a full disk does (on the file a
// rollback at the statement; on a server at the commit, which then fails);
// otherwise only the statement is refused (on a server that too ends the
// transaction, as every refused statement does there).
inline bool RefuseBarcodes(DbConnection& connection, const QStringList& barcodes, const QString& message,
                           bool wholeTransaction = false) {
    QStringList quoted;
    for (const QString& barcode : barcodes)
        quoted.append(u'\'' + barcode + u'\'');
    return vxtest::RefuseStatement(connection, QStringLiteral("图书表"), QStringLiteral("insert"),
                                   QStringLiteral("new.条形码 in (%1)").arg(quoted.join(u',')),
                                   wholeTransaction ? vxtest::Refusal::Transaction : vxtest::Refusal::Statement,
                                   message);
}

inline qint64 BookCount(const QString& dbPath, const QString& password) {
    DbConnection connection;
    if (!connection.Connect(dbPath, password))
        return -1;
    DbRecordset rs;
    rs.Bind(&connection);
    qint64 n = -1;
    if (rs.OpenSql(QStringLiteral("select count(*) as n from 图书表")))
        rs.ReadInt(QStringLiteral("n"), n);
    return n;
}

} // namespace importtest

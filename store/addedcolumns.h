#pragma once
// The columns the schema gained after databases were already in use. A
// database made before one of them lacks it and gets it the first time a
// program opens it (on a server, a connection of the tables' owner; the
// workstations' role reads and writes it through its rights on the table),
// at the end of the table, as the schema also puts it. Until then the
// database is of an older shape that a backup, a copy and a restore still
// accept.
//
// Internal to the store library.

#include <QByteArray>
#include <QString>

#include <vector>

namespace vx::store {

struct AddedColumn {
    QString table;
    QString column;
};

// 租借表.图书自动编号: the book row a rental's copy was lent from;
// 帐户明细表.操作员编号: the 职员表 key of who posted the row.
const std::vector<AddedColumn>& AddedColumns();

// The statement that adds the column to a table of the older shape, with
// its definition as the file's (FileAddColumn) or the server's schema
// (ServerAddColumn) writes it; empty when the schema holds no such column.
QByteArray FileAddColumn(const AddedColumn& column);
QByteArray ServerAddColumn(const AddedColumn& column);

} // namespace vx::store

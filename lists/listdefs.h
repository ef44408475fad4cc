#pragma once
// What the three lists are: their tables, columns and headers, the queries
// of the search rows and sort buttons, and the row-limit rule. Plain data and
// functions, no widget.

#include <QList>
#include <QtCore/qnamespace.h>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <span>

namespace vx::lists {

enum class ListKind { Books, Members, Rentals };

// How a cell's text is made from its field.
enum class CellForm {
    // The data layer's display text: integers as digits, reals in the number
    // text form, dates in the date-time text form, texts as read.
    Display,
    // A real rounded to 2 decimals (halves away from zero), then in the
    // number text form.
    Rounded,
};

// How a column takes its part of the list's width.
enum class ColumnFit {
    // Codes, dates, names, types and states: short texts, shown whole.
    Short,
    // Amounts and counts: shown whole, right-aligned.
    Figure,
    // Free text (titles, authors, publishers, remarks, addresses): shares
    // the width the other columns leave.
    Text,
};

// One column of a list: the field it shows, its header, its design width
// (its width before the list's first fill), the form of its cells and how
// it takes its width. Record windows read a list's rows by column position, so the order
// of a list's columns is fixed.
struct ListColumn {
    const char* field;  // UTF-8
    const char* header; // UTF-8
    int width;
    CellForm form;
    ColumnFit fit;

    QString fieldName() const { return QString::fromUtf8(field); }
    QString headerText() const { return QString::fromUtf8(header); }
};

std::span<const ListColumn> Columns(ListKind kind);

// The page of the tab control that holds each list.
int PageOf(ListKind kind);
// The list on a page; false for the picture page and unknown pages.
bool KindOfPage(int page, ListKind& kind);

QString TableName(ListKind kind);
QString RankField(ListKind kind);
// The headers and widths of Columns(kind), in column order.
QStringList Headers(ListKind kind);
QList<int> ColumnWidths(ListKind kind);
// The alignment of each column's cells, in column order.
QList<Qt::Alignment> Alignments(ListKind kind);
QStringList Criteria(ListKind kind);

// A query ready for the data layer: a whole table in its own order, or a
// fixed SQL text with "?" placeholders and the values bound to them. A sort
// of a whole table also names the table and the field it sorts by, so that
// a fill of every row can read the table in its own order and sort it in
// memory; its rows and their order are those of the SQL text.
struct ListQuery {
    QString table;
    QString sql;
    QVariantList params;
    QString sortField;
    bool descending = false;
    bool isTable() const { return !table.isEmpty() && sql.isEmpty(); }
    bool isWholeSort() const { return !table.isEmpty() && !sortField.isEmpty() && !sql.isEmpty(); }
    bool isEmpty() const { return table.isEmpty() && sql.isEmpty(); }
};

ListQuery TableQuery(ListKind kind);

// The query of a "查询" button. Values are bound, never spliced: a value with
// a single quote finds the rows containing it, and a "%" or "_" the user
// types keeps its wildcard meaning in a partial match. False when the
// criterion is none of the page's criteria.
bool BuildSearchQuery(ListKind kind, const QString& criterion, const QString& value, bool partial, ListQuery& out);

// The six sort buttons: each lists the whole table by its ranking field.
ListQuery SortQuery(ListKind kind, bool descending);

// Row limit. A fill stops after the row i for which i − L ≥ −1e-7, L being
// the limit box read as a number at that moment (a text that is no number
// reads 0): at most ⌈L − 1e-7⌉ rows for L ≥ 1, and one row for any smaller L.
bool RowLimitReached(qint64 rowsShown, double limit);
// The number of rows at which that happens.
qint64 RowCap(double limit);
// The limit as typed into a row-limit box.
double ReadRowLimit(const QString& text);

} // namespace vx::lists

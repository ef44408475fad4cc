/*
 * Writes rows to 事件表 and reads them back. RecordEvent inserts one row dated by the connection's
 * clock and reports failure unless exactly one row was written. RecordRepair turns the check's
 * change lines into before and after texts and writes them through RecordEvent. ListEvents builds
 * its query from fixed text with optional bound day limits and reads the rows newest first.
 * EventLine flattens one read event into a single "|"-joined line with the same date format used
 * for reading.
 */
#include "events/events.h"

#include "store/backend.h"
#include "store/db.h"

namespace vx::events {
namespace {

// A null `error` means the caller wants no text; the failure is still returned.
void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Used both to parse 发生时间 in ListEvents and to print it in EventLine, so a listed time keeps whole
// seconds.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A field of one line: its separators and line breaks become spaces.
QString Field(QString text) {
    for (QChar& c : text) {
        if (c == u'|' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return text;
}

} // namespace

bool RecordEvent(DbConnection& connection, const Who& who, const QString& kind, const QString& content,
                 const QString& before, const QString& after, QString* error) {
    if (!connection.IsOpen()) {
        SetError(error, QStringLiteral("数据库没有打开，无法记录事件"));
        return false;
    }
    // Only a count of exactly 1 counts as written; a failed statement or any other count fails the
    // event.
    if (connection.Execute(
            QStringLiteral("insert into 事件表(发生时间,职员自动编号,职员,类别,内容,原值,新值) values(?,?,?,?,?,?,?)"),
            {connection.Now(), who.key, who.name, kind, content, before, after}) != 1) {
        SetError(error, QStringLiteral("无法记录事件：%1").arg(connection.LastError()));
        return false;
    }
    return true;
}

bool RecordRepair(DbConnection& connection, const Who& who, const QStringList& changes, QString* error) {
    QStringList before, after;
    const QString arrow = QStringLiteral(" → ");
    for (const QString& change : changes) {
        // "<row>：<field> <stored> → <expected>"
        const QString stored = change.section(arrow, 0, 0);
        before << stored;
        // The expected value replaces whatever follows the last space: "图书 A：是否借出 2 → 1" gives
        // before "图书 A：是否借出 2" and after "图书 A：是否借出 1". A change with no space keeps nothing of
        // the stored text in after.
        after << stored.left(stored.lastIndexOf(u' ') + 1) + change.section(arrow, 1);
    }
    const QString separator = QStringLiteral("；");
    return RecordEvent(connection, who, kRepair, QStringLiteral("数据校验：修正 %1 个计数").arg(changes.size()),
                       before.join(separator), after.join(separator), error);
}

bool ListEvents(DbConnection& connection, const QDate& from, const QDate& to, QList<Event>& out, QString* error) {
    out.clear();
    store::Backend* b = connection.backend();
    if (!b || !b->IsOpen()) {
        SetError(error, QStringLiteral("数据库没有打开"));
        return false;
    }
    // Fixed conditions; the days are bound.
    QString sql = QStringLiteral("select 自动编号, 发生时间, 职员自动编号, 职员, 类别, 内容, 原值, 新值 from 事件表 "
                                 "where 1 = 1");
    QVariantList params;
    if (from.isValid()) {
        sql += QStringLiteral(" and 发生时间 >= ?");
        params << QDateTime(from, QTime(0, 0));
    }
    if (to.isValid()) {
        sql += QStringLiteral(" and 发生时间 < ?");
        // The upper bound is the midnight after `to` and is excluded, so all of that day is
        // included: a `to` of 5 March binds 6 March 00:00.
        params << QDateTime(to.addDays(1), QTime(0, 0));
    }
    // Newest means highest 自动编号, the order of insertion, not the order of 发生时间.
    sql += QStringLiteral(" order by 自动编号 desc");
    store::ResultSet rows;
    if (!b->Run(sql, params, &rows)) {
        SetError(error, b->LastError());
        return false;
    }
    out.reserve(rows.rowCount());
    for (int r = 0; r < rows.rowCount(); ++r) {
        Event event;
        event.key = rows.integer(r, 0);
        // Only the first 19 characters are parsed, so a stored fraction of a second does not stop
        // the parse.
        event.when = QDateTime::fromString(rows.text(r, 1).left(19), kDateFormat);
        event.staffKey = rows.integer(r, 2);
        event.staff = rows.text(r, 3);
        event.kind = rows.text(r, 4);
        event.content = rows.text(r, 5);
        event.before = rows.text(r, 6);
        event.after = rows.text(r, 7);
        out.append(event);
    }
    return true;
}

QString EventLine(const Event& event) {
    return QStringList{event.when.toString(kDateFormat),
                       Field(event.staff),
                       Field(event.kind),
                       Field(event.content),
                       Field(event.before),
                       Field(event.after)}
        .join(u'|');
}

} // namespace vx::events

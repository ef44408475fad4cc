/*
 * Records administration events through staff::RecordEvent: a soft.ini setting written inside the
 * transaction that holds its event, the text of a reset, a restore written through its own
 * connection, and a type added or deleted. Each function reports failure through `error` or the
 * error sink rather than leaving a half-done change behind.
 */
#include "admin/adminevents.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "common/sharedstate.h"
#include "staff/staffevent.h"
#include "store/db.h"

#include <QDir>

namespace vx::records {

bool WriteSettingWithEvent(DbConnection& connection, const QString& kind, const QString& section, const QString& key,
                           const QString& value, QString* error) {
    // A failed event is never silent: without `error` it goes to the sink.
    const auto fail = [&](const QString& text, bool ofTheEvent = true) {
        // Rolling back first leaves neither the event nor the transaction open. A failed file
        // write (ofTheEvent false) with no `error` is not reported here.
        if (connection.InTransaction())
            connection.RollbackTrans();
        if (error)
            *error = text;
        else if (ofTheEvent)
            ReportError(text);
        return false;
    };
    const QString path = Shared().iniPath;
    // The old value is read first so the event can name it and a failed commit can put it back.
    const QString before = IniFile::Read(path, section, key);
    QString why;
    {
        ErrorCollector quiet; // said once, in the caller's words
        if (!connection.BeginTrans())
            why = QStringLiteral("无法记录事件：%1").arg(connection.LastError());
        else
            staff::RecordEvent(connection, kind, QStringLiteral("[%1] %2").arg(section, key), before, value, &why);
    }
    // `why` is set either by a failed BeginTrans or by RecordEvent.
    if (!why.isEmpty())
        return fail(why);
    // The file is written before the commit, so a committed event always has its file written.
    if (!IniFile::Write(path, section, key, value))
        return fail(QStringLiteral("无法写入设置文件 %1").arg(QDir::toNativeSeparators(path)), false);
    {
        ErrorCollector quiet;
        if (connection.CommitTrans())
            return true;
        why = QStringLiteral("无法记录事件：%1").arg(connection.LastError());
    }
    // The commit failed after the file changed, so the former value goes back; this write's own
    // result is not checked.
    IniFile::Write(path, section, key, before);
    return fail(why);
}

bool RecordReset(DbConnection& connection, const QStringList& tables, const QList<qint64>& rows, qint64 paidBack,
                 double deposits, QString* error) {
    QStringList held;
    // Pairs run to the shorter list: tables [会员表, 帐户明细表] with rows [3, 7] give "会员表 3 条，帐户明细表 7
    // 条".
    for (qsizetype i = 0; i < tables.size() && i < rows.size(); ++i)
        held << QStringLiteral("%1 %2 条").arg(tables.at(i), NumberText(rows.at(i)));
    QString after = QStringLiteral("已清空");
    if (paidBack > 0)
        after += QStringLiteral("，先退还押金 %1 笔合计 %2 元").arg(NumberText(paidBack), MoneyText(deposits));
    return staff::RecordEvent(connection, events::kReset,
                              QStringLiteral("初始化 %1").arg(tables.join(QStringLiteral("、"))),
                              held.join(QStringLiteral("，")), after, error);
}

void RecordRestore(const QString& dbPath, const QString& password, const QString& backup, const QString& keptAs) {
    QString why;
    {
        ErrorCollector quiet;
        // This connection closes when the block ends.
        DbConnection connection;
        if (!connection.Connect(dbPath, password))
            why = QStringLiteral("无法记录事件：%1").arg(connection.LastError());
        else
            staff::RecordEvent(connection, events::kRestore, QDir::toNativeSeparators(backup),
                               keptAs.isEmpty()
                                   ? QString()
                                   : QStringLiteral("原数据库已保存为 %1").arg(QDir::toNativeSeparators(keptAs)),
                               QStringLiteral("已恢复为该备份"), &why);
    }
    // The restore is already done; only the missing event is reported.
    if (!why.isEmpty())
        ReportError(QStringLiteral("数据库已恢复，但%1").arg(why));
}

bool RecordType(DbConnection& connection, const TypeTable& table, bool added, const QString& code, const QString& name,
                const QString& rate, QString* error) {
    const QString value = QStringLiteral("%1 %2").arg(table.rateField, rate);
    // An added type carries the rate as its after value, a deleted one as its before value.
    return staff::RecordEvent(connection, added ? events::kTypeAdded : events::kTypeDeleted,
                              QStringLiteral("%1 编号 %2，名称 %3").arg(table.table, code, name),
                              added ? QString() : value, added ? value : QString(), error);
}

} // namespace vx::records

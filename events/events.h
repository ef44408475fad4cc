#pragma once
// The events (事件表): who did what, and when, to the staff accounts, the
// settings and the database as a whole, with the value before and after as
// text. Rows are only added, never changed: on a server the workstations'
// role may read and add them, nothing more (scripts/server-setup.sh).
//
// An event is written in the transaction of the change it tells, where the
// change has one: when the event cannot be written, the change is not made
// either. This library sits below the staff (staff/staff.h): who acted is
// passed in; staff/staffevent.h gives the one logged in.

#include "events/events_export.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;

namespace vx::events {

// Who acted: the logged-in member's name and 职员表 key; empty and 0 when
// nobody was (the schema tool); for a refused log-in the name tried.
struct Who {
    QString name;
    qint64 key = 0;
};

// 事件表.类别: what kind of thing was done.
inline const QString kLogInRefused = QStringLiteral("登录失败");
inline const QString kStaffAdded = QStringLiteral("添加职员");
inline const QString kStaffDisabled = QStringLiteral("停用职员");
inline const QString kStaffPassword = QStringLiteral("修改职员密码");
inline const QString kDiscount = QStringLiteral("押金折扣");
inline const QString kCollectLimit = QStringLiteral("单笔收款上限");
inline const QString kTypeAdded = QStringLiteral("添加类型");
inline const QString kTypeDeleted = QStringLiteral("删除类型");
inline const QString kBackup = QStringLiteral("备份数据库");
inline const QString kRestore = QStringLiteral("恢复备份");
inline const QString kReset = QStringLiteral("初始化");
inline const QString kRepair = QStringLiteral("修正计数");

// One row of 事件表.
struct Event {
    qint64 key = 0;
    QDateTime when;
    qint64 staffKey = 0;
    QString staff;
    QString kind;
    QString content;
    QString before;
    QString after;
};

// Adds one event, dated by connection.Now(), inside the connection's open
// transaction when there is one. False with the engine's text in `error`
// (also handed to the error sink, common/errorsink.h) when it could not be
// written: the caller then fails its change.
VX_EVENTS_EXPORT bool RecordEvent(DbConnection& connection, const Who& who, const QString& kind, const QString& content,
                                  const QString& before, const QString& after, QString* error = nullptr);

// The event of the check's repair of the copy counters (store/check.h):
// its changes ("图书 …：是否借出 2 → 1"), the stored values as before, the
// values set as after.
VX_EVENTS_EXPORT bool RecordRepair(DbConnection& connection, const Who& who, const QStringList& changes,
                                   QString* error = nullptr);

// The events from the day `from` to the day `to` (both included; an
// invalid day leaves that end open), newest first. False with the engine's
// text in `error` when they cannot be read.
VX_EVENTS_EXPORT bool ListEvents(DbConnection& connection, const QDate& from, const QDate& to, QList<Event>& out,
                                 QString* error = nullptr);

// "2026-03-05 14:07:09|张三|添加类型|图书类型表 A01 小说|（无）|租金 0.5": one
// event as one line of text, its fields joined by "|" (a "|" or a line
// break inside a field is written as a space).
VX_EVENTS_EXPORT QString EventLine(const Event& event);

} // namespace vx::events

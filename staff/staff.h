#pragma once
// The staff who work the library and what each may do. Every member of
// staff has one role; the roles nest: a 主管 may do all a 店员 may, a 管理员
// all a 主管 may.
//
//   店员   the desk's postings, registering members, recharges
//   主管   also refunds, deleting and renumbering members, closing accounts
//          and new cards, deleting records, corrections, everybody's 日结
//   管理员 also the administration: types, rates, the discount, backup,
//          restore, the resets, the check's repair, staff and settings

#include "staff/staff_export.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vx::staff {

enum class Role {
    Clerk,         // 店员
    Supervisor,    // 主管
    Administrator, // 管理员
};

enum class Right {
    // 店员
    DeskPostings,
    Registration,
    Recharge,
    // 主管
    Refund,
    DeleteMember,
    RenumberMember,
    CloseAccount,
    NewCard,
    DeleteRecords,
    Corrections,
    EverybodysDailyTotals,
    // 管理员
    Types,
    Rates,
    Discount,
    Backup,
    Restore,
    Resets,
    Repair,
    Staff,
    Settings,
};

// Whether a member of staff of `role` may do what `right` allows.
VX_STAFF_EXPORT bool May(Role role, Right right);

// The role as 职员表.角色 stores it (店员, 主管, 管理员), and back; an unknown
// text gives nothing.
VX_STAFF_EXPORT QString RoleText(Role role);
VX_STAFF_EXPORT std::optional<Role> RoleFromText(const QString& text);

// 职员表.状态.
inline const QString kActive = QStringLiteral("在职");
inline const QString kDisabled = QStringLiteral("停用");

// A member of staff as read from 职员表 (never the password's hash).
struct StaffMember {
    qint64 key = 0;
    QString name;
    Role role = Role::Clerk;
    bool active = true;
    QDateTime registered;
};

// Who is logged in at this workstation: the one process-wide holder that
// the postings read for their 操作员. Empty until a log-in (StaffSession::LogIn
// sets it) and after LogOut().
VX_STAFF_EXPORT std::optional<StaffMember> Current();
VX_STAFF_EXPORT void SetCurrent(const StaffMember& member);
VX_STAFF_EXPORT void LogOut();

// What a right allows, as the refusals name it ("退款", "恢复备份", ...).
VX_STAFF_EXPORT QString RightText(Right right);

// Whether the one logged in may do what `right` allows: false when nobody
// is logged in. Every session asks this itself before it acts; hiding a
// button is never the only guard.
VX_STAFF_EXPORT bool CurrentMay(Right right);

// Why the one logged in may not: "没有职员登录，不能退款。" or
// "张三（店员）无权退款，请主管操作。". Empty when they may.
VX_STAFF_EXPORT QString RefusalText(Right right);

// The 操作员 that postings, receipts and events record: the logged-in
// member's name and 职员表 key; empty and 0 when nobody is (the schema
// tool's own repairs and copies).
VX_STAFF_EXPORT QString CurrentName();
VX_STAFF_EXPORT qint64 CurrentKey();

} // namespace vx::staff

/*
 * Maps roles to rights and to the texts 职员表 stores, and holds the single process-wide logged-in
 * member behind a mutex. Each reader (CurrentMay, RefusalText, CurrentName, CurrentKey) takes a
 * copy through Current(), so each works on one snapshot even if another thread logs out meanwhile.
 */
#include "staff/staff.h"

#include <mutex>

namespace vx::staff {
namespace {

// Guards g_current; each accessor holds the lock only while it copies, assigns or resets.
std::mutex g_currentMutex;
std::optional<StaffMember> g_current;

} // namespace

// The rights nest by role: the 店员 rights are true for every role, the 主管 ones for 主管 and 管理员, the
// rest for 管理员 only.
bool May(Role role, Right right) {
    switch (right) {
    case Right::DeskPostings:
    case Right::Registration:
    case Right::Recharge:
        return true;
    case Right::Refund:
    case Right::DeleteMember:
    case Right::RenumberMember:
    case Right::CloseAccount:
    case Right::NewCard:
    case Right::DeleteRecords:
    case Right::Corrections:
    case Right::EverybodysDailyTotals:
        return role == Role::Supervisor || role == Role::Administrator;
    case Right::Types:
    case Right::Rates:
    case Right::Discount:
    case Right::Backup:
    case Right::Restore:
    case Right::Resets:
    case Right::Repair:
    case Right::Staff:
    case Right::Settings:
        return role == Role::Administrator;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

QString RoleText(Role role) {
    switch (role) {
    case Role::Clerk:
        return QStringLiteral("店员");
    case Role::Supervisor:
        return QStringLiteral("主管");
    case Role::Administrator:
        return QStringLiteral("管理员");
    }
    // An unknown role gives an empty text, which RoleFromText maps to no role.
    return {};
}

std::optional<Role> RoleFromText(const QString& text) {
    // Compares exactly, without trimming: a stored role with a trailing space gives nullopt.
    for (Role role : {Role::Clerk, Role::Supervisor, Role::Administrator}) {
        if (text == RoleText(role))
            return role;
    }
    return std::nullopt;
}

std::optional<StaffMember> Current() {
    std::lock_guard lock(g_currentMutex);
    // Returns a copy, so a caller keeps its snapshot after the lock is released.
    return g_current;
}

void SetCurrent(const StaffMember& member) {
    std::lock_guard lock(g_currentMutex);
    g_current = member;
}

void LogOut() {
    std::lock_guard lock(g_currentMutex);
    g_current.reset();
}

QString RightText(Right right) {
    switch (right) {
    case Right::DeskPostings:
        return QStringLiteral("借书还书");
    case Right::Registration:
        return QStringLiteral("会员登记");
    case Right::Recharge:
        return QStringLiteral("充值");
    case Right::Refund:
        return QStringLiteral("退款");
    case Right::DeleteMember:
        return QStringLiteral("删除会员");
    case Right::RenumberMember:
        return QStringLiteral("修改会员编号");
    case Right::CloseAccount:
        return QStringLiteral("销户");
    case Right::NewCard:
        return QStringLiteral("挂失补卡");
    case Right::DeleteRecords:
        return QStringLiteral("删除记录");
    case Right::Corrections:
        return QStringLiteral("冲正");
    case Right::EverybodysDailyTotals:
        return QStringLiteral("查看所有操作员的日结");
    case Right::Types:
        return QStringLiteral("修改类型");
    case Right::Rates:
        return QStringLiteral("修改租金");
    case Right::Discount:
        return QStringLiteral("修改押金折扣");
    case Right::Backup:
        return QStringLiteral("备份数据");
    case Right::Restore:
        return QStringLiteral("恢复备份");
    case Right::Resets:
        return QStringLiteral("初始化数据");
    case Right::Repair:
        return QStringLiteral("修复数据");
    case Right::Staff:
        return QStringLiteral("管理职员");
    case Right::Settings:
        return QStringLiteral("修改设置");
    }
    return {};
}

bool CurrentMay(Right right) {
    const std::optional<StaffMember> who = Current();
    // A disabled member is refused every right, whatever the role.
    return who && who->active && May(who->role, right);
}

QString RefusalText(Right right) {
    // One snapshot answers every check, so the message cannot mix two log-ins.
    const std::optional<StaffMember> who = Current();
    if (!who)
        return QStringLiteral("没有职员登录，不能%1。").arg(RightText(right));
    if (!who->active)
        return QStringLiteral("%1已停用，不能%2。").arg(who->name, RightText(right));
    // Gives the empty text exactly when CurrentMay would say yes.
    if (May(who->role, right))
        return {};
    // Names the lowest role that may: Refund is true for 主管, so a 店员 is told "请主管操作"; Settings is
    // false for 主管, so the message names 管理员.
    const Role needed = May(Role::Supervisor, right) ? Role::Supervisor : Role::Administrator;
    return QStringLiteral("%1（%2）无权%3，请%4操作。")
        .arg(who->name, RoleText(who->role), RightText(right), RoleText(needed));
}

QString CurrentName() {
    const std::optional<StaffMember> who = Current();
    return who ? who->name : QString();
}

qint64 CurrentKey() {
    const std::optional<StaffMember> who = Current();
    // 0 stands for nobody logged in; no 职员表 key is expected to be 0.
    return who ? who->key : 0;
}

} // namespace vx::staff

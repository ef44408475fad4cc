#include "staff/staff.h"

#include <mutex>

namespace vx::staff {
namespace {

std::mutex g_currentMutex;
std::optional<StaffMember> g_current;

} // namespace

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
    return {};
}

std::optional<Role> RoleFromText(const QString& text) {
    for (Role role : {Role::Clerk, Role::Supervisor, Role::Administrator}) {
        if (text == RoleText(role))
            return role;
    }
    return std::nullopt;
}

std::optional<StaffMember> Current() {
    std::lock_guard lock(g_currentMutex);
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

} // namespace vx::staff

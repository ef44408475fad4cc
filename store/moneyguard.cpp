/*
 * Builds the SQL text that keeps the stored money columns within plus or minus kMaxMoney. The one
 * list from MoneyColumns feeds every builder: the check's name, the two file triggers per column,
 * the server's added check, and the stripping of those checks from a CREATE TABLE. The column list
 * and the trigger list are built once, on first call.
 */
#include "store/moneyguard.h"

#include "common/money.h"

#include <QRegularExpression>

namespace vx::store {
namespace {

// kMaxMoney cast to a whole number, so any fraction of it is dropped from the bound written into
// the SQL.
QString Bound() {
    return QString::number(static_cast<qint64>(kMaxMoney));
}

QString Quoted(const QString& name) {
    return u'"' + name + u'"';
}

} // namespace

// For 会员表 and 帐户金额 this gives "ck_会员表_帐户金额_范围".
QString MoneyColumn::checkName() const {
    return QStringLiteral("ck_%1_%2_范围").arg(table, column);
}

const std::vector<MoneyColumn>& MoneyColumns() {
    static const std::vector<MoneyColumn> columns = {
        {QStringLiteral("会员表"), QStringLiteral("帐户金额")},
        {QStringLiteral("租借表"), QStringLiteral("本书押金")},
        {QStringLiteral("租借表"), QStringLiteral("日租金")},
        {QStringLiteral("租借表"), QStringLiteral("合计租金")},
        {QStringLiteral("图书类型表"), QStringLiteral("图书类型租金")},
        {QStringLiteral("帐户明细表"), QStringLiteral("金额")},
        {QStringLiteral("帐户明细表"), QStringLiteral("余额")},
    };
    return columns;
}

// For "NEW.\"金额\"" this gives "CAST(NEW.\"金额\" AS REAL) BETWEEN -B AND B", with B from Bound().
QString FileMoneyCondition(const QString& value) {
    // An infinity is no number between the bounds; NaN is stored as NULL.
    return QStringLiteral("CAST(%1 AS REAL) BETWEEN -%2 AND %2").arg(value, Bound());
}

// Both triggers share one body, and each aborts with the check's own name. The update trigger
// fires only when the update names this column.
std::vector<GuardTrigger> FileGuardTriggers(const MoneyColumn& column) {
    const QString check = column.checkName();
    // The text a file's own check gives when it refuses.
    const QString body = QStringLiteral(" WHEN NOT (%1) BEGIN SELECT RAISE(ABORT, 'CHECK constraint failed: %2'); END")
                             .arg(FileMoneyCondition(QStringLiteral("NEW.") + Quoted(column.column)), check);
    const QString insert = check + QStringLiteral("_insert");
    const QString update = check + QStringLiteral("_update");
    return {
        {insert, column.table, column.column,
         QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT ON %2").arg(Quoted(insert), Quoted(column.table)) + body},
        {update, column.table, column.column,
         QStringLiteral("CREATE TRIGGER %1 BEFORE UPDATE OF %2 ON %3")
                 .arg(Quoted(update), Quoted(column.column), Quoted(column.table)) +
             body},
    };
}

// Each column adds its insert trigger and then its update trigger, in the column order of
// MoneyColumns.
const std::vector<GuardTrigger>& AllFileGuardTriggers() {
    static const std::vector<GuardTrigger> triggers = [] {
        std::vector<GuardTrigger> out;
        for (const MoneyColumn& column : MoneyColumns()) {
            for (GuardTrigger& trigger : FileGuardTriggers(column))
                out.push_back(std::move(trigger));
        }
        return out;
    }();
    return triggers;
}

QByteArray ServerAddMoneyCheck(const MoneyColumn& column) {
    return QStringLiteral("ALTER TABLE %1 ADD CONSTRAINT %2 CHECK (%3 BETWEEN -%4 AND %4) NOT VALID")
        .arg(Quoted(column.table), Quoted(column.checkName()), Quoted(column.column), Bound())
        .toUtf8();
}

// Each check is found by its escaped name. Its parentheses may hold one level of nesting, and the
// whitespace before it is removed with it.
QByteArray WithoutMoneyChecks(const QByteArray& createTable) {
    QString sql = QString::fromUtf8(createTable);
    for (const MoneyColumn& column : MoneyColumns()) {
        // "CONSTRAINT <name> CHECK (...)", one level of parentheses inside.
        const QRegularExpression check(QStringLiteral("\\s*CONSTRAINT %1 CHECK \\((?:[^()]|\\([^()]*\\))*\\)")
                                           .arg(QRegularExpression::escape(column.checkName())));
        sql.remove(check);
    }
    return sql.toUtf8();
}

} // namespace vx::store

/*
 * Implements the two type tables: fixed table, field and statement texts per kind, a reader shared
 * by the worker-thread load and TypesPage::Refill, and TypesPage's add and delete on the main
 * connection. A page's rows come from SetRows (after a TypeListLoad) or from Refill. Add's
 * duplicate checks see only those rows. Add and delete each check the staff right for types first,
 * and a delete repeats its in-use test inside a transaction.
 */
#include "admin/typesdata.h"
#include "staff/staff.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/db.h"

#include <utility>

namespace vx::records {
namespace {

// Fixed statement texts per table; only bound values change.
struct Statements {
    QString insert;
    QString inUse;
    QString remove;
};

// Built once on first use. Book picks the book statements; any other kind picks the member ones.
const Statements& StatementsOf(TypeKind kind) {
    static const Statements book{
        QStringLiteral("insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)"),
        // One row answers the question; a type carried by half the
        // catalogue is not read whole.
        QStringLiteral("select 类型 from 图书表 where 类型=? limit 1"),
        QStringLiteral("delete * from 图书类型表 where 自动编号=?")};
    static const Statements member{
        QStringLiteral("insert into 会员类型表(会员类型编号,会员类型名称,会员类型租金率) values(?,?,?)"),
        QStringLiteral("select 会员类型 from 会员表 where 会员类型=? limit 1"),
        QStringLiteral("delete * from 会员类型表 where 自动编号=?")};
    return kind == TypeKind::Book ? book : member;
}

} // namespace

// These field names are used both to read rows and in AddMessage's texts.
const TypeTable& TypeTableOf(TypeKind kind) {
    static const TypeTable book{QStringLiteral("图书类型表"),
                                QStringLiteral("图书类型编号"),
                                QStringLiteral("图书类型名称"),
                                QStringLiteral("图书类型租金"),
                                QStringLiteral("图书表"),
                                QStringLiteral("类型"),
                                QStringLiteral("该图书类型正在启用中,无法删除！")};
    static const TypeTable member{QStringLiteral("会员类型表"),
                                  QStringLiteral("会员类型编号"),
                                  QStringLiteral("会员类型名称"),
                                  QStringLiteral("会员类型租金率"),
                                  QStringLiteral("会员表"),
                                  QStringLiteral("会员类型"),
                                  QStringLiteral("该会员类型正在启用中,无法删除！")};
    return kind == TypeKind::Book ? book : member;
}

bool ReadTypeRows(DbConnection& connection, TypeKind kind, QList<TypeRow>& rows) {
    // Cleared first, so a table that cannot be opened leaves `rows` empty.
    rows.clear();
    const TypeTable& t = TypeTableOf(kind);
    DbRecordset rs;
    rs.Bind(&connection);
    if (!rs.OpenTable(t.table))
        return false;
    const int count = rs.RecordCount();
    rows.reserve(count);
    // Walks RecordCount records, moving on after each; the rows keep table order.
    for (int i = 0; i < count; ++i) {
        TypeRow row;
        rs.ReadText(t.codeField, row.code);
        rs.ReadText(t.nameField, row.name);
        rs.ReadText(t.rateField, row.rate);
        QDateTime added;
        // 添加时间 is formatted with DateTimeText when it reads as a date. Otherwise its raw text is
        // kept.
        if (rs.ReadDate(QStringLiteral("添加时间"), added))
            row.added = DateTimeText(added);
        else
            rs.ReadText(QStringLiteral("添加时间"), row.added);
        qint64 id = 0;
        // `id` stays empty when 自动编号 does not read as an integer. Delete converts it with
        // toLongLong, which gives 0 for empty text.
        if (rs.ReadInt(QStringLiteral("自动编号"), id))
            row.id = NumberText(id);
        rows.append(row);
        rs.MoveNext();
    }
    rs.Close();
    return true;
}

// The thread starts in the initializer and writes `m_done`. That member is declared before
// `m_thread`, so it already exists when the thread runs.
TypeListLoad::TypeListLoad(const QString& dbPath, const QString& password, TypeKind kind, Deliver deliver)
    : m_thread([this, dbPath, password, kind, deliver = std::move(deliver)] {
          Result result;
          {
              // Nothing is shown from here: the caller tells the operator.
              ErrorCollector errors;
              DbConnection connection;
              if (!connection.Connect(dbPath, password)) {
                  result.error = QStringLiteral("无法连接数据库,请检测数据库是否存在!");
              } else {
                  result.ok = ReadTypeRows(connection, kind, result.rows);
                  if (!result.ok)
                      result.error = errors.text();
              }
          }
          // The worker's connection has closed before `deliver` runs. `m_done` is set only after
          // `deliver` returns.
          deliver(std::move(result));
          m_done = true;
      }) {}

TypeListLoad::~TypeListLoad() {
    if (m_thread.joinable())
        m_thread.join();
}

TypesPage::TypesPage(DbConnection& connection, TypeKind kind, QStringList* cachedNames)
    : m_connection(connection), m_kind(kind), m_cachedNames(cachedNames) {}

void TypesPage::SetRows(QList<TypeRow> rows) {
    m_rows = std::move(rows);
}

QStringList TypesPage::codes() const {
    QStringList list;
    list.reserve(m_rows.size());
    for (const TypeRow& row : m_rows)
        list.append(row.code);
    return list;
}

QStringList TypesPage::names() const {
    QStringList list;
    list.reserve(m_rows.size());
    for (const TypeRow& row : m_rows)
        list.append(row.name);
    return list;
}

// The rows are replaced even on failure, so the page and Add's duplicate checks then see an empty
// list.
bool TypesPage::Refill() {
    QList<TypeRow> rows;
    const bool ok = ReadTypeRows(m_connection, m_kind, rows);
    m_rows = std::move(rows);
    return ok;
}

TypesPage::AddResult TypesPage::Add(const QString& code, const QString& name, const QString& rate) {
    if (!staff::CurrentMay(staff::Right::Types))
        return AddResult::NotAllowed;
    // Spaces are ignored only for emptiness: "  " gives EmptyCode, while " A" is stored with its
    // space. The checks run in a fixed order and report only the first failure, so an empty code
    // and an empty name give EmptyCode.
    if (RemoveSpaces(code).isEmpty())
        return AddResult::EmptyCode;
    if (RemoveSpaces(name).isEmpty())
        return AddResult::EmptyName;
    if (RemoveSpaces(rate).isEmpty())
        return AddResult::EmptyRate;
    // Length counts the text as typed, spaces included: a 51-character name gives TooLong.
    if (code.size() > kMaxTextLength || name.size() > kMaxTextLength)
        return AddResult::TooLong;
    if (!IsNumberText(rate))
        return AddResult::RateNotNumber;
    // Exactly as text: a number or name that differs by a space is another.
    for (const TypeRow& row : std::as_const(m_rows)) {
        if (row.code == code)
            return AddResult::DuplicateCode;
    }
    for (const TypeRow& row : std::as_const(m_rows)) {
        if (row.name == name)
            return AddResult::DuplicateName;
    }
    // The insert must affect exactly one row. The rent is bound as the number ReadNumber reads,
    // e.g. "0.5" as 0.5. The cache gains the name only after a successful insert.
    if (m_connection.Execute(StatementsOf(m_kind).insert, {code, name, ReadNumber(rate)}) != 1)
        return AddResult::Failed;
    if (m_cachedNames)
        m_cachedNames->append(name);
    return AddResult::Added;
}

QString TypesPage::AddMessage(AddResult result) const {
    const TypeTable& t = table();
    switch (result) {
    case AddResult::EmptyCode:
        return QStringLiteral("[%1]不能不填").arg(t.codeField);
    case AddResult::EmptyName:
        return QStringLiteral("[%1]不能不填").arg(t.nameField);
    case AddResult::EmptyRate:
        return QStringLiteral("[%1]不能不填").arg(t.rateField);
    case AddResult::TooLong:
        return QStringLiteral("[%1]和[%2]不能超过%3个字符").arg(t.codeField, t.nameField).arg(kMaxTextLength);
    case AddResult::RateNotNumber:
        return QStringLiteral("[%1]必须是一个数字，例如 0.5").arg(t.rateField);
    case AddResult::DuplicateCode:
        return QStringLiteral("该[编号]已经存在,不能重复添加");
    case AddResult::DuplicateName:
        return QStringLiteral("该[名称]已经存在,不能重复添加");
    case AddResult::NotAllowed:
        return staff::RefusalText(staff::Right::Types);
    case AddResult::Added:
    case AddResult::Failed:
        break;
    }
    return {};
}

// Any row from the limit-1 query means InUse and none means Free. A query that cannot be opened
// gives Unknown.
TypesPage::Use TypesPage::UseOf(const QString& name) const {
    DbRecordset rs;
    rs.Bind(&m_connection);
    if (!rs.OpenSql(StatementsOf(m_kind).inUse, {name}))
        return Use::Unknown;
    return rs.RecordCount() >= 1 ? Use::InUse : Use::Free;
}

// The order of tests decides the answer. With no row chosen the empty name is tested first, so if
// some record has an empty type the result is InUse rather than NoRowChosen.
TypesPage::DeleteCheck TypesPage::CheckDelete(int row) const {
    if (!staff::CurrentMay(staff::Right::Types))
        return DeleteCheck::NotAllowed;
    const bool chosen = row >= 0 && row < m_rows.size();
    const Use use = UseOf(chosen ? m_rows.at(row).name : QString());
    if (use == Use::Unknown)
        return DeleteCheck::Failed;
    if (use == Use::InUse)
        return DeleteCheck::InUse;
    if (!chosen)
        return DeleteCheck::NoRowChosen;
    return DeleteCheck::Ok;
}

TypesPage::DeleteResult TypesPage::Delete(int row) {
    if (!staff::CurrentMay(staff::Right::Types))
        return DeleteResult::NotAllowed;
    // The row is checked again here, since rows may have been refilled since CheckDelete.
    if (row < 0 || row >= m_rows.size())
        return DeleteResult::Failed;
    const TypeRow& type = m_rows.at(row);
    if (!m_connection.BeginTrans())
        return DeleteResult::Failed;
    // The use test runs inside the transaction. Anything but Free rolls back: InUse is reported as
    // such, Unknown as Failed.
    const Use use = UseOf(type.name);
    if (use != Use::Free) {
        m_connection.RollbackTrans();
        return use == Use::InUse ? DeleteResult::InUse : DeleteResult::Failed;
    }
    // Only a negative count fails. Zero affected rows still commits and reports Deleted.
    if (m_connection.Execute(StatementsOf(m_kind).remove, {type.id.toLongLong()}) < 0) {
        // Rollback is attempted only while the connection still reports an open transaction.
        if (m_connection.InTransaction())
            m_connection.RollbackTrans();
        return DeleteResult::Failed;
    }
    if (!m_connection.CommitTrans()) {
        if (m_connection.InTransaction())
            m_connection.RollbackTrans();
        return DeleteResult::Failed;
    }
    return DeleteResult::Deleted;
}

} // namespace vx::records

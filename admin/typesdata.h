#pragma once
// Book types (图书类型表, with their daily rent) and member types
// (会员类型表, with their rate) as the administration window keeps them:
// reading a table into its list rows, the checks and the insert of a new
// type, the in-use check and the delete. QtCore and the data layer only.
//
// A type is linked to its books (members) by its name, so a type that some
// record carries cannot be deleted. The numbers and names of the rows shown
// are the duplicate-check lists of a new type: they are compared exactly, as
// text, while the emptiness checks ignore spaces.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class DbConnection;

namespace vx::records {

enum class TypeKind { Book, Member };

// The fixed names and texts of one of the two type tables.
struct TypeTable {
    QString table;     // 图书类型表
    QString codeField; // 图书类型编号
    QString nameField; // 图书类型名称
    QString rateField; // 图书类型租金
    QString userTable; // 图书表: the records that carry a type
    QString userField; // 类型
    QString inUseMessage;
};

const TypeTable& TypeTableOf(TypeKind kind);

// One row of a type list: the texts of its five columns.
struct TypeRow {
    QString code;  // 图书类型编号
    QString name;  // 图书类型名称
    QString rate;  // 图书类型租金, in the number text form
    QString added; // 添加时间, in the date-time text form
    QString id;    // 自动编号
};

// Reads the whole table over `connection`, in table order. False when the
// table cannot be read (the engine's text has gone to the error sink or to
// the caller's collector); `rows` is then empty.
bool ReadTypeRows(DbConnection& connection, TypeKind kind, QList<TypeRow>& rows);

// Reads a type table on a thread of its own, over a connection of its own,
// and hands the result to `deliver` on that thread. The worker never shows
// anything: a failure comes back as the engine's text. Destruction waits for
// the thread (a type table is small).
class TypeListLoad {
public:
    struct Result {
        bool ok = false;
        QList<TypeRow> rows;
        QString error;
    };
    using Deliver = std::function<void(Result)>;

    TypeListLoad(const QString& dbPath, const QString& password, TypeKind kind, Deliver deliver);
    ~TypeListLoad();
    TypeListLoad(const TypeListLoad&) = delete;
    TypeListLoad& operator=(const TypeListLoad&) = delete;

    bool done() const { return m_done.load(); }

private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// One type page: the rows it shows (with the duplicate-check lists) and its
// operations on the main program's connection.
class TypesPage {
public:
    // `cachedNames` is the program's list of type names that the record
    // windows offer (BookTypeNames or MemberTypeNames); an added type is
    // appended to it. It may be null.
    TypesPage(DbConnection& connection, TypeKind kind, QStringList* cachedNames);

    TypeKind kind() const { return m_kind; }
    const TypeTable& table() const { return TypeTableOf(m_kind); }

    // The rows shown; the duplicate-check lists follow them.
    void SetRows(QList<TypeRow> rows);
    const QList<TypeRow>& rows() const { return m_rows; }
    QStringList codes() const;
    QStringList names() const;

    // Reads the table again over the main connection (after an add or a
    // delete). False when it could not be read: the rows are then empty.
    bool Refill();

    // The longest number or name accepted.
    static constexpr int kMaxTextLength = 50;

    enum class AddResult {
        Added,
        EmptyCode,
        EmptyName,
        EmptyRate,
        TooLong,
        RateNotNumber,
        DuplicateCode,
        DuplicateName,
        NotAllowed, // the one logged in may not change the types and rates
        Failed,     // the engine refused the insert
    };
    // Checks a new type and inserts it: the number and name as typed, the
    // rent (rate) as the number its text reads. On success the name is
    // appended to the cached names. The list is not refilled here.
    AddResult Add(const QString& code, const QString& name, const QString& rate);
    // The text of a refusal (empty for Added and Failed).
    QString AddMessage(AddResult result) const;

    enum class DeleteCheck {
        Ok,
        InUse,
        NoRowChosen,
        NotAllowed, // the one logged in may not change the types and rates
        Failed,     // the in-use test could not run (the engine's text has been reported)
    };
    // Before the question: `row` is the index of the chosen row in rows(),
    // or -1 when none is chosen. A type some record carries is in use; with
    // no row chosen the empty name is tested first, as the records with no
    // type would carry it.
    DeleteCheck CheckDelete(int row) const;

    enum class DeleteResult { Deleted, InUse, NotAllowed, Failed };
    // Deletes the type of `row` once the question was answered. The in-use
    // test runs again in the same transaction, so a record given the type
    // meanwhile keeps its type. The cached names are not changed.
    DeleteResult Delete(int row);

private:
    enum class Use { Free, InUse, Unknown };
    Use UseOf(const QString& name) const;

    DbConnection& m_connection;
    TypeKind m_kind;
    QStringList* m_cachedNames;
    QList<TypeRow> m_rows;
};

} // namespace vx::records

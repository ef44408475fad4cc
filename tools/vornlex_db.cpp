// vornlex-db: creates, copies and checks the library's database.
//
//   vornlex-db create LOCATION [--password P] [--empty | --demo] [--admin NAME]
//   vornlex-db staff LOCATION [--password P] list | add NAME --role ROLE | disable NAME | password NAME
//   vornlex-db copy FROM TO [--password P] [--to-password P]
//   vornlex-db sum LOCATION [--password P]
//   vornlex-db check LOCATION [--password P] [--repair]
//   vornlex-db verify FILE [--password P]
//   vornlex-db ledger LOCATION [--password P] [--member NUMBER] [--from DATE] [--to DATE]
//   vornlex-db events LOCATION [--password P] [--from DATE] [--to DATE]
//
// A LOCATION is the path of an encrypted database file or a PostgreSQL
// server's database as a libpq URI ("postgresql://user@host/dbname").
//
// create makes the five tables and, unless --empty, the preset book and
// member types (--demo: and a small library to look around in, tools/demo.h);
// it never overwrites an existing file or a server database
// that holds tables of the library.
// --admin makes NAME the database's first 管理员 (staff/staff.h). --demo
// makes the account 管理员 with the password "demo" (README).
// staff lists the staff (name|role|state|registered, one a line), adds one
// (ROLE 店员, 主管 or 管理员), disables one, or gives one a new password.
// A staff member's password is taken from the environment variable
// VX_ADMIN_PASSWORD when it is set, else asked twice at the terminal
// without echo. On a server, staff are changed through the tables' owner.
//
// copy moves a whole database between locations (file to server and back):
// every row of the five tables with its key; the target is made when
// missing and refused when any of its tables holds a row.
// sum prints each table's rows and a checksum of its values, to compare a
// copy with its source.
// check compares the copy counters with the rentals not yet returned and
// looks for rentals whose book or member is gone, money and counts outside
// the rules, numbers held twice, and members whose balance differs from
// their account ledger (store/check.h), one line each; exit 0
// when it finds nothing, 1 when it reports something, 2 when it cannot run.
// --repair then sets the counters to what the open rentals say, in one
// transaction under the write lock, printing each change, and records the
// repair as an event (in nobody's name); the rest needs a person and is
// only reported.
// verify runs the proof a restore runs on a backup file (store/backup.h),
// on a private copy of it: exit 0 good, 1 refused (the reason printed), 2
// unreadable.
//
// ledger prints the account ledger (帐户明细表), one movement a line, oldest
// first: time|member number|kind|amount|balance after|operator|reference,
// amounts with two decimals, the reference being the rental's key of a
// deposit, its return or the rent (else the row's note). --member keeps the
// rows of the member holding that 会员编号 (also those written under an
// earlier number of theirs; for a number no member holds, the rows kept
// under it), --from and --to (YYYY-MM-DD, both days included) a range of
// days. Exit 0, or 2 when it cannot run.
//
// events prints the events (事件表, events/events.h), newest first, one a
// line: time|staff|kind|content|before|after; --from and --to as for
// ledger. Exit 0, or 2 when it cannot run.
//
// The passwords default to the database password setting in soft.ini of
// the data folder (common/datafolder.h; empty there: libpq's ~/.pgpass for
// a server). create of the data folder's own database without --password,
// when soft.ini sets no key, first draws a key at random and writes it into
// soft.ini (PrepareNewDatabaseKey): a new library never gets the default key.
//
// Everything it writes is the user's alone (umask 077).

#include "common/clock.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "events/events.h"
#include "staff/staffsession.h"
#include "store/backup.h"
#include "store/check.h"
#include "store/copy.h"
#include "store/db.h"
#include "store/schema.h"
#include "tools/demo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

int Usage() {
    std::fputs("usage: vornlex-db create LOCATION [--password P] [--empty | --demo] [--admin NAME]\n"
               "       vornlex-db staff LOCATION [--password P] list | add NAME --role ROLE | disable NAME | "
               "password NAME\n"
               "       vornlex-db copy FROM TO [--password P] [--to-password P]\n"
               "       vornlex-db sum LOCATION [--password P]\n"
               "       vornlex-db check LOCATION [--password P] [--repair]\n"
               "       vornlex-db verify FILE [--password P]\n"
               "       vornlex-db ledger LOCATION [--password P] [--member NUMBER] [--from DATE] [--to DATE]\n"
               "       vornlex-db events LOCATION [--password P] [--from DATE] [--to DATE]\n",
               stderr);
    return 2;
}

int Fail(const QString& error) {
    std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
    return 1;
}

void PrintLine(const QString& text) {
    std::printf("%s\n", text.toLocal8Bit().constData());
}

// One line from the terminal, not echoed.
bool ReadHidden(const char* prompt, QString& out) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios before = {};
    const bool terminal = tcgetattr(STDIN_FILENO, &before) == 0;
    if (terminal) {
        termios quiet = before;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    char line[1024];
    const bool read = std::fgets(line, sizeof line, stdin) != nullptr;
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        std::fputc('\n', stderr);
    }
    if (!read)
        return false;
    std::size_t size = std::strlen(line);
    while (size > 0 && (line[size - 1] == '\n' || line[size - 1] == '\r'))
        --size;
    out = QString::fromLocal8Bit(line, static_cast<qsizetype>(size));
    return true;
}

// A staff member's new password: VX_ADMIN_PASSWORD, else typed twice at
// the terminal. False, said on stderr, when there is none or the two differ.
bool StaffPassword(QString& out) {
    if (qEnvironmentVariableIsSet("VX_ADMIN_PASSWORD")) {
        out = qEnvironmentVariable("VX_ADMIN_PASSWORD");
    } else {
        if (!isatty(STDIN_FILENO)) {
            std::fputs("vornlex-db: no password: set VX_ADMIN_PASSWORD or run at a terminal\n", stderr);
            return false;
        }
        QString again;
        if (!ReadHidden("密码：", out) || !ReadHidden("再输入一次：", again))
            return false;
        if (out != again) {
            std::fputs("vornlex-db: 两次输入的密码不同\n", stderr);
            return false;
        }
    }
    if (out.isEmpty()) {
        std::fprintf(stderr, "vornlex-db: %s\n",
                     vx::staff::ChangeText(vx::staff::Change::EmptyPassword).toLocal8Bit().constData());
        return false;
    }
    return true;
}

// A refused staff change, said on stderr: exit 1.
// Opens the database, or says on stderr why it cannot.
bool Connect(DbConnection& connection, const QString& location, const QString& password) {
    if (connection.Connect(location, password))
        return true;
    std::fprintf(stderr, "vornlex-db: %s: %s\n", vx::store::ShownLocation(location).toLocal8Bit().constData(),
                 connection.LastError().toLocal8Bit().constData());
    return false;
}

int StaffRefused(vx::staff::Change change, const QString& error) {
    QString text = vx::staff::ChangeText(change);
    if (change == vx::staff::Change::Failed)
        text += error;
    std::fprintf(stderr, "vornlex-db: %s\n", text.toLocal8Bit().constData());
    return 1;
}

int AddAdministrator(const QString& location, const QString& password, const QString& name,
                     const QString& staffPassword) {
    vx::ErrorCollector quiet;
    DbConnection connection;
    if (!Connect(connection, location, password))
        return 2;
    vx::staff::StaffSession staff(connection);
    QString error;
    const vx::staff::Change change = staff.Add(name, vx::staff::Role::Administrator, staffPassword, &error);
    if (change != vx::staff::Change::Done)
        return StaffRefused(change, error);
    return 0;
}

int Staff(const QString& location, const QString& password, const QStringList& words, const QString& role) {
    const QString action = words.value(0);
    vx::ErrorCollector quiet;
    std::optional<vx::staff::Role> newRole;
    if (action == QLatin1String("add")) {
        newRole = vx::staff::RoleFromText(role);
        if (!newRole) {
            std::fprintf(stderr, "vornlex-db: --role %s: not 店员, 主管 or 管理员\n", role.toLocal8Bit().constData());
            return 2;
        }
    }
    QString staffPassword;
    if ((action == QLatin1String("add") || action == QLatin1String("password")) && !StaffPassword(staffPassword))
        return 2;
    DbConnection connection;
    if (!Connect(connection, location, password))
        return 2;
    vx::staff::StaffSession staff(connection);
    QString error;
    if (action == QLatin1String("list")) {
        QList<vx::staff::StaffMember> members;
        if (!staff.List(members, &error)) {
            std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
            return 2;
        }
        for (const vx::staff::StaffMember& member : members)
            PrintLine(QStringList{member.name, vx::staff::RoleText(member.role),
                                  member.active ? vx::staff::kActive : vx::staff::kDisabled,
                                  member.registered.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))}
                          .join(u'|'));
        std::fflush(stdout);
        return 0;
    }
    vx::staff::Change change = vx::staff::Change::Failed;
    if (action == QLatin1String("add"))
        change = staff.Add(words.value(1), *newRole, staffPassword, &error);
    else if (action == QLatin1String("disable"))
        change = staff.Disable(words.value(1), &error);
    else
        change = staff.SetPassword(words.value(1), staffPassword, &error);
    if (change != vx::staff::Change::Done)
        return StaffRefused(change, error);
    return 0;
}

int Check(const QString& location, const QString& password, bool repair) {
    vx::ErrorCollector quiet;
    DbConnection connection;
    if (!Connect(connection, location, password))
        return 2;
    QList<vx::store::CheckFinding> findings;
    QString error;
    if (!vx::store::CheckDatabase(connection, findings, &error)) {
        std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    for (const vx::store::CheckFinding& finding : findings)
        PrintLine(finding.text);
    if (repair) {
        QStringList changes;
        const auto record = [&](const QStringList& set, QString* why) {
            return vx::events::RecordRepair(connection, {}, set, why);
        };
        if (!vx::store::RepairCounters(connection, changes, &error, record)) {
            std::fprintf(stderr, "vornlex-db: 没有修正：%s\n", error.toLocal8Bit().constData());
            return 2;
        }
        for (const QString& change : changes)
            PrintLine(QStringLiteral("已修正 ") + change);
    }
    // Debts are told, and are no fault.
    const bool sound = std::all_of(findings.cbegin(), findings.cend(),
                                   [](const vx::store::CheckFinding& f) { return f.IsInformation(); });
    return sound ? 0 : 1;
}

struct LedgerFilter {
    QString member;
    QDate from, to; // invalid: open at that end
};

// An amount with two decimals; empty for an empty cell.
QString Money(const vx::store::ResultSet& rows, int r, int c) {
    switch (rows.type(r, c)) {
    case vx::store::CellType::Null:
        return {};
    case vx::store::CellType::Integer:
    case vx::store::CellType::Real:
        return vx::MoneyText(rows.real(r, c));
    default:
        return vx::MoneyText(vx::ReadNumber(rows.text(r, c)));
    }
}

int Ledger(const QString& location, const QString& password, const LedgerFilter& filter) {
    vx::ErrorCollector quiet;
    DbConnection connection;
    if (!Connect(connection, location, password))
        return 2;
    vx::store::Backend* b = connection.backend();
    // One state of the ledger, read a block at a time.
    if (!b->BeginRead()) {
        std::fprintf(stderr, "vornlex-db: %s\n", b->LastError().toLocal8Bit().constData());
        return 2;
    }
    // Fixed conditions; the values are bound.
    QString where = QStringLiteral(" where 自动编号 > ?");
    QVariantList params = {qint64(0)};
    if (!filter.member.isEmpty()) {
        // The member holding the number now, with the rows written under an
        // earlier number of theirs; the rows kept under the number when no
        // member holds it (a member since deleted).
        vx::store::ResultSet holders;
        if (!b->Run(QStringLiteral("select count(*) from 会员表 where 会员编号 = ?"), {filter.member}, &holders)) {
            std::fprintf(stderr, "vornlex-db: %s\n", b->LastError().toLocal8Bit().constData());
            b->Rollback();
            return 2;
        }
        where += holders.rowCount() > 0 && holders.real(0, 0) > 0
                     ? QStringLiteral(" and 会员自动编号 in (select 自动编号 from 会员表 where 会员编号 = ?)")
                     : QStringLiteral(" and 会员编号 = ?");
        params << filter.member;
    }
    if (filter.from.isValid()) {
        where += QStringLiteral(" and 发生时间 >= ?");
        params << QDateTime(filter.from, QTime(0, 0));
    }
    if (filter.to.isValid()) {
        where += QStringLiteral(" and 发生时间 < ?");
        params << QDateTime(filter.to.addDays(1), QTime(0, 0));
    }
    constexpr qint64 kBlock = 20000;
    params << kBlock;
    const QString sql = QStringLiteral("select 发生时间, 会员编号, 类别, 金额, 余额, 操作员, 租借编号, 备注, 自动编号 "
                                       "from 帐户明细表") +
                        where + QStringLiteral(" order by 自动编号 limit ?");
    for (;;) {
        vx::store::ResultSet rows;
        if (!b->Run(sql, params, &rows)) {
            std::fprintf(stderr, "vornlex-db: %s\n", b->LastError().toLocal8Bit().constData());
            b->Rollback();
            return 2;
        }
        for (int r = 0; r < rows.rowCount(); ++r) {
            // Texts as stored (a time "YYYY-MM-DD HH:MM:SS"), keys as digits.
            const QString reference = rows.text(r, rows.type(r, 6) == vx::store::CellType::Null ? 7 : 6);
            PrintLine(QStringList{rows.text(r, 0), rows.text(r, 1), rows.text(r, 2), Money(rows, r, 3),
                                  Money(rows, r, 4), rows.text(r, 5), reference}
                          .join(u'|'));
        }
        if (rows.rowCount() < kBlock)
            break;
        params[0] = static_cast<qint64>(rows.integer(rows.rowCount() - 1, 8));
    }
    b->Rollback();
    std::fflush(stdout);
    return 0;
}

int Events(const QString& location, const QString& password, const LedgerFilter& filter) {
    vx::ErrorCollector quiet;
    DbConnection connection;
    if (!Connect(connection, location, password))
        return 2;
    QList<vx::events::Event> events;
    QString error;
    if (!vx::events::ListEvents(connection, filter.from, filter.to, events, &error)) {
        std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    for (const vx::events::Event& event : events)
        PrintLine(vx::events::EventLine(event));
    std::fflush(stdout);
    return 0;
}

int Verify(const QString& file, const QString& password) {
    QString error;
    QStringList notes;
    switch (vx::store::VerifyBackupFile(file, password, &error, &notes)) {
    case vx::store::Proof::Good:
        for (const QString& note : notes)
            PrintLine(note);
        PrintLine(QStringLiteral("%1：可以用来恢复").arg(file));
        return 0;
    case vx::store::Proof::Refused:
        std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
        return 1;
    case vx::store::Proof::Unreadable:
        break;
    }
    std::fprintf(stderr, "vornlex-db: %s\n", error.toLocal8Bit().constData());
    return 2;
}

// True when `location` is the file of the data folder's own database.
bool IsFolderDatabase(const QString& location) {
    if (vx::store::IsServerLocation(location))
        return false;
    return QDir::cleanPath(QFileInfo(location).absoluteFilePath()) == QDir::cleanPath(vx::DatabasePath());
}

} // namespace

int main(int argc, char* argv[]) {
    ::umask(077);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return Usage();
    const QString command = args.at(0);
    const int locations = command == QLatin1String("copy") ? 2 : 1;
    const QStringList commands = {QStringLiteral("create"), QStringLiteral("copy"),   QStringLiteral("sum"),
                                  QStringLiteral("check"),  QStringLiteral("verify"), QStringLiteral("ledger"),
                                  QStringLiteral("staff"),  QStringLiteral("events")};
    if (!commands.contains(command) || args.size() < 1 + locations)
        return Usage();
    QString password, toPassword;
    bool havePassword = false, haveToPassword = false, empty = false, demo = false, repair = false;
    LedgerFilter filter;
    const bool ledger = command == QLatin1String("ledger");
    const bool events = command == QLatin1String("events");
    const bool staff = command == QLatin1String("staff");
    QString admin, role;
    bool haveAdmin = false;
    QStringList staffWords; // list | add NAME | disable NAME | password NAME
    // A day given as YYYY-MM-DD; anything else is refused.
    const auto day = [](const QString& text, QDate& out) {
        out = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
        return out.isValid();
    };
    for (qsizetype i = 1 + locations; i < args.size(); ++i) {
        if (ledger && args.at(i) == QLatin1String("--member") && i + 1 < args.size() && filter.member.isEmpty()) {
            filter.member = args.at(++i);
            if (filter.member.isEmpty())
                return Usage();
        } else if ((ledger || events) && args.at(i) == QLatin1String("--from") && i + 1 < args.size()) {
            if (!day(args.at(++i), filter.from)) {
                std::fprintf(stderr, "vornlex-db: --from %s: not a day (YYYY-MM-DD)\n",
                             args.at(i).toLocal8Bit().constData());
                return 2;
            }
        } else if ((ledger || events) && args.at(i) == QLatin1String("--to") && i + 1 < args.size()) {
            if (!day(args.at(++i), filter.to)) {
                std::fprintf(stderr, "vornlex-db: --to %s: not a day (YYYY-MM-DD)\n",
                             args.at(i).toLocal8Bit().constData());
                return 2;
            }
        } else if (args.at(i) == QLatin1String("--admin") && command == QLatin1String("create") &&
                   i + 1 < args.size() && !haveAdmin) {
            admin = args.at(++i);
            haveAdmin = true;
        } else if (staff && args.at(i) == QLatin1String("--role") && i + 1 < args.size() && role.isEmpty()) {
            role = args.at(++i);
        } else if (staff && !args.at(i).startsWith(QLatin1String("--")) && staffWords.size() < 2) {
            staffWords.append(args.at(i));
        } else if (args.at(i) == QLatin1String("--empty") && command == QLatin1String("create")) {
            empty = true;
        } else if (args.at(i) == QLatin1String("--demo") && command == QLatin1String("create")) {
            demo = true;
        } else if (args.at(i) == QLatin1String("--repair") && command == QLatin1String("check")) {
            repair = true;
        } else if (args.at(i) == QLatin1String("--password") && i + 1 < args.size()) {
            password = args.at(++i);
            havePassword = true;
        } else if (args.at(i) == QLatin1String("--to-password") && i + 1 < args.size() &&
                   command == QLatin1String("copy")) {
            toPassword = args.at(++i);
            haveToPassword = true;
        } else {
            return Usage();
        }
    }
    if (!havePassword)
        password = vx::settings::DatabasePassword();
    if (!haveToPassword)
        toPassword = password;
    const QString location = args.at(1);
    QString error;
    // A new library gets a key of its own, kept in its soft.ini.
    if (command == QLatin1String("create") && !havePassword && IsFolderDatabase(location)) {
        if (!vx::PrepareNewDatabaseKey(&error))
            return Fail(error);
        password = vx::settings::DatabasePassword();
    }

    if (staff) {
        const QString action = staffWords.value(0);
        const bool named =
            action == QLatin1String("add") || action == QLatin1String("disable") || action == QLatin1String("password");
        if (!(action == QLatin1String("list") && staffWords.size() == 1 && role.isEmpty()) &&
            !(named && staffWords.size() == 2 && (action == QLatin1String("add")) == !role.isEmpty()))
            return Usage();
        return Staff(location, password, staffWords, role);
    }
    // The first administrator's password is had before anything is made.
    QString adminPassword;
    if (haveAdmin) {
        if (demo)
            return Usage();
        if (admin.trimmed().isEmpty() || admin.trimmed().size() > vx::staff::kMaxNameLength)
            return StaffRefused(
                admin.trimmed().isEmpty() ? vx::staff::Change::EmptyName : vx::staff::Change::NameTooLong, QString());
        if (!StaffPassword(adminPassword))
            return 2;
    }

    if (command == QLatin1String("create") && demo) {
        if (empty)
            return Usage();
        vx::demo::Counts counts;
        if (!vx::demo::CreateDemoDatabase(location, password, vx::Now().date(), &counts, &error))
            return Fail(error);
        std::printf("created %s: %d books (%d sets), %d members, %d rentals (%d open)\n",
                    vx::store::ShownLocation(location).toLocal8Bit().constData(), counts.books, counts.sets,
                    counts.members, counts.rentals, counts.openRentals);
        return 0;
    }
    if (command == QLatin1String("create")) {
        if (!vx::store::CreateDatabase(location, password, !empty, &error))
            return Fail(error);
        std::printf("created %s\n", vx::store::ShownLocation(location).toLocal8Bit().constData());
        std::fflush(stdout);
        if (haveAdmin)
            return AddAdministrator(location, password, admin, adminPassword);
        return 0;
    }
    if (command == QLatin1String("check"))
        return Check(location, password, repair);
    if (ledger)
        return Ledger(location, password, filter);
    if (events)
        return Events(location, password, filter);
    if (command == QLatin1String("verify"))
        return Verify(location, password);
    if (command == QLatin1String("sum")) {
        QList<vx::store::TableSum> sums;
        if (!vx::store::SumDatabase(location, password, sums, &error))
            return Fail(error);
        for (const vx::store::TableSum& sum : sums)
            std::printf("%s\t%lld\t%s\n", sum.table.toLocal8Bit().constData(), static_cast<long long>(sum.rows),
                        sum.sha256.constData());
        return 0;
    }
    // copy: a progress line on stderr, rewritten at most every half second.
    QElapsedTimer clock, shown;
    clock.start();
    shown.start();
    const auto progress = [&](const QString& table, qint64 done, qint64 total) {
        if (done < total && shown.elapsed() < 500)
            return;
        shown.restart();
        std::fprintf(stderr, "\r%s %lld/%lld", table.toLocal8Bit().constData(), static_cast<long long>(done),
                     static_cast<long long>(total));
        if (done >= total)
            std::fputc('\n', stderr);
        std::fflush(stderr);
    };
    if (!vx::store::CopyDatabase(location, password, args.at(2), toPassword, progress, &error))
        return Fail(error);
    std::printf("copied %s to %s in %.1f s\n", vx::store::ShownLocation(location).toLocal8Bit().constData(),
                vx::store::ShownLocation(args.at(2)).toLocal8Bit().constData(),
                static_cast<double>(clock.elapsed()) / 1000.0);
    return 0;
}

/*
 * Shared machinery for the tests: each process gets a scratch run directory that lives until exit,
 * and a TestDatabase makes a fresh database, either a file under its own temporary folder or, when
 * VX_TEST_SERVER is 1, a PostgreSQL database named after the process id and a counter, and points
 * the run directory at itself until it is destroyed. Server databases are created and dropped
 * through ServerCommand on the maintenance database. The other helpers record and answer dialogs,
 * seed data in one transaction, wait for queued events, relax or refuse database writes, and
 * inspect file modes.
 */
#include "testsupport.h"

#include "common/adminpassword.h"
#include "common/settings.h"
#include "staff/staffsession.h"
#include "store/db.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <atomic>
#include <memory>

#include <libpq-fe.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vxtest {

namespace {

// Runs one statement on the server's maintenance database.
QString ServerCommand(const QByteArray& sql) {
    // The array of values below points into this buffer, so it must outlive the connect call.
    const QByteArray password = kTestPassword.toUtf8();
    // Both arrays end in null; host, user and port come from libpq's environment and defaults.
    const char* keys[] = {"dbname", "password", "connect_timeout", nullptr};
    const char* values[] = {"postgres", password.constData(), "10", nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 0);
    // Notices, such as the one DROP DATABASE IF EXISTS gives for a missing database, are thrown
    // away.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    QString error;
    // libpq returns a connection object even when connecting fails, so PQfinish below runs either
    // way.
    if (PQstatus(conn) != CONNECTION_OK) {
        error = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    } else {
        PGresult* res = PQexec(conn, sql.constData());
        // A command such as DROP reports COMMAND_OK, while "select 1" reports TUPLES_OK; both
        // count as success.
        if (PQresultStatus(res) != PGRES_COMMAND_OK && PQresultStatus(res) != PGRES_TUPLES_OK)
            error = QString::fromUtf8(PQresultErrorMessage(res)).trimmed();
        PQclear(res);
    }
    PQfinish(conn);
    // Empty means the statement ran; otherwise this holds the server's message.
    return error;
}

QTemporaryDir& ScratchFolder() {
    // Made on first use and kept for the whole process, so every reset returns to the same folder.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vxtest-run-XXXXXX"));
    return folder;
}

} // namespace

QString ScratchRunDirectory() {
    QTemporaryDir& folder = ScratchFolder();
    if (!folder.isValid())
        qFatal("cannot make a temporary run directory: %s", qPrintable(folder.errorString()));
    return folder.path();
}

void ResetRunDirectory() {
    vx::SetRunDirectory(ScratchRunDirectory());
}

bool LogInAdministrator(DbConnection& connection, const QString& password) {
    vx::staff::StaffSession staff(connection);
    const vx::staff::Change added = staff.Add(OnDuty().name, vx::staff::Role::Administrator, password);
    // DuplicateName is accepted, so calling this twice on one database just logs in again.
    if (added != vx::staff::Change::Done && added != vx::staff::Change::DuplicateName)
        return false;
    return staff.LogIn(OnDuty().name, password).outcome == vx::staff::LogInResult::Outcome::Accepted;
}

vx::staff::StaffMember OnDuty() {
    vx::staff::StaffMember member;
    member.key = 1;
    member.name = QStringLiteral("值班员");
    member.role = vx::staff::Role::Administrator;
    return member;
}

bool SeedInOneTransaction(DbConnection& connection, const std::function<bool()>& seed) {
    if (!connection.BeginTrans())
        return false;
    if (!seed()) {
        // The seed may already have ended the transaction itself, so rollback runs only if one is
        // still open.
        if (connection.InTransaction())
            connection.RollbackTrans();
        return false;
    }
    return connection.CommitTrans();
}

// Each round waits for its own queued call, so events posted while the previous round ran are
// handled too. The deadline covers all rounds together: with 3 rounds and 1000 ms, if two rounds
// take 900 ms, the third gets 100 ms.
bool SettleEvents(int rounds, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (int i = 0; i < rounds; ++i) {
        // A queued call runs after every event posted before it.
        auto reached = std::make_shared<bool>(false);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [reached] { *reached = true; }, Qt::QueuedConnection);
        const int left = static_cast<int>(deadline.remainingTime());
        if (left <= 0 || !QTest::qWaitFor([&reached] { return *reached; }, left))
            return false;
    }
    return true;
}

// Lowers the hash cost for as long as this object lives; the destructor restores it.
CheapAdminPasswordHash::CheapAdminPasswordHash() {
    vx::adminpassword::HashCost::Lower();
}

CheapAdminPasswordHash::~CheapAdminPasswordHash() {
    vx::adminpassword::HashCost::Restore();
}

bool ServerMode() {
    // Only the value 1 selects the server; unset or any other value means the file database.
    return qEnvironmentVariableIntValue("VX_TEST_SERVER") == 1;
}

QString ServerUnavailable() {
    // Returns empty when the tests can go on, and the reason when server tests must be skipped.
    if (!ServerMode())
        return {};
    const QString error = ServerCommand("select 1");
    if (error.isEmpty())
        return {};
    const QString why = QStringLiteral("no PostgreSQL server for the server tests (run them through "
                                       "scripts/test.sh or pg_virtualenv): ") +
                        error;
    // With VX_TEST_SERVER_REQUIRED=1 a missing server aborts the process instead of skipping.
    if (qEnvironmentVariableIntValue("VX_TEST_SERVER_REQUIRED") == 1)
        qFatal("%s", qPrintable(why));
    return why;
}

ServerScratch::ServerScratch(const QString& tag)
    : m_name(QStringLiteral("vxtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(tag)) {
    // Drops any database of the same name first, so each scratch starts fresh.
    ServerCommand("DROP DATABASE IF EXISTS " + m_name.toUtf8() + " WITH (FORCE)");
}

ServerScratch::~ServerScratch() {
    ServerCommand("DROP DATABASE IF EXISTS " + m_name.toUtf8() + " WITH (FORCE)");
}

QString ServerScratch::location() const {
    return QStringLiteral("postgresql:///") + m_name;
}

TestDatabase::TestDatabase(bool empty) {
    // Without its folder nothing is created and the run directory is left as it is.
    if (!m_dir.isValid())
        return;
    if (ServerMode()) {
        // Counts across every TestDatabase in the process, so each one gets its own server
        // database.
        static std::atomic<int> serial{0};
        m_serverName = QStringLiteral("vxtest_%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial);
    }
    QString error;
    // path() runs after m_serverName is set, so it gives the server location in server mode.
    m_valid = vx::store::CreateDatabase(path(), kTestPassword, !empty, &error);
    if (!m_valid)
        qWarning("cannot create the test database: %s", qPrintable(error));
    // Set even when creation failed, so the test still cannot touch the scratch or build
    // directory.
    vx::SetRunDirectory(m_dir.path());
}

TestDatabase::~TestDatabase() {
    ResetRunDirectory();
    if (!m_serverName.isEmpty())
        ServerCommand("DROP DATABASE IF EXISTS " + m_serverName.toUtf8() + " WITH (FORCE)");
}

QString TestDatabase::path() const {
    if (!m_serverName.isEmpty())
        return QStringLiteral("postgresql:///") + m_serverName;
    return m_dir.path() + QStringLiteral("/data/db.db");
}

DialogRecorder::DialogRecorder() {
    // Database errors reach the boxes as they do in the windowed programs.
    vx::InstallMessageBoxErrorSink();
    vx::SetDialogResponder([this](const vx::DialogRequest& request) {
        requests.append(request);
        // Queued answers are used in the order they were queued; after they run out every request
        // gets defaultAnswer.
        return m_answers.isEmpty() ? defaultAnswer : m_answers.takeFirst();
    });
}

DialogRecorder::~DialogRecorder() {
    vx::SetDialogResponder({});
}

void DialogRecorder::queueButton(QMessageBox::StandardButton button) {
    vx::DialogAnswer answer;
    answer.button = button;
    m_answers.append(answer);
}

void DialogRecorder::queueText(const QString& text, bool accepted) {
    vx::DialogAnswer answer;
    answer.text = text;
    answer.accepted = accepted;
    m_answers.append(answer);
}

QStringList DialogRecorder::messages() const {
    QStringList texts;
    for (const vx::DialogRequest& request : requests) {
        if (request.kind == vx::DialogRequest::Message)
            texts.append(request.text);
    }
    return texts;
}

} // namespace vxtest

namespace vxtest {

bool AllowOutOfRangeValues(DbConnection& connection) {
    if (!ServerMode())
        return connection.Execute(QStringLiteral("PRAGMA ignore_check_constraints=ON")) >= 0;
    const QStringList checks = {
        QStringLiteral("图书表.定价"),     QStringLiteral("图书表.进货价"),   QStringLiteral("图书表.拥有数量"),
        QStringLiteral("图书表.是否借出"), QStringLiteral("图书表.被借次数"), QStringLiteral("会员表.帐户金额"),
        QStringLiteral("租借表.本书押金"), QStringLiteral("租借表.日租金"),   QStringLiteral("租借表.合计租金"),
        QStringLiteral("帐户明细表.金额"), QStringLiteral("帐户明细表.余额"), QStringLiteral("图书类型表.图书类型租金"),
    };
    for (const QString& check : checks) {
        const QString table = check.section(u'.', 0, 0);
        // For example 会员表.帐户金额 gives: alter table 会员表 drop constraint if exists "ck_会员表_帐户金额_范围".
        const QString sql = QStringLiteral("alter table %1 drop constraint if exists \"ck_%1_%2_范围\"")
                                .arg(table, check.section(u'.', 1, 1));
        if (connection.Execute(sql) < 0)
            return false;
    }
    return true;
}

bool RefuseStatement(DbConnection& connection, const QString& table, const QString& operation, const QString& condition,
                     Refusal how, const QString& message) {
    static const QStringList operations = {QStringLiteral("insert"), QStringLiteral("update"),
                                           QStringLiteral("delete")};
    const QString op = operation.toLower();
    // The table is put inside double quotes, so a name containing one is refused.
    if (!operations.contains(op) || table.contains(u'"')) {
        qWarning("RefuseStatement: no such statement: %s on %s", qPrintable(operation), qPrintable(table));
        return false;
    }
    // Trigger names are the database's (a file) or the table's (a server):
    // one of its own per refusal.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("vx_refuse_%1").arg(++serial);
    const QString quotedTable = u'"' + table + u'"';
    // Single quotes are doubled so the message stays one SQL string literal.
    const QString quotedMessage = QString(message).replace(u'\'', QStringLiteral("''"));
    if (!connection.backend()->IsServer()) {
        const QString when = condition.isEmpty() ? QString() : QStringLiteral(" when ") + condition;
        // abort undoes only the refused statement, while rollback ends the whole transaction.
        const QString raise = how == Refusal::Statement ? QStringLiteral("abort") : QStringLiteral("rollback");
        return connection.Execute(
                   QStringLiteral("create trigger %1 before %2 on %3%4 begin select raise(%5, '%6'); end")
                       .arg(name, op, quotedTable, when, raise, quotedMessage)) >= 0;
    }
    // One shared function raises whatever message each trigger passes it as its argument.
    if (connection.Execute(QStringLiteral("create or replace function vx_refuse() returns trigger language plpgsql "
                                          "as 'begin raise exception using message = tg_argv[0]; end'")) < 0)
        return false;
    const QString when = condition.isEmpty() ? QString() : QStringLiteral(" when (") + condition + u')';
    // Statement refusals fail at once in a before-row trigger; the other kind is deferred, so the
    // write succeeds and the commit fails.
    const QString trigger =
        how == Refusal::Statement
            ? QStringLiteral("create trigger %1 before %2 on %3 for each row").arg(name, op, quotedTable)
            : QStringLiteral("create constraint trigger %1 after %2 on %3 deferrable initially deferred for each row")
                  .arg(name, op, quotedTable);
    return connection.Execute(
               QStringLiteral("%1%2 execute function vx_refuse('%3')").arg(trigger, when, quotedMessage)) >= 0;
}

} // namespace vxtest

namespace vxtest {

void SaveScreenshot(const QImage& image, const QString& name) {
    const QString folder = qEnvironmentVariable("VX_SCREEN_DIR");
    // Screenshots are saved only when VX_SCREEN_DIR names a folder.
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace vxtest

namespace vxtest {

int ModeOf(const QString& path) {
    struct stat st = {};
    // lstat reports a symbolic link's own mode rather than that of its target.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Only the permission bits: a file with mode 0644 gives 420.
    return static_cast<int>(st.st_mode & 0777);
}

// Returns 1 when the path is readable by another user, 0 when it is not, and -1 with the reason in
// why when the check could not be made.
int ReadableByAnotherUser(const QString& path, QString* why) {
    if (::geteuid() != 0) {
        *why = QStringLiteral("another user's reader needs the superuser to start it");
        return -1;
    }
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty()) {
        *why = QStringLiteral("setpriv is missing");
        return -1;
    }
    QProcess reader;
    // cat runs as nobody with no supplementary groups and exits nonzero when it cannot read the
    // path.
    reader.start(setpriv, {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                           QStringLiteral("--clear-groups"), QStringLiteral("cat"), path});
    if (!reader.waitForFinished(20000) || reader.exitStatus() != QProcess::NormalExit) {
        *why = QStringLiteral("the reader did not run");
        return -1;
    }
    return reader.exitCode() == 0 ? 1 : 0;
}

// umask returns the previous mask; it is kept here so the destructor puts it back.
Umask::Umask(unsigned mask) : m_saved(::umask(static_cast<mode_t>(mask))) {}

Umask::~Umask() {
    ::umask(static_cast<mode_t>(m_saved));
}

} // namespace vxtest

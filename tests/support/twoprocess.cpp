/*
 * Lets test processes meet through files. The parent makes a Meeting over a temporary folder and
 * starts each Child by running this same executable with the role flag, the role name and the
 * folder first on its command line. In the child, RunChildRole reads them back and calls the
 * matching Role. After that the processes exchange nothing but files in the folder: Mark writes
 * each marker aside and renames it, while Has, WaitFor and Arrive poll for names. Record and
 * SpanOf pass steady-clock spans as the text "first last". Child::Finish turns how the child ended
 * into true or a reason, and ChildFails is how a role writes that reason on its error channel.
 */
#include "twoprocess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

#include <chrono>
#include <cstdio>

namespace vxtest {

namespace {

// IsChildRole looks for this at argument 1, so the layout (1: flag, 2: role, 3: folder, 4 onward:
// role arguments) must match what Child's constructor passes.
const QString kRoleArgument = QStringLiteral("--vx-child-role");
// Markers are written under this suffix and renamed: a reader never sees
// half a marker.
const QString kWriting = QStringLiteral(".writing");

// Polls `ready` until it holds or the deadline passes.
bool WaitUntil(const std::function<bool()>& ready, int millis, bool pumpEvents) {
    const QDeadlineTimer deadline(millis);
    // `ready` is tested before the deadline, so a condition that already holds returns true even
    // with 0 ms. Each round sleeps 0.5 ms, after at most 2 ms of event handling when `pumpEvents`
    // is set.
    while (!ready()) {
        if (deadline.hasExpired())
            return false;
        if (pumpEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        QThread::usleep(500);
    }
    return true;
}

} // namespace

qint64 SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Span::Begin() {
    first = SteadyMicros();
}

void Span::End() {
    last = SteadyMicros();
}

QString Span::Text() const {
    return QStringLiteral("%1 %2").arg(first).arg(last);
}

Span Span::FromText(const QString& text) {
    Span span;
    const QStringList parts = text.trimmed().split(u' ');
    // Anything but exactly two space-separated parts leaves both fields at -1, so IsValid is
    // false. An empty read, for instance, splits into one part. "12 34" gives first 12, last 34.
    if (parts.size() == 2) {
        span.first = parts.at(0).toLongLong();
        span.last = parts.at(1).toLongLong();
    }
    return span;
}

bool Overlap(const Span& a, const Span& b) {
    // The spans are closed: [10,20] and [20,30] overlap, since max(10,20)=20 <= min(20,30)=20.
    return a.IsValid() && b.IsValid() && std::max(a.first, b.first) <= std::min(a.last, b.last);
}

Meeting::Meeting() : m_own(std::make_unique<QTemporaryDir>()) {
    // When no temporary folder can be made, m_folder stays empty and isValid is false.
    if (m_own->isValid())
        m_folder = m_own->path();
}

// A folder that does not exist leaves m_folder empty, which RunChildRole reports as no meeting
// folder.
Meeting::Meeting(const QString& folder) : m_folder(QDir(folder).exists() ? folder : QString()) {}

bool Meeting::Mark(const QString& name, const QByteArray& text) const {
    const QString path = m_folder + u'/' + name;
    QFile file(path + kWriting);
    // On a failed or short write it returns before the rename, so no marker under the real name
    // appears.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return false;
    file.close();
    // QFile::rename refuses an existing target, so marking the same name a second time returns
    // false and keeps the first text.
    return QFile::rename(path + kWriting, path);
}

bool Meeting::Has(const QString& name) const {
    return QFile::exists(m_folder + u'/' + name);
}

QByteArray Meeting::Read(const QString& name) const {
    QFile file(m_folder + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool Meeting::WaitFor(const QString& name, int millis, bool pumpEvents) const {
    return WaitUntil([&] { return Has(name); }, millis, pumpEvents);
}

bool Meeting::Arrive(const QString& barrier, const QString& who, int parties, int millis) const {
    if (!Mark(barrier + u'.' + who))
        return false;
    const QDir dir(m_folder);
    return WaitUntil(
        [&] {
            // Every party leaves barrier.who. Files still ending in the writing suffix are not
            // counted, so with 2 parties both "start.a" and "start.b" must be complete. This wait
            // never pumps events.
            const QStringList arrived = dir.entryList({barrier + QStringLiteral(".*")}, QDir::Files);
            int count = 0;
            for (const QString& name : arrived)
                count += name.endsWith(kWriting) ? 0 : 1;
            return count >= parties;
        },
        millis, false);
}

bool Meeting::Record(const QString& who, const Span& span) const {
    return Mark(QStringLiteral("span.") + who, span.Text().toLatin1());
}

Span Meeting::SpanOf(const QString& who) const {
    return Span::FromText(QString::fromLatin1(Read(QStringLiteral("span.") + who)));
}

Child::Child(const Meeting& meeting, const QString& role, const QStringList& arguments) : m_role(role) {
    // start returns at once. A program that cannot start surfaces later, in Finish, as
    // FailedToStart.
    m_process.start(QCoreApplication::applicationFilePath(),
                    QStringList{kRoleArgument, role, meeting.folder()} + arguments);
}

Child::~Child() {
    if (m_process.state() != QProcess::NotRunning)
        Kill();
}

bool Child::Finish(QString* why, int millis) {
    // Already ended (killed, say): nothing to wait for.
    const bool ended = m_process.state() == QProcess::NotRunning ? m_process.error() != QProcess::FailedToStart
                                                                 : m_process.waitForFinished(millis);
    // Output is appended, not replaced, because Kill may already have collected some.
    m_output += m_process.readAllStandardOutput();
    const QString errors = QString::fromLocal8Bit(m_process.readAllStandardError()).trimmed();
    // A process that is not running because it failed to start yields ended false with
    // FailedToStart. A waitForFinished that timed out falls through to the kill below.
    if (!ended && m_process.error() == QProcess::FailedToStart) {
        *why = QStringLiteral("child %1 did not start: %2").arg(m_role, m_process.errorString());
        return false;
    }
    if (!ended) {
        Kill();
        *why = QStringLiteral("child %1 still running after %2 ms: %3").arg(m_role).arg(millis).arg(errors);
        return false;
    }
    // A child ended by Kill (SIGKILL) is not a normal exit, so Finish afterwards reports it as
    // crashed.
    if (m_process.exitStatus() != QProcess::NormalExit) {
        *why = QStringLiteral("child %1 crashed: %2").arg(m_role, errors);
        return false;
    }
    if (m_process.exitCode() != 0) {
        *why =
            QStringLiteral("child %1 ended with code %2%3: %4")
                .arg(m_role)
                .arg(m_process.exitCode())
                .arg(m_process.exitCode() == kMissedWait ? QStringLiteral(" (a wait passed its deadline)") : QString())
                .arg(errors);
        return false;
    }
    return true;
}

bool Child::Kill() {
    m_process.kill();
    // Waits at most kMeetMillis (60 s) for the killed process to be reaped.
    const bool gone = m_process.waitForFinished(kMeetMillis);
    m_output += m_process.readAllStandardOutput();
    return gone;
}

bool IsChildRole() {
    const QStringList arguments = QCoreApplication::arguments();
    // Needs only the flag and a role. RunChildRole also needs the folder and returns 2 without it.
    return arguments.size() >= 3 && arguments.at(1) == kRoleArgument;
}

int RunChildRole(const QHash<QString, Role>& roles) {
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() < 4)
        return ChildFails(QStringLiteral("no role and meeting folder given"), 2);
    const auto role = roles.constFind(arguments.at(2));
    if (role == roles.constEnd())
        return ChildFails(QStringLiteral("no role %1").arg(arguments.at(2)), 2);
    const Meeting meeting(arguments.at(3));
    if (!meeting.isValid())
        return ChildFails(QStringLiteral("no meeting folder %1").arg(arguments.at(3)), 2);
    // The role gets only the extra arguments that Child appended after the folder.
    return (*role)(meeting, arguments.mid(4));
}

int ChildFails(const QString& why, int code) {
    std::fprintf(stderr, "%s\n", why.toLocal8Bit().constData());
    // Flushed so that the reason reaches the pipe before the process exits with `code`.
    std::fflush(stderr);
    return code;
}

} // namespace vxtest

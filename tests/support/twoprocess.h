#pragma once
// Two (or more) processes in one test: the test executable started again as
// a child in a named role, a shared folder through which the processes meet,
// start barriers, and the times each side records around its work so a test
// can prove that the work of the processes overlapped.
//
// In the test's main(), before the test object runs:
//     QApplication app(argc, argv);
//     if (vxtest::IsChildRole())
//         return vxtest::RunChildRole({{QStringLiteral("poster"), &RunPoster}, ...});
// A role is a function of the meeting folder and its own arguments; its exit
// code is what the parent reads (0: done). Every wait has a deadline: a wait
// that fails ends the child with kMissedWait and fails the test at once in
// the parent.

#include <QByteArray>
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace vxtest {

// How long a process waits for another at most, unless told otherwise.
inline constexpr int kMeetMillis = 60000;
// The exit code of a child whose wait passed its deadline.
inline constexpr int kMissedWait = 97;

// The steady clock in microseconds: one clock for every process of the
// machine, so the times of two processes can be compared.
qint64 SteadyMicros();

// The first and last moment of a piece of work: `Begin` just before its
// first statement, `End` just after its last.
struct Span {
    qint64 first = -1;
    qint64 last = -1;
    void Begin();
    void End();
    bool IsValid() const { return first >= 0 && last >= first; }
    QString Text() const;
    static Span FromText(const QString& text);
};

// True when both spans are whole and share a moment.
bool Overlap(const Span& a, const Span& b);

// The folder two processes meet in: markers are files that appear at once
// (written aside and renamed), spans are recorded under a name.
class Meeting {
public:
    // The parent's meeting: a fresh temporary folder, removed with it.
    Meeting();
    // A child's: the folder the parent named.
    explicit Meeting(const QString& folder);
    Meeting(const Meeting&) = delete;
    Meeting& operator=(const Meeting&) = delete;

    QString folder() const { return m_folder; }
    bool isValid() const { return !m_folder.isEmpty(); }

    // Leaves a marker (with an optional text) for the others.
    bool Mark(const QString& name, const QByteArray& text = {}) const;
    bool Has(const QString& name) const;
    QByteArray Read(const QString& name) const;
    // Waits until the marker is there, at most `millis`; false when it is not.
    // `pumpEvents`: keeps the caller's event loop turning meanwhile.
    bool WaitFor(const QString& name, int millis = kMeetMillis, bool pumpEvents = false) const;
    // A barrier: `who` arrives at `barrier` and waits until all `parties`
    // have arrived. False when they have not within `millis`.
    bool Arrive(const QString& barrier, const QString& who, int parties, int millis = kMeetMillis) const;

    // Records the span of `who`'s work; read back by the others.
    bool Record(const QString& who, const Span& span) const;
    Span SpanOf(const QString& who) const;

private:
    std::unique_ptr<QTemporaryDir> m_own;
    QString m_folder;
};

// The test executable running again as a child in `role`, started at once;
// killed when it goes out of scope still running.
class Child {
public:
    Child(const Meeting& meeting, const QString& role, const QStringList& arguments = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for its end (at most `millis`): true when it ended by itself with
    // exit code 0. Otherwise `why` says how it ended and what it wrote on
    // its error channel.
    bool Finish(QString* why, int millis = 5 * kMeetMillis);
    // Ends it at once, as a power cut or a killed program would (SIGKILL),
    // and waits until it is gone.
    bool Kill();
    // What it wrote on its output channel.
    QByteArray output() const { return m_output; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QByteArray m_output;
    QString m_role;
};

using Role = std::function<int(const Meeting& meeting, const QStringList& arguments)>;

// True when this process was started as a child (the application object
// must exist).
bool IsChildRole();
// Runs the role named on the command line and gives its exit code.
int RunChildRole(const QHash<QString, Role>& roles);

// A child role's report of a failure on its error channel (read by the
// parent's Child::Finish); returns `code`.
int ChildFails(const QString& why, int code = 1);

} // namespace vxtest

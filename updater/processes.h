#pragma once
// Finding, ending and starting the main program, over /proc and signals.

#include <QString>
#include <QtGlobal>

namespace vx::updater {

// The main program's file name in the run directory.
inline const QString kMainProgramName = QStringLiteral("vornlex");

// True when an executable's file name is `name` compared without regard to
// case, optionally followed by an extension ("VORNLEX", "vornlex.exe"); the
// project's own tools ("vornlex-db", "vornlex-sign") do not match.
bool ProgramNameMatches(const QString& fileName, const QString& name);

// The first running process of this user, other than this process, whose
// executable lies in `programDir` and whose file name matches `name`;
// 0 when there is none. Processes of other users and of other installations
// are never chosen.
qint64 FindProcessByName(const QString& name, const QString& programDir);

// Ends the process at once (as a kill does) and waits a short while until it
// is gone. False when it could not be signalled.
bool EndProcess(qint64 pid);

// Ends every running copy of the main program of `programDir` (normally one).
// Returns how many were ended.
int EndMainProgram(const QString& programDir);

// Starts <programDir>/vornlex without waiting for it.
bool StartMainProgram(const QString& programDir, QString* error = nullptr);

} // namespace vx::updater

#pragma once
// The desktop's own programs for the tool commands: a calculator and a text
// editor, each started without waiting for it. A command set in soft.ini
// wins; otherwise the first known program found on the search path.

#include <QString>
#include <QStringList>

namespace vx::desktop {

// Well-known calculators and text editors of Linux desktops, in order of
// preference.
const QStringList& Calculators();
const QStringList& Editors();

// The first of `candidates` found on the search path, as a full path; empty
// when none is installed.
QString FindProgram(const QStringList& candidates);

// What happened to a start request.
enum class StartResult { Started, NotFound, Failed };

// Starts `configured` (a command line) when it is not empty, else the first
// of `candidates` found; `command` receives what was tried.
StartResult StartProgram(const QString& configured, const QStringList& candidates, QString* command = nullptr);

} // namespace vx::desktop

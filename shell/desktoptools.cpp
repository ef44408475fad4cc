/*
 * Finds and launches a desktop helper program. It uses either the command line given by the
 * caller, split into a program and its arguments, or the first name from a fixed preference list
 * that QStandardPaths finds on the search path. The launch is detached, so the result only says
 * whether the process could be started.
 */
#include "shell/desktoptools.h"

#include <QProcess>
#include <QStandardPaths>

namespace vx::desktop {

const QStringList& Calculators() {
    static const QStringList list{QStringLiteral("gnome-calculator"), QStringLiteral("kcalc"),
                                  QStringLiteral("mate-calc"),        QStringLiteral("galculator"),
                                  QStringLiteral("qalculate-gtk"),    QStringLiteral("xcalc")};
    return list;
}

const QStringList& Editors() {
    static const QStringList list{QStringLiteral("gnome-text-editor"),
                                  QStringLiteral("gedit"),
                                  QStringLiteral("kate"),
                                  QStringLiteral("kwrite"),
                                  QStringLiteral("mousepad"),
                                  QStringLiteral("pluma"),
                                  QStringLiteral("xed"),
                                  QStringLiteral("featherpad"),
                                  QStringLiteral("leafpad")};
    return list;
}

QString FindProgram(const QStringList& candidates) {
    for (const QString& name : candidates) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return {};
}

StartResult StartProgram(const QString& configured, const QStringList& candidates, QString* command) {
    QString program;
    QStringList arguments;
    if (!configured.trimmed().isEmpty()) {
        arguments = QProcess::splitCommand(configured);
        // A configured text that splits into no words counts as not found; once something is
        // configured, the candidate list is never tried.
        if (arguments.isEmpty())
            return StartResult::NotFound;
        program = arguments.takeFirst();
    } else {
        program = FindProgram(candidates);
    }
    // The reported command is the trimmed configured line, or else the found path, which is empty
    // when no candidate exists.
    if (command)
        *command = configured.trimmed().isEmpty() ? program : configured.trimmed();
    if (program.isEmpty())
        return StartResult::NotFound;
    return QProcess::startDetached(program, arguments) ? StartResult::Started : StartResult::Failed;
}

} // namespace vx::desktop

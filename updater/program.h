#pragma once
// The updater program: `update ARCHIVE_URL VERSION`.

#include <QString>
#include <QStringList>

class QApplication;

namespace vx::updater {

// `arguments` without the program name; the first two are used, further ones
// ignored. With fewer than two the updater ends at once with 0 and shows
// nothing. On an installation it may not change (common/datafolder.h) it
// says to use the package manager and ends with 1. Otherwise returns 0 when
// the new version was installed.
extern const QString kManagedInstallation;

int RunUpdate(QApplication& app, const QStringList& arguments);

} // namespace vx::updater

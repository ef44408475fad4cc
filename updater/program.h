#pragma once
// The updater program: `update ARCHIVE_URL VERSION`.

#include <QStringList>

class QApplication;

namespace vx::updater {

// `arguments` without the program name; the first two are used, further ones
// ignored. With fewer than two the updater ends at once with 0 and shows
// nothing. Otherwise returns 0 when the new version was installed.
int RunUpdate(QApplication& app, const QStringList& arguments);

} // namespace vx::updater

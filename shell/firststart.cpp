#include "shell/firststart.h"

#include "common/datafolder.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "store/schema.h"

#include <QDir>
#include <QFileInfo>

bool PrepareUserData(QString* error) {
    // Both kinds of folder are narrowed to the user alone at each start.
    if (!vx::PrepareDataDirectory(error))
        return false;
    if (vx::DataBesideProgram())
        return true;
    // Only the folder's own database is made; a shared file that "文件="
    // names, or a server, is its administrator's to make.
    const QString own = vx::DataDirectory() + QStringLiteral("/data/db.db");
    if (vx::DatabaseLocation() != own || QFileInfo::exists(own))
        return true;
    vx::ErrorCollector quiet;
    return vx::store::CreateDatabase(own, vx::settings::DatabasePassword(), true, error);
}

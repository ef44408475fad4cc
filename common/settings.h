#pragma once
// soft.ini, the run directory and the data folder (common/datafolder.h).

#include "common/common_export.h"

#include <QString>
#include <QStringList>

namespace vx {

// The folder of the running executable (tests may point it elsewhere).
VX_COMMON_EXPORT QString RunDirectory();
VX_COMMON_EXPORT void SetRunDirectory(const QString& dir);
// <data>/data/db.db, or the file "[数据库] 文件=" names (relative to the data
// folder), one file that several users of a machine share.
VX_COMMON_EXPORT QString DatabasePath();
// Where the database is, as the data layer connects to it: the file above,
// or with "[数据库] 类型=postgresql" the server's connection text "连接=" (a
// libpq URI, or key=value pairs, which are turned into a URI), as
// "postgresql://...". The password is the database password setting (when
// empty: libpq's ~/.pgpass).
VX_COMMON_EXPORT QString DatabaseLocation();
// "key=value key2='v a l'" (libpq's connection string) as a libpq URI;
// a text that is already a URI is returned as it is.
VX_COMMON_EXPORT QString ServerUri(const QString& connection);
VX_COMMON_EXPORT QString IniPath(); // <data>/soft.ini

// A small INI reader/writer that keeps section and key names readable
// ("[用户配置]", "押金折扣=8"). Files are written in UTF-8; a file in GBK,
// as Windows writes it, is read too.
class VX_COMMON_EXPORT IniFile {
public:
    static QString Read(const QString& path, const QString& section, const QString& key,
                        const QString& fallback = QString());
    // Replaces or adds the key, keeping every other line; written atomically.
    static bool Write(const QString& path, const QString& section, const QString& key, const QString& value);
};

inline const QString kUserSection = QStringLiteral("用户配置");
inline const QString kSystemSection = QStringLiteral("系统设置");
inline const QString kDatabaseSection = QStringLiteral("数据库");

// The program's own settings in soft.ini, with their defaults.
namespace settings {
VX_COMMON_EXPORT QString DatabasePassword();  // [系统设置] 数据库密码, default "482915"
VX_COMMON_EXPORT QString SupportLink();       // [系统设置] 求助链接, no default
VX_COMMON_EXPORT QString CalculatorCommand(); // [系统设置] 计算器, empty: the first one found
VX_COMMON_EXPORT QString EditorCommand();     // [系统设置] 记事本, empty: the first one found
VX_COMMON_EXPORT QString DepositDiscount();   // [用户配置] 押金折扣, as written
// [数据库] 允许明文连接: the servers on other machines that may be reached
// without an encrypted, verified connection (host names or addresses,
// separated by commas or spaces); none by default.
VX_COMMON_EXPORT QStringList PlainConnectionHosts();
} // namespace settings

} // namespace vx

#include "store/schema.h"

#include "store/cipher.h"
#include "schema_sql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

namespace vx::store {
namespace {

struct Preset {
    const char* code;
    const char* name;
    double value;
};

// Book types with their daily rent in yuan; member types with the rate
// applied to that rent.
constexpr Preset kBookTypes[] = {
    {"01", "小说", 0.5}, {"02", "文学", 0.5}, {"03", "少儿", 0.3},
    {"04", "科技", 0.8}, {"05", "漫画", 0.4}, {"06", "期刊", 0.2},
};
constexpr Preset kMemberTypes[] = {
    {"01", "普通会员", 1.0},
    {"02", "银卡会员", 0.9},
    {"03", "金卡会员", 0.8},
};

bool Exec(sqlite3* db, const char* sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    return false;
}

bool InsertPresets(sqlite3* db, const char* sql, const Preset* presets, std::size_t count, QString* error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
        if (error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        return false;
    }
    bool ok = true;
    for (std::size_t i = 0; i < count && ok; ++i) {
        sqlite3_bind_text(stmt, 1, presets[i].code, -1, SQLITE_STATIC);
        sqlite3_bind_text(stmt, 2, presets[i].name, -1, SQLITE_STATIC);
        sqlite3_bind_double(stmt, 3, presets[i].value);
        ok = sqlite3_step(stmt) == SQLITE_DONE;
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    return ok;
}

} // namespace

bool CreateDatabase(const QString& path, const QString& password, bool withPresets, QString* error) {
    const QFileInfo info(path);
    if (info.exists()) {
        if (error)
            *error = QStringLiteral("%1 already exists; it is not overwritten").arg(path);
        return false;
    }
    if (!QDir().mkpath(info.absolutePath())) {
        if (error)
            *error = QStringLiteral("cannot create folder %1").arg(info.absolutePath());
        return false;
    }
    {
        // Claim the name first, so a file appearing meanwhile is never overwritten.
        QFile claim(info.absoluteFilePath());
        if (!claim.open(QIODevice::NewOnly | QIODevice::WriteOnly)) {
            if (error)
                *error = QStringLiteral("cannot create %1: %2").arg(path, claim.errorString());
            return false;
        }
    }
    sqlite3* db = nullptr;
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    bool ok = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (!ok && error)
        *error = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
    if (ok) {
        ok = ApplyKey(db, password);
        if (!ok && error)
            *error = QString::fromUtf8(sqlite3_errmsg(db));
        ok =
            ok && Exec(db, "PRAGMA journal_mode=WAL", error) && Exec(db, "BEGIN", error) && Exec(db, kSchemaSql, error);
        if (ok && withPresets) {
            ok = InsertPresets(db, "insert into 图书类型表(图书类型编号,图书类型名称,图书类型租金) values(?,?,?)",
                               kBookTypes, std::size(kBookTypes), error) &&
                 InsertPresets(db, "insert into 会员类型表(会员类型编号,会员类型名称,会员类型租金率) values(?,?,?)",
                               kMemberTypes, std::size(kMemberTypes), error);
        }
        ok = ok && Exec(db, "COMMIT", error);
    }
    sqlite3_close(db);
    if (!ok) {
        QFile::remove(info.absoluteFilePath());
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-wal"));
        QFile::remove(info.absoluteFilePath() + QStringLiteral("-shm"));
    }
    return ok;
}

} // namespace vx::store

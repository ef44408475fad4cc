/*
 * Decides where the library's data lives and prepares it. DataDirectory takes VORNLEX_DATA_DIR
 * when it is set; otherwise it takes the run directory, or the per-user XDG folder when the run
 * directory is managed. PrepareDataDirectory makes a per-user folder, narrows the rights and
 * writes a first soft.ini, with a random key only when no database is there yet.
 * PrepareNewDatabaseKey writes such a key before a database is made and leaves any key already
 * set. Files that carry a key are made by WritePrivateFile, exclusively and with mode 0600.
 */
#include "common/datafolder.h"
#include "common/privatefiles.h"
#include "common/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

void SetError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString ErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A database key of 32 letters and digits from the system's random source.
QString RandomKey() {
    // There are 32 symbols, so bounded() draws each index uniformly; the letters l and o and the
    // digits 0 and 1 are left out.
    static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyz23456789";
    QString key;
    for (int i = 0; i < 32; ++i)
        key += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet - 1))]);
    return key;
}

// Writes `text` into a new file that only its owner may read; never over an
// existing file.
bool WritePrivateFile(const QString& path, const QByteArray& text, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes the open fail when the file exists, and mode 0600 holds from creation, so the
    // text is never in a file that others can read.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        SetError(error, QStringLiteral("无法建立文件 %1：%2").arg(path, ErrnoText()));
        return false;
    }
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.constData() + done, static_cast<size_t>(text.size() - done));
        // An interrupted write is retried; any other failure, or a write of zero bytes, removes
        // the partial file.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            SetError(error, QStringLiteral("无法写入文件 %1：%2").arg(path, ErrnoText()));
            ::close(fd);
            ::unlink(name.constData());
            return false;
        }
        done += n;
    }
    // fsync comes before close, so success is reported only once the text is on disk; a failure
    // here also unlinks the file.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        SetError(error, QStringLiteral("无法写入文件 %1：%2").arg(path, ErrnoText()));
        ::unlink(name.constData());
        return false;
    }
    return true;
}

} // namespace

bool IsManagedInstallation(const QString& runDir) {
    if (QFileInfo::exists(runDir + u'/' + kPackageMarker))
        return true;
    // A run directory this user cannot write to (access returns nonzero) counts as managed, so the
    // data goes to the user's folder.
    return ::access(QFile::encodeName(runDir).constData(), W_OK) != 0;
}

QString UserDataDirectory() {
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // The XDG rules ignore a relative path.
    if (base.isEmpty() || QDir::isRelativePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/vornlex"));
}

QString DataDirectory() {
    const QString named = qEnvironmentVariable(kDataDirVariable);
    // A relative VORNLEX_DATA_DIR is made absolute against the current working directory.
    if (!named.isEmpty())
        return QDir::cleanPath(QDir(named).absolutePath());
    const QString run = RunDirectory();
    return IsManagedInstallation(run) ? UserDataDirectory() : run;
}

bool DataBesideProgram() {
    return DataDirectory() == QDir::cleanPath(RunDirectory());
}

QString BackupFolder() {
    return DataDirectory() + QStringLiteral("/BACKUP");
}

QString ReceiptFolder() {
    return DataDirectory() + QStringLiteral("/小票");
}

bool PrepareDataDirectory(QString* error) {
    const QString dir = DataDirectory();
    // A portable folder is only narrowed here; its soft.ini and key come with its database from
    // PrepareNewDatabaseKey.
    if (DataBesideProgram()) {
        TightenDataFolder();
        return true;
    }
    if (!MakePrivateFolder(dir) || !MakePrivateFolder(dir + QStringLiteral("/data"))) {
        SetError(error, QStringLiteral("无法建立数据文件夹 %1").arg(dir));
        return false;
    }
    // The folder holds the database and its key: the user's alone.
    TightenDataFolder();
    const QString ini = IniPath();
    if (QFileInfo::exists(ini))
        return true;
    QString text = QStringLiteral("[系统设置]\n");
    // A database put there before (by vornlex-db, say) keeps the default key.
    if (!QFileInfo::exists(dir + QStringLiteral("/data/db.db")))
        text += QStringLiteral("; key of this user's encrypted database, drawn at the first start\n"
                               "数据库密码=%1\n")
                    .arg(RandomKey());
    text += QStringLiteral("; automatic backups into BACKUP/: 关闭, 每天 or 每次退出, and how many are kept\n"
                           "自动备份=每天\n"
                           "保留份数=7\n");
    // If soft.ini appeared after the exists check, the exclusive create fails rather than
    // overwriting it.
    return WritePrivateFile(ini, text.toUtf8(), error);
}

bool PrepareNewDatabaseKey(QString* error) {
    const QString ini = IniPath();
    const QString key = QStringLiteral("数据库密码");
    // A key set on purpose (even an empty one, a server's) stays.
    const QString unset(QChar(0x01));
    if (IniFile::Read(ini, kSystemSection, key, unset) != unset)
        return true;
    // An existing database keeps the key it was made with, so no key is drawn for it.
    if (QFileInfo::exists(DatabasePath()))
        return true;
    const QString dir = DataDirectory();
    if (!MakePrivateFolder(dir)) {
        SetError(error, QStringLiteral("无法建立数据文件夹 %1").arg(dir));
        return false;
    }
    if (!QFileInfo::exists(ini))
        return WritePrivateFile(ini,
                                QStringLiteral("[系统设置]\n"
                                               "; key of this library's encrypted database, drawn when it was made\n"
                                               "数据库密码=%1\n")
                                    .arg(RandomKey())
                                    .toUtf8(),
                                error);
    // The existing soft.ini is narrowed before the key is written into it.
    Narrow(ini);
    if (!IniFile::Write(ini, kSystemSection, key, RandomKey())) {
        SetError(error, QStringLiteral("无法写入文件 %1").arg(ini));
        return false;
    }
    return true;
}

void TightenDataFolder() {
    const QString dir = DataDirectory();
    // A run directory holds the programs too, which other users of the
    // machine may run from there (as an installation of theirs, with data
    // folders of their own): only what it holds of the library is narrowed.
    if (!DataBesideProgram())
        Narrow(dir);
    Narrow(IniPath());
    Narrow(dir + QStringLiteral("/data"));
    const QString own = dir + QStringLiteral("/data/db.db");
    // SQLite's write-ahead, shared-memory and rollback files beside db.db can hold database pages
    // too.
    for (const QString& suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")})
        Narrow(own + suffix);
    const auto narrowFolder = [](const QString& folder, const QStringList& patterns) {
        Narrow(folder);
        const QDir d(folder);
        for (const QString& name : d.entryList(patterns, QDir::Files | QDir::Hidden | QDir::System))
            Narrow(d.filePath(name));
    };
    // The patterns take in finished backups and the parts of one being written.
    narrowFolder(BackupFolder(), {QStringLiteral("*.dbak"), QStringLiteral("*.dbak.part*")});
    narrowFolder(ReceiptFolder(), {QStringLiteral("*.pdf")});
}

} // namespace vx

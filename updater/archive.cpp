#include "updater/archive.h"

#include "common/conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace vx::updater {
namespace {

constexpr qint64 kCopyBlock = 64 * 1024;

const QString kDamaged = QStringLiteral("升级包已损坏，不能解压，程序文件没有改动！");

QString UnsafeMessage(const QString& name) {
    return QStringLiteral("升级包含有不安全的文件路径：") + name + QStringLiteral("，升级已取消，程序文件没有改动！");
}

QString WriteMessage(const QString& path, const QString& reason, bool changed) {
    return QStringLiteral("解压升级包出错：") + path + QStringLiteral("（") + reason + QStringLiteral("）") +
           (changed ? QStringLiteral("，部分程序文件已经更新，请重新升级！") : QStringLiteral("，程序文件没有改动！"));
}

UnpackResult Failure(UnpackError error, const QString& message) {
    UnpackResult result;
    result.error = error;
    result.message = message;
    return result;
}

enum class PathKind { Missing, Directory, File, Link, Other };

PathKind KindOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return PathKind::Missing;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    return PathKind::Other;
}

struct Entry {
    zip_uint64_t index = 0;
    QString name;     // as stored, for messages
    QString relative; // below the target folder
    bool directory = false;
    std::optional<mode_t> mode; // permission bits when made on a Unix system
};

struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Files written beside their places, and the folders made for them; undone
// when anything fails before they are moved into place.
class Staging {
public:
    ~Staging() { rollback(); }
    void addFile(const QString& temp, const QString& target) { m_files.push_back({temp, target}); }
    void addFolder(const QString& folder) { m_folders.push_back(folder); }

    void rollback() {
        for (const auto& file : m_files)
            QFile::remove(file.first);
        m_files.clear();
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it)
            QDir().rmdir(*it);
        m_folders.clear();
    }

    // Moves every file into place. On a failure the files not yet moved are
    // removed and `failed` names the one that failed.
    bool commit(QString& failed, QString& reason, bool& movedAny) {
        movedAny = false;
        for (size_t i = 0; i < m_files.size(); ++i) {
            const auto& file = m_files[i];
            if (std::rename(QFile::encodeName(file.first).constData(), QFile::encodeName(file.second).constData()) !=
                0) {
                reason = QString::fromLocal8Bit(std::strerror(errno));
                failed = file.second;
                movedAny = i > 0;
                m_files.erase(m_files.begin(), m_files.begin() + static_cast<std::ptrdiff_t>(i));
                m_folders.clear();
                rollback();
                return false;
            }
        }
        m_files.clear();
        m_folders.clear();
        return true;
    }

private:
    std::vector<std::pair<QString, QString>> m_files;
    std::vector<QString> m_folders;
};

} // namespace

bool EntryRelativePath(const QString& name, QString& relative) {
    relative.clear();
    QString path = name;
    path.replace(u'\\', u'/');
    if (path.startsWith(u'/'))
        return false;
    if (path.size() >= 2 && path.at(1) == u':' && path.at(0).isLetter())
        return false;
    QStringList parts;
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == u".")
            continue;
        if (part == u"..")
            return false;
        parts.append(part);
    }
    relative = parts.join(u'/');
    return true;
}

QString DecodeEntryName(const QByteArray& raw) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(raw);
    if (!utf8.hasError())
        return text;
    return FromGbk(raw);
}

UnpackResult UnpackArchive(const QString& zipPath, const QString& targetDir, const std::atomic_bool* cancel) {
    const QString base = QFileInfo(targetDir).canonicalFilePath();
    if (base.isEmpty())
        return Failure(UnpackError::Write, WriteMessage(targetDir, QStringLiteral("文件夹不存在"), false));

    int openError = 0;
    std::unique_ptr<zip_t, ZipCloser> archive(
        zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!archive)
        return Failure(UnpackError::Damaged, kDamaged);

    // Every entry is checked before anything is written.
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive.get(), entry.index, ZIP_FL_ENC_RAW);
        if (!raw)
            return Failure(UnpackError::Damaged, kDamaged);
        entry.name = DecodeEntryName(QByteArray(raw));
        if (!EntryRelativePath(entry.name, entry.relative))
            return Failure(UnpackError::Unsafe, UnsafeMessage(entry.name));
        entry.directory = entry.name.endsWith(u'/') || entry.name.endsWith(u'\\');
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive.get(), entry.index, 0, &system, &attributes) == 0 &&
            system == ZIP_OPSYS_UNIX) {
            const mode_t mode = static_cast<mode_t>(attributes >> 16);
            // A link could point anywhere; an archive that carries one is refused.
            if (S_ISLNK(mode))
                return Failure(UnpackError::Unsafe, UnsafeMessage(entry.name));
            if (S_ISDIR(mode))
                entry.directory = true;
            if ((mode & 0777) != 0)
                entry.mode = mode & 0777;
        }
        if (entry.relative.isEmpty())
            continue; // the folder itself
        entries.push_back(entry);
    }

    // The folders the entries need, and no file where a folder must be.
    QSet<QString> folders;
    QSet<QString> files;
    for (const Entry& entry : entries) {
        QStringList parts = entry.relative.split(u'/');
        if (!entry.directory)
            files.insert(entry.relative);
        const qsizetype folderParts = entry.directory ? parts.size() : parts.size() - 1;
        for (qsizetype n = 1; n <= folderParts; ++n)
            folders.insert(QStringList(parts.mid(0, n)).join(u'/'));
    }
    for (const QString& file : std::as_const(files)) {
        if (folders.contains(file))
            return Failure(UnpackError::Damaged, kDamaged);
    }
    QStringList orderedFolders(folders.begin(), folders.end());
    std::sort(orderedFolders.begin(), orderedFolders.end(), [](const QString& a, const QString& b) {
        const auto depthA = a.count(u'/'), depthB = b.count(u'/');
        return depthA != depthB ? depthA < depthB : a < b;
    });
    // Nothing is written through a link that already lies in the folder.
    for (const QString& folder : std::as_const(orderedFolders)) {
        const PathKind kind = KindOf(base + u'/' + folder);
        if (kind == PathKind::Link)
            return Failure(UnpackError::Unsafe, UnsafeMessage(folder));
        if (kind != PathKind::Missing && kind != PathKind::Directory)
            return Failure(UnpackError::Write, WriteMessage(folder, QStringLiteral("已有同名文件"), false));
    }
    for (const QString& file : std::as_const(files)) {
        if (KindOf(base + u'/' + file) == PathKind::Directory)
            return Failure(UnpackError::Write, WriteMessage(file, QStringLiteral("已有同名文件夹"), false));
    }

    Staging staging;
    for (const QString& folder : std::as_const(orderedFolders)) {
        const QString path = base + u'/' + folder;
        if (KindOf(path) == PathKind::Directory)
            continue;
        if (!QDir().mkdir(path))
            return Failure(UnpackError::Write, WriteMessage(folder, QStringLiteral("不能建立文件夹"), false));
        staging.addFolder(path);
    }

    UnpackResult result;
    std::vector<char> block(static_cast<size_t>(kCopyBlock));
    for (const Entry& entry : entries) {
        if (entry.directory)
            continue;
        if (cancel && cancel->load())
            return Failure(UnpackError::Cancelled, QString());
        const QString target = base + u'/' + entry.relative;
        std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(archive.get(), entry.index, 0));
        if (!source)
            return Failure(UnpackError::Damaged, kDamaged);
        QTemporaryFile temp(QFileInfo(target).path() + QStringLiteral("/.vornlex-update-XXXXXX"));
        temp.setAutoRemove(false);
        if (!temp.open())
            return Failure(UnpackError::Write, WriteMessage(entry.relative, temp.errorString(), false));
        staging.addFile(temp.fileName(), target);
        for (;;) {
            const zip_int64_t got = zip_fread(source.get(), block.data(), static_cast<zip_uint64_t>(block.size()));
            if (got < 0) // also a check sum that does not match
                return Failure(UnpackError::Damaged, kDamaged);
            if (got == 0)
                break;
            if (temp.write(block.data(), got) != got)
                return Failure(UnpackError::Write, WriteMessage(entry.relative, temp.errorString(), false));
        }
        if (zip_fclose(source.release()) != 0)
            return Failure(UnpackError::Damaged, kDamaged);
        if (!temp.flush())
            return Failure(UnpackError::Write, WriteMessage(entry.relative, temp.errorString(), false));
        // The archive's permission bits when it carries them; else those of
        // the file it replaces; else read-write for the owner, read for all.
        mode_t mode = 0644;
        struct stat existing {};
        if (entry.mode)
            mode = *entry.mode;
        else if (::lstat(QFile::encodeName(target).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            mode = existing.st_mode & 0777;
        if (::fchmod(temp.handle(), mode) != 0)
            return Failure(UnpackError::Write,
                           WriteMessage(entry.relative, QString::fromLocal8Bit(std::strerror(errno)), false));
        temp.close();
        result.files.append(entry.relative);
    }

    QString failed, reason;
    bool movedAny = false;
    if (!staging.commit(failed, reason, movedAny))
        return Failure(UnpackError::Write, WriteMessage(QDir(base).relativeFilePath(failed), reason, movedAny));
    return result;
}

} // namespace vx::updater

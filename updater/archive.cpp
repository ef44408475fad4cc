#include "updater/archive.h"

#include "common/conversions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QStringDecoder>
#include <QUrl>

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vx::updater {
namespace {

constexpr qint64 kCopyBlock = 64 * 1024;
// A version file is one short line.
constexpr qint64 kVersionFileLimit = 256;

const QByteArray kJournalHeader = "vornlex-update-journal 1";

const QString kDamaged = QStringLiteral("升级包已损坏，不能解压，程序文件没有改动！");

QString UnsafeMessage(const QString& name) {
    return QStringLiteral("升级包含有不安全的文件路径：") + name + QStringLiteral("，升级已取消，程序文件没有改动！");
}

QString WriteMessage(const QString& path, const QString& reason) {
    return QStringLiteral("解压升级包出错：") + path + QStringLiteral("（") + reason +
           QStringLiteral("），程序文件没有改动！");
}

QString Reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

UnpackResult Failure(UnpackError error, const QString& message) {
    UnpackResult result;
    result.error = error;
    result.message = message;
    return result;
}

QByteArray Encoded(const QString& path) {
    return QFile::encodeName(path);
}

enum class PathKind { Missing, Directory, File, Link, Other };

PathKind KindOf(const QString& path) {
    struct stat st {};
    if (::lstat(Encoded(path).constData(), &st) != 0)
        return PathKind::Missing;
    if (S_ISLNK(st.st_mode))
        return PathKind::Link;
    if (S_ISDIR(st.st_mode))
        return PathKind::Directory;
    if (S_ISREG(st.st_mode))
        return PathKind::File;
    return PathKind::Other;
}

// Removes a file; a file that is already gone counts as removed.
bool RemoveFile(const QString& path, int* error = nullptr) {
    if (::unlink(Encoded(path).constData()) == 0 || errno == ENOENT)
        return true;
    if (error)
        *error = errno;
    return false;
}

bool WriteAll(int fd, const char* data, qint64 size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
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

// What an unpacking has done, as its journal records it. Paths are relative
// to the folder being updated.
struct Plan {
    struct Item {
        QString target;
        QString staged; // the new content beside its place
        QString backup; // the old file kept while the new one moves in; empty: the target is new
    };
    QStringList folders; // made for the new files, in the order made
    std::vector<Item> items;
    bool commitBegun = false; // moves may have happened
    bool committed = false;   // every file was moved into place
};

// Field of a journal line: the path's UTF-8 bytes, percent-encoded, so a
// name with spaces or line ends stays one field.
QByteArray Field(const QString& path) {
    return QUrl::toPercentEncoding(path);
}

// A relative path read from a journal: it must stay inside the folder, and
// a staged or kept file must carry the staging prefix.
bool JournalPath(const QByteArray& field, bool staging, QString& path) {
    path = QString::fromUtf8(QByteArray::fromPercentEncoding(field));
    QString relative;
    if (path.isEmpty() || !EntryRelativePath(path, relative) || relative != path)
        return false;
    return !staging || QFileInfo(path).fileName().startsWith(kStagingPrefix);
}

// Reads the journal of `base`. False when it cannot be read or is not one;
// `exists` tells whether there is a journal at all.
bool ReadJournal(const QString& base, Plan& plan, bool& exists) {
    QFile file(QDir(base).filePath(kJournalFileName));
    exists = file.exists();
    if (!exists)
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = file.readAll().split('\n');
    // A line cut short by a stop is not part of the journal.
    lines.removeLast();
    // Stopped before its first line: nothing was done yet.
    if (lines.isEmpty())
        return true;
    if (lines.first() != kJournalHeader)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> parts = lines.at(i).split(' ');
        const QByteArray& kind = parts.first();
        QString a, b;
        if (kind == "folder" && parts.size() == 2 && JournalPath(parts.at(1), false, a)) {
            plan.folders.append(a);
        } else if (kind == "stage" && parts.size() == 3 && JournalPath(parts.at(1), false, a) &&
                   JournalPath(parts.at(2), true, b)) {
            plan.items.push_back({a, b, QString()});
        } else if (kind == "replace" && parts.size() == 3 && JournalPath(parts.at(1), false, a) &&
                   JournalPath(parts.at(2), true, b)) {
            const auto item = std::find_if(plan.items.begin(), plan.items.end(),
                                           [&](const Plan::Item& it) { return it.target == a; });
            if (item == plan.items.end())
                return false;
            item->backup = b;
        } else if (kind == "commit" && parts.size() == 1) {
            plan.commitBegun = true;
        } else if (kind == "committed" && parts.size() == 1) {
            plan.committed = true;
        } else {
            return false;
        }
    }
    return true;
}

// Puts the folder back as the plan found it, or, when every file was moved
// into place, removes what the new version no longer needs. Files that could
// not be handled are listed in `failed`; the journal is removed only when
// nothing failed. Safe to repeat: each step first looks at what is there.
bool CarryOutJournal(const QString& base, const Plan& plan, QStringList& failed) {
    const auto at = [&](const QString& relative) -> QString { return base + u'/' + relative; };
    failed.clear();
    int error = 0;
    if (plan.committed) {
        for (const Plan::Item& item : plan.items) {
            if (!item.backup.isEmpty() && !RemoveFile(at(item.backup), &error))
                failed.append(item.backup + QStringLiteral("（") + Reason(error) + QStringLiteral("）"));
            if (!RemoveFile(at(item.staged), &error))
                failed.append(item.staged + QStringLiteral("（") + Reason(error) + QStringLiteral("）"));
        }
    } else {
        if (plan.commitBegun) {
            for (auto item = plan.items.rbegin(); item != plan.items.rend(); ++item) {
                if (item->backup.isEmpty()) {
                    // A new file: whether it was moved in or not, it goes.
                    if (!RemoveFile(at(item->target), &error))
                        failed.append(item->target + QStringLiteral("（") + Reason(error) + QStringLiteral("）"));
                    continue;
                }
                // No kept copy: the old file was never touched.
                if (KindOf(at(item->backup)) == PathKind::Missing)
                    continue;
                if (std::rename(Encoded(at(item->backup)).constData(), Encoded(at(item->target)).constData()) != 0) {
                    failed.append(item->target + QStringLiteral("（") + Reason(errno) + QStringLiteral("）"));
                    continue;
                }
                // Both names were links of the same old file (stopped before
                // the new one moved in): the rename changed nothing.
                if (!RemoveFile(at(item->backup), &error))
                    failed.append(item->backup + QStringLiteral("（") + Reason(error) + QStringLiteral("）"));
            }
        }
        for (const Plan::Item& item : plan.items) {
            if (!RemoveFile(at(item.staged), &error))
                failed.append(item.staged + QStringLiteral("（") + Reason(error) + QStringLiteral("）"));
        }
        for (auto folder = plan.folders.crbegin(); folder != plan.folders.crend(); ++folder)
            QDir().rmdir(at(*folder)); // one that holds anything else stays
    }
    if (!failed.isEmpty())
        return false;
    if (!RemoveFile(at(kJournalFileName), &error)) {
        failed.append(kJournalFileName + QStringLiteral("（") + Reason(error) + QStringLiteral("）"));
        return false;
    }
    return true;
}

// The journal file, appended one whole line per write, so that a stopped
// process leaves every line it wrote.
class JournalWriter {
public:
    ~JournalWriter() { close(); }
    bool create(const QString& path) {
        m_fd = ::open(Encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
        return m_fd >= 0 && append(kJournalHeader);
    }
    bool append(const QByteArray& line) {
        const QByteArray text = line + '\n';
        return m_fd >= 0 && WriteAll(m_fd, text.constData(), text.size());
    }
    bool sync() { return m_fd >= 0 && ::fdatasync(m_fd) == 0; }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

QString StagingName(int index) {
    return kStagingPrefix + QString::number(index) + u'-' +
           QString::number(QRandomGenerator::global()->generate64(), 36);
}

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

QString ParseVersionText(const QByteArray& text) {
    const QByteArray version = text.trimmed();
    if (version.isEmpty() || version.size() > 64)
        return {};
    for (const QByteArray& part : version.split('.')) {
        if (part.isEmpty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return {};
    }
    return QString::fromLatin1(version);
}

int CompareVersions(const QString& a, const QString& b) {
    const QStringList left = a.split(u'.');
    const QStringList right = b.split(u'.');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        // Numbers of any length: without leading zeros, the longer is larger.
        QString x = left.value(i, QStringLiteral("0")), y = right.value(i, QStringLiteral("0"));
        while (x.size() > 1 && x.startsWith(u'0'))
            x.remove(0, 1);
        while (y.size() > 1 && y.startsWith(u'0'))
            y.remove(0, 1);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y); order != 0)
            return order < 0 ? -1 : 1;
    }
    return 0;
}

QString InstalledVersion(const QString& runDir) {
    QFile file(QDir(runDir).filePath(kVersionFileName));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.read(kVersionFileLimit + 1);
    return text.size() > kVersionFileLimit ? QString() : ParseVersionText(text);
}

struct UpdateArchive::Private {
    std::unique_ptr<zip_t, ZipCloser> archive;
    QString base; // the target folder, canonical
    std::vector<Entry> entries;
    QStringList newFolders; // folders to make, parents first
    QString version;
    bool versionPresent = false;
    JournalWriter journal;
    Plan plan;
    bool staged = false;
    bool committed = false;

    QString at(const QString& relative) const { return base + u'/' + relative; }

    // Removes everything staged, and the journal.
    void discardStaging() {
        journal.close();
        if (!staged)
            return;
        Plan undo = plan;
        undo.commitBegun = false;
        QStringList failed;
        CarryOutJournal(base, undo, failed);
        staged = false;
    }
};

UpdateArchive::UpdateArchive() : d(std::make_unique<Private>()) {}

UpdateArchive::~UpdateArchive() {
    if (!d->committed)
        d->discardStaging();
}

QString UpdateArchive::version(bool* present) const {
    if (present)
        *present = d->versionPresent;
    return d->version;
}

UnpackResult UpdateArchive::open(const QString& zipPath, const QString& targetDir) {
    d->base = QFileInfo(targetDir).canonicalFilePath();
    if (d->base.isEmpty())
        return Failure(UnpackError::Write, WriteMessage(targetDir, QStringLiteral("文件夹不存在")));

    int openError = 0;
    d->archive.reset(zip_open(Encoded(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &openError));
    if (!d->archive)
        return Failure(UnpackError::Damaged, kDamaged);
    zip_t* archive = d->archive.get();

    // Every entry is checked before anything is written.
    std::vector<Entry>& entries = d->entries;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(archive, entry.index, ZIP_FL_ENC_RAW);
        if (!raw)
            return Failure(UnpackError::Damaged, kDamaged);
        entry.name = DecodeEntryName(QByteArray(raw));
        if (!EntryRelativePath(entry.name, entry.relative))
            return Failure(UnpackError::Unsafe, UnsafeMessage(entry.name));
        entry.directory = entry.name.endsWith(u'/') || entry.name.endsWith(u'\\');
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(archive, entry.index, 0, &system, &attributes) == 0 &&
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
        // The journal is the unpacking's own; no entry takes its place.
        if (entry.relative == kJournalFileName)
            return Failure(UnpackError::Unsafe, UnsafeMessage(entry.name));
        entries.push_back(entry);
    }

    // The folders the entries need, and no file where a folder must be.
    QSet<QString> folders;
    QSet<QString> files;
    for (const Entry& entry : entries) {
        QStringList parts = entry.relative.split(u'/');
        if (!entry.directory) {
            // Two entries of one file cannot both take its place.
            if (files.contains(entry.relative))
                return Failure(UnpackError::Damaged, kDamaged);
            files.insert(entry.relative);
        }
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
        const PathKind kind = KindOf(d->at(folder));
        if (kind == PathKind::Link)
            return Failure(UnpackError::Unsafe, UnsafeMessage(folder));
        if (kind != PathKind::Missing && kind != PathKind::Directory)
            return Failure(UnpackError::Write, WriteMessage(folder, QStringLiteral("已有同名文件")));
        if (kind == PathKind::Missing)
            d->newFolders.append(folder);
    }
    for (const QString& file : std::as_const(files)) {
        const PathKind kind = KindOf(d->at(file));
        if (kind == PathKind::Directory)
            return Failure(UnpackError::Write, WriteMessage(file, QStringLiteral("已有同名文件夹")));
        if (kind == PathKind::Link)
            return Failure(UnpackError::Unsafe, UnsafeMessage(file));
        if (kind == PathKind::Other)
            return Failure(UnpackError::Write, WriteMessage(file, QStringLiteral("已有同名的特殊文件")));
    }

    // The version the archive carries: one short line.
    for (const Entry& entry : entries) {
        if (entry.directory || entry.relative != kVersionFileName)
            continue;
        d->versionPresent = true;
        std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(archive, entry.index, 0));
        if (!source)
            return Failure(UnpackError::Damaged, kDamaged);
        QByteArray text(kVersionFileLimit + 1, '\0');
        qint64 got = 0;
        while (got < text.size()) {
            const zip_int64_t n =
                zip_fread(source.get(), text.data() + got, static_cast<zip_uint64_t>(text.size() - got));
            if (n < 0)
                return Failure(UnpackError::Damaged, kDamaged);
            if (n == 0)
                break;
            got += n;
        }
        if (got <= kVersionFileLimit) {
            // Read to its end, so that its check sum was proved.
            if (zip_fclose(source.release()) != 0)
                return Failure(UnpackError::Damaged, kDamaged);
            d->version = ParseVersionText(text.left(got));
        }
        break;
    }
    return {};
}

UnpackResult UpdateArchive::stage(const std::atomic_bool* cancel) {
    if (!d->archive || d->staged)
        return Failure(UnpackError::Write, WriteMessage(d->base, QStringLiteral("升级包没有打开")));
    if (!d->journal.create(d->at(kJournalFileName)))
        return Failure(UnpackError::Write, WriteMessage(kJournalFileName, Reason(errno)));
    d->staged = true;
    Plan& plan = d->plan;
    const auto fail = [&](UnpackError error, const QString& message) {
        d->discardStaging();
        return Failure(error, message);
    };

    for (const QString& folder : std::as_const(d->newFolders)) {
        // Noted before it is made, so that no stop can leave it unknown.
        if (!d->journal.append("folder " + Field(folder)))
            return fail(UnpackError::Write, WriteMessage(kJournalFileName, Reason(errno)));
        plan.folders.append(folder);
        if (!QDir().mkdir(d->at(folder)))
            return fail(UnpackError::Write, WriteMessage(folder, QStringLiteral("不能建立文件夹")));
    }

    UnpackResult result;
    std::vector<char> block(static_cast<size_t>(kCopyBlock));
    int index = 0;
    for (const Entry& entry : d->entries) {
        if (entry.directory)
            continue;
        if (cancel && cancel->load())
            return fail(UnpackError::Cancelled, QString());
        const QString folder = QFileInfo(entry.relative).path();
        const QString staged = (folder == u"." ? QString() : folder + u'/') + StagingName(index++);
        if (!d->journal.append("stage " + Field(entry.relative) + ' ' + Field(staged)))
            return fail(UnpackError::Write, WriteMessage(kJournalFileName, Reason(errno)));
        plan.items.push_back({entry.relative, staged, QString()});

        std::unique_ptr<zip_file_t, ZipFileCloser> source(zip_fopen_index(d->archive.get(), entry.index, 0));
        if (!source)
            return fail(UnpackError::Damaged, kDamaged);
        const int fd = ::open(Encoded(d->at(staged)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return fail(UnpackError::Write, WriteMessage(entry.relative, Reason(errno)));
        const std::unique_ptr<int, void (*)(int*)> closer(new int(fd), [](int* f) {
            ::close(*f);
            delete f;
        });
        for (;;) {
            const zip_int64_t got = zip_fread(source.get(), block.data(), static_cast<zip_uint64_t>(block.size()));
            if (got < 0) // also a check sum that does not match
                return fail(UnpackError::Damaged, kDamaged);
            if (got == 0)
                break;
            if (!WriteAll(fd, block.data(), got))
                return fail(UnpackError::Write, WriteMessage(entry.relative, Reason(errno)));
        }
        if (zip_fclose(source.release()) != 0)
            return fail(UnpackError::Damaged, kDamaged);
        // The archive's permission bits when it carries them; else those of
        // the file it replaces; else read-write for the owner, read for all.
        mode_t mode = 0644;
        struct stat existing {};
        if (entry.mode)
            mode = *entry.mode;
        else if (::lstat(Encoded(d->at(entry.relative)).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
            mode = existing.st_mode & 0777;
        // On the disk before it takes the old file's place.
        if (::fchmod(fd, mode) != 0 || ::fdatasync(fd) != 0)
            return fail(UnpackError::Write, WriteMessage(entry.relative, Reason(errno)));
        result.files.append(entry.relative);
    }
    return result;
}

UnpackResult UpdateArchive::commit(const std::function<void(int moved, int count)>& moved) {
    if (!d->staged || d->committed)
        return Failure(UnpackError::Write, WriteMessage(d->base, QStringLiteral("没有准备好的文件")));
    Plan& plan = d->plan;

    // Which files are replaced and where their old content is kept; all of
    // it on the disk before the first move.
    for (Plan::Item& item : plan.items) {
        const PathKind kind = KindOf(d->at(item.target));
        if (kind == PathKind::File) {
            item.backup = item.staged + QStringLiteral(".old");
            if (!d->journal.append("replace " + Field(item.target) + ' ' + Field(item.backup))) {
                const int error = errno;
                d->discardStaging();
                return Failure(UnpackError::Write, WriteMessage(kJournalFileName, Reason(error)));
            }
        } else if (kind != PathKind::Missing) {
            d->discardStaging();
            return Failure(UnpackError::Write, WriteMessage(item.target, QStringLiteral("已有同名文件夹")));
        }
    }
    if (!d->journal.append("commit") || !d->journal.sync()) {
        const int error = errno;
        d->discardStaging();
        return Failure(UnpackError::Write, WriteMessage(kJournalFileName, Reason(error)));
    }
    plan.commitBegun = true;

    const int count = static_cast<int>(plan.items.size());
    for (int i = 0; i < count; ++i) {
        const Plan::Item& item = plan.items[static_cast<size_t>(i)];
        const QByteArray target = Encoded(d->at(item.target));
        int error = 0;
        if (!item.backup.isEmpty()) {
            // The old file keeps a second name, so the target always holds
            // either the old or the new file. Where the file system has no
            // links, the old file is moved aside instead.
            const QByteArray backup = Encoded(d->at(item.backup));
            if (::link(target.constData(), backup.constData()) != 0 &&
                ((errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) ||
                 std::rename(target.constData(), backup.constData()) != 0))
                error = errno;
        }
        if (error == 0 && std::rename(Encoded(d->at(item.staged)).constData(), target.constData()) != 0)
            error = errno;
        if (error != 0) {
            d->journal.close();
            QStringList failed;
            const bool putBack = CarryOutJournal(d->base, plan, failed);
            d->staged = false;
            const QString head = QStringLiteral("解压升级包出错：") + item.target + QStringLiteral("（") +
                                 Reason(error) + QStringLiteral("）");
            if (putBack)
                return Failure(UnpackError::PutBack,
                               head + QStringLiteral("，已经换上的文件都已恢复，程序文件没有改动！"));
            return Failure(UnpackError::NotPutBack, head + QStringLiteral("，以下文件未能恢复：") +
                                                        failed.join(QStringLiteral("、")) +
                                                        QStringLiteral("。请再次运行升级程序，它会先恢复这些文件！"));
        }
        if (moved)
            moved(i + 1, count);
    }

    // From here on the new version stays, whatever happens.
    d->committed = true;
    d->journal.append("committed");
    d->journal.sync();
    d->journal.close();
    plan.committed = true;
    QStringList failed;
    CarryOutJournal(d->base, plan, failed); // what it leaves, the next run removes
    UnpackResult result;
    for (const Plan::Item& item : plan.items)
        result.files.append(item.target);
    return result;
}

UnpackResult RecoverUnpacking(const QString& targetDir) {
    const QString base = QFileInfo(targetDir).canonicalFilePath();
    if (base.isEmpty())
        return {};
    Plan plan;
    bool exists = false;
    const QString head = QStringLiteral("上次升级没有完成");
    if (!ReadJournal(base, plan, exists))
        return Failure(UnpackError::Unfinished, head + QStringLiteral("，它的日志") + kJournalFileName +
                                                    QStringLiteral("不能读取，升级已取消！"));
    if (!exists)
        return {};
    QStringList failed;
    if (!CarryOutJournal(base, plan, failed))
        return Failure(UnpackError::Unfinished, head + QStringLiteral("，以下文件未能恢复：") +
                                                    failed.join(QStringLiteral("、")) +
                                                    QStringLiteral("，升级已取消！"));
    return {};
}

UnpackResult UnpackArchive(const QString& zipPath, const QString& targetDir, const std::atomic_bool* cancel) {
    UnpackResult result = RecoverUnpacking(targetDir);
    if (!result.ok())
        return result;
    UpdateArchive archive;
    result = archive.open(zipPath, targetDir);
    if (!result.ok())
        return result;
    result = archive.stage(cancel);
    if (!result.ok())
        return result;
    return archive.commit();
}

} // namespace vx::updater

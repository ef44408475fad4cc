/*
 * Builds the inputs that the updater tests feed in and the views they check. MakeZip writes ZIP
 * archives with libzip from ZipItem lists, and MakeRelease puts version.txt first. Signatures come
 * from the updater's own signing code, and Snapshot turns a folder tree into a map from path to
 * content. RunDirFixture owns a temporary outer folder with a run subfolder and, given a key, a
 * soft.ini holding that key. ServeRelease puts an archive and its signature on an HttpTestServer
 * at matching paths. The file and archive helpers report failure as an empty byte array or false
 * rather than failing the test themselves.
 */
#include "updatefixture.h"

#include "updater/signature.h"

#include "common/settings.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <zip.h>

namespace vxtest {

// The archive is written into a temporary folder and read back whole before the QTemporaryDir
// removes that folder on return; any libzip failure gives an empty array.
QByteArray MakeZip(const QList<ZipItem>& items) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("made.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return {};
    // The sources read from these buffers when the archive is closed.
    QList<QByteArray> keep;
    for (const ZipItem& item : items) {
        // With rawName set, the CP437 flag makes libzip store the name's bytes without marking
        // them as UTF-8.
        const zip_flags_t nameFlags = item.rawName ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8;
        zip_int64_t index = -1;
        if (item.kind == ZipItem::Folder) {
            index = zip_dir_add(archive, item.name.constData(), nameFlags);
        } else {
            keep.append(item.data);
            zip_source_t* source =
                zip_source_buffer(archive, keep.last().constData(), static_cast<zip_uint64_t>(keep.last().size()), 0);
            // ZIP_FL_OVERWRITE lets a later item replace an earlier one of the same name, so an
            // item named version.txt in MakeRelease's list replaces the generated one.
            index = zip_file_add(archive, item.name.constData(), source, nameFlags | ZIP_FL_OVERWRITE);
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            zip_discard(archive);
            return {};
        }
        // Unix entries keep their type and permission bits in the upper 16 bits of the external
        // attributes. A file with unixMode 0644 records (S_IFREG | 0644) << 16, and a link always
        // records S_IFLNK | 0777 whatever its unixMode. Items with neither get DOS attributes of
        // 0.
        mode_t mode = 0;
        if (item.kind == ZipItem::Link)
            mode = S_IFLNK | 0777;
        else if (item.unixMode >= 0)
            mode = static_cast<mode_t>((item.kind == ZipItem::Folder ? S_IFDIR : S_IFREG) | item.unixMode);
        if (mode != 0)
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(mode) << 16);
        else
            zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS, 0);
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return {};
    }
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray MakeRelease(const QByteArray& version, const QList<ZipItem>& items) {
    QList<ZipItem> all{{"version.txt", version + '\n', ZipItem::File, 0644}};
    all.append(items);
    return MakeZip(all);
}

SigningKey SigningKey::Generate() {
    SigningKey key;
    vx::updater::GenerateKeyPair(key.publicKey, key.secretKey);
    return key;
}

QByteArray SignatureText(const QByteArray& data, const QByteArray& secretKey) {
    QTemporaryFile file;
    // SignFile takes a path, so the data goes through a temporary file that is flushed before
    // signing, so that the bytes are on disk when it is read.
    if (!file.open() || file.write(data) != data.size() || !file.flush())
        return {};
    return vx::updater::SignFile(file.fileName(), secretKey).toBase64() + '\n';
}

QMap<QString, QByteArray> Snapshot(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        const QString relative = QDir(dir).relativeFilePath(path);
        // The link test comes before isDir because QFileInfo::isDir follows links; this way a link
        // to a folder is recorded by its target, not as "<folder>".
        if (info.isSymLink())
            files.insert(relative, "<link to " + QFile::encodeName(info.symLinkTarget()) + '>');
        else if (info.isDir())
            files.insert(relative, "<folder>");
        else {
            QFile file(path);
            files.insert(relative, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
        }
    }
    return files;
}

RunDirFixture::RunDirFixture(const SigningKey* key) {
    // Any failure here leaves m_valid false; with a key, validity also depends on soft.ini being
    // written inside the run folder.
    if (!m_dir.isValid() || !QDir(m_dir.path()).mkdir(QStringLiteral("run")))
        return;
    m_valid = true;
    if (key)
        m_valid = vx::IniFile::Write(path(QStringLiteral("soft.ini")), vx::kSystemSection,
                                     vx::updater::kPublicKeySetting, key->settingValue());
}

bool RunDirFixture::write(const QString& relative, const QByteArray& data) const {
    const QString target = path(relative);
    // mkpath's result is not checked; a parent folder that cannot be made shows up as the open
    // below failing.
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

bool RunDirFixture::setSetting(const QString& key, const QString& value) const {
    return vx::IniFile::Write(path(QStringLiteral("soft.ini")), vx::kSystemSection, key, value);
}

QByteArray RunDirFixture::read(const QString& relative) const {
    QFile file(path(relative));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void ServeRelease(HttpTestServer& server, const QString& path, const QByteArray& archive, const QByteArray& signature,
                  const HttpTestServer::Route& shape) {
    // The caller's route shape is kept and only its body is replaced by the archive; an empty
    // signature adds no .sig route at all.
    HttpTestServer::Route route = shape;
    route.body = archive;
    server.setRoute(path, route);
    if (!signature.isEmpty()) {
        HttpTestServer::Route sig;
        sig.body = signature;
        server.setRoute(path + QStringLiteral(".sig"), sig);
    }
}

QString StandInPath() {
    return QStringLiteral(VX_STANDIN);
}

QByteArray StandInBytes() {
    QFile file(StandInPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace vxtest

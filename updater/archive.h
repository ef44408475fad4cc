#pragma once
// Unpacking an update archive (ZIP) over the run directory, all or nothing:
// every entry is checked before anything is written; every file is written
// beside its place first and moved into place only when all were written,
// so a damaged archive, a full disk or a refused entry leaves the folder as
// it was. A file in use by a running program is replaced, not overwritten.

#include <QString>
#include <QStringList>

#include <atomic>

namespace vx::updater {

enum class UnpackError {
    None,
    Damaged,   // not a readable ZIP archive, or an entry fails its check sum
    Unsafe,    // an entry would land outside the folder, or is a link
    Write,     // a file or folder could not be written
    Cancelled, // stopped before anything was moved into place
};

struct UnpackResult {
    UnpackError error = UnpackError::None;
    QString message;   // the text to show; empty when all went well
    QStringList files; // relative paths written, in archive order
    bool ok() const { return error == UnpackError::None; }
};

// The path an entry names below the target folder, '/'-separated, with "."
// parts and doubled separators dropped and '\' read as a separator (archives
// made on Windows). False when it would leave the folder: an absolute path, a
// drive letter, or a ".." part. An empty `relative` names the folder itself.
bool EntryRelativePath(const QString& name, QString& relative);

// The name of an entry as stored: UTF-8 when it is valid UTF-8, else GBK (the
// names of archives made on a Chinese Windows).
QString DecodeEntryName(const QByteArray& raw);

UnpackResult UnpackArchive(const QString& zipPath, const QString& targetDir, const std::atomic_bool* cancel = nullptr);

} // namespace vx::updater

#pragma once
// Unpacking an update archive (ZIP) over the run directory, all or nothing.
//
// open() checks every entry before anything is written. stage() writes every
// file beside its place (a hidden ".vornlex-update-" file). commit() moves
// them into place; a file that is replaced is first kept under a second
// name, so a move that fails part way puts back every file it had already
// replaced. A file in use by a running program is replaced, not overwritten.
//
// Every step is noted in the journal <folder>/up.journal before it is taken.
// An unpacking that was killed or could not put everything back leaves the
// journal, and RecoverUnpacking() of the next run finishes it: every file is
// put back as it was, unless all files had been moved into place, in which
// case the new version stays and only the kept old files are removed.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace vx::updater {

// The file at the archive's root that names the version it carries (one line
// such as "2.0" or "2.1.3"); unpacked with the rest, it records the
// installed version in the run directory.
inline const QString kVersionFileName = QStringLiteral("version.txt");
// The journal of an unpacking in progress, in the folder being updated.
inline const QString kJournalFileName = QStringLiteral("up.journal");
// The prefix of the files written beside their places and of the old files
// kept while the new ones are moved in.
inline const QString kStagingPrefix = QStringLiteral(".vornlex-update-");

enum class UnpackError {
    None,
    Damaged,    // not a readable ZIP archive, or an entry fails its check sum
    Unsafe,     // an entry would land outside the folder, or is a link
    Write,      // a file or folder could not be written; nothing was replaced
    Cancelled,  // stopped before anything was moved into place
    PutBack,    // a move failed part way; every replaced file was put back
    NotPutBack, // a move failed part way and some files could not be put back
    Unfinished, // an earlier unpacking's journal could not be carried out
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

// The version named by the text of a version file: decimal numbers joined by
// dots ("2", "2.0", "2.1.13"), with spaces and line ends around it allowed;
// empty for anything else.
QString ParseVersionText(const QByteArray& text);

// Compares two versions of ParseVersionText's form by their numbers, with
// missing trailing parts read as 0 ("2" equals "2.0"): <0, 0 or >0.
int CompareVersions(const QString& a, const QString& b);

// The version recorded in <runDir>/version.txt; empty when there is none or
// it is not a version.
QString InstalledVersion(const QString& runDir);

class UpdateArchive {
public:
    UpdateArchive();
    ~UpdateArchive(); // anything staged and not committed is removed
    UpdateArchive(const UpdateArchive&) = delete;
    UpdateArchive& operator=(const UpdateArchive&) = delete;

    // Opens the archive and checks every entry against the target folder;
    // nothing is written.
    UnpackResult open(const QString& zipPath, const QString& targetDir);

    // The version of the archive's version file, as ParseVersionText reads
    // it. `present` tells whether the archive carries the file at all.
    QString version(bool* present = nullptr) const;

    // Writes every file beside its place. `cancel` stops it between files;
    // on any failure everything staged is removed.
    UnpackResult stage(const std::atomic_bool* cancel = nullptr);

    // Moves the staged files into place. `moved`, when set, is called after
    // each file that was moved, with how many were moved and how many there
    // are. On a failure every file already replaced is put back.
    UnpackResult commit(const std::function<void(int moved, int count)>& moved = {});

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Finishes or undoes what an earlier unpacking of `targetDir` left in its
// journal; succeeds at once when there is no journal.
UnpackResult RecoverUnpacking(const QString& targetDir);

// RecoverUnpacking, open, stage and commit in one; no version file needed.
UnpackResult UnpackArchive(const QString& zipPath, const QString& targetDir, const std::atomic_bool* cancel = nullptr);

} // namespace vx::updater

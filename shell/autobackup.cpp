/*
 * Decides when an automatic database backup is due, takes it and keeps only the newest ones. The
 * free functions read the mode and keep count from the ini file, build and match the
 * 自动-date-time.dbak names, and list and prune them. AutoBackup adds a marker file that records a
 * failed end-of-run backup. AtStart runs TakeNow on m_thread and reports through a queued finished
 * signal, while AtExit and the destructor first join that thread through Wait.
 */
#include "shell/autobackup.h"

#include "common/clock.h"
#include "common/errorsink.h"
#include "common/settings.h"
#include "store/backup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace vx::autobackup {
namespace {
const QString kPrefix = QStringLiteral("自动-");
const QString kSuffix = QStringLiteral(".dbak");

const QRegularExpression& NamePattern() {
    static const QRegularExpression pattern(QStringLiteral("^自动-(\\d{8})-\\d{6}\\.dbak$"));
    return pattern;
}

// Only files that match both the glob and the full pattern are kept; the glob alone would also
// accept a name such as 自动-x.dbak.
QStringList AutomaticNames(const QString& folder) {
    QStringList names;
    const QStringList all = QDir(folder).entryList({kPrefix + u'*' + kSuffix}, QDir::Files);
    for (const QString& name : all) {
        if (IsAutomaticName(name))
            names.append(name);
    }
    // The names sort as their moments.
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

Settings ReadSettings(const QString& iniPath) {
    Settings settings;
    const QString mode = IniFile::Read(iniPath, kSystemSection, QStringLiteral("自动备份"));
    if (mode == QStringLiteral("关闭"))
        settings.mode = Mode::Off;
    else if (mode == QStringLiteral("每次退出"))
        settings.mode = Mode::OnExit;
    bool ok = false;
    const int keep = IniFile::Read(iniPath, kSystemSection, QStringLiteral("保留份数")).toInt(&ok);
    // Anything other than a whole number of at least 1 gives kDefaultKeep, and any mode text other
    // than 关闭 or 每次退出 keeps the default Daily.
    settings.keep = ok && keep >= 1 ? keep : kDefaultKeep;
    return settings;
}

QString FileName(const QDateTime& when) {
    return kPrefix + when.toString(QStringLiteral("yyyyMMdd-HHmmss")) + kSuffix;
}

bool IsAutomaticName(const QString& fileName) {
    return NamePattern().match(fileName).hasMatch();
}

bool TakenOn(const QString& folder, const QDate& day) {
    const QString stamp = day.toString(QStringLiteral("yyyyMMdd"));
    const QStringList names = AutomaticNames(folder);
    return std::any_of(names.begin(), names.end(),
                       [&](const QString& name) { return NamePattern().match(name).captured(1) == stamp; });
}

QStringList Prune(const QString& folder, int keep) {
    QStringList names = AutomaticNames(folder);
    QStringList removed;
    // The names are sorted oldest first, so the first extra ones are removed: 9 backups with keep
    // 7 give extra 2, removing indices 0 and 1. A negative extra skips the loop.
    const qsizetype extra = names.size() - std::max(keep, 1);
    for (qsizetype i = 0; i < extra; ++i) {
        if (QFile::remove(folder + u'/' + names.at(i)))
            removed.append(names.at(i));
    }
    return removed;
}

bool Take(const QString& dbPath, const QString& password, const QString& folder, const QDateTime& when, int keep,
          QString* error) {
    // The failure is told in this module's own words, never in a box.
    ErrorCollector quiet;
    QString why;
    if (!store::BackupDatabase(dbPath, password, folder + u'/' + FileName(when), &why)) {
        // When the backup layer gives no reason, the text the ErrorCollector gathered during the
        // call is used instead.
        if (why.isEmpty())
            why = quiet.text();
        if (error)
            *error = why;
        return false;
    }
    Prune(folder, keep);
    return true;
}

} // namespace vx::autobackup

using namespace vx::autobackup;

AutoBackup::AutoBackup(QString dbPath, QString password, QString folder, QString iniPath, QString marker,
                       QObject* parent)
    : QObject(parent), m_dbPath(std::move(dbPath)), m_password(std::move(password)), m_folder(std::move(folder)),
      m_iniPath(std::move(iniPath)), m_marker(std::move(marker)) {}

AutoBackup::~AutoBackup() {
    Wait();
}

bool AutoBackup::TakeNow(QString* error) {
    const Settings settings = ReadSettings(m_iniPath);
    if (!Take(m_dbPath, m_password, m_folder, vx::Now(), settings.keep, error))
        return false;
    // A successful backup deletes the marker, so an earlier failed exit backup is no longer owed.
    QFile::remove(m_marker);
    return true;
}

void AutoBackup::RememberFailure(const QString& error) {
    QSaveFile file(m_marker);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(error.toUtf8());
        file.commit();
    }
}

bool AutoBackup::AtStart() {
    if (m_running.load())
        return false;
    const Settings settings = ReadSettings(m_iniPath);
    if (settings.mode == Mode::Off)
        return false;
    const bool owed = QFile::exists(m_marker);
    // A backup is due when the marker says one is owed, or in Daily mode when the folder holds
    // none dated today.
    if (!owed && (settings.mode != Mode::Daily || TakenOn(m_folder, vx::Now().date())))
        return false;
    Wait();
    m_running = true;
    m_thread = std::thread([this] {
        QString error;
        const bool ok = TakeNow(&error);
        // m_running is cleared on the worker thread before the result is posted, and the queued
        // lambda emits finished on this object's thread.
        m_running = false;
        QMetaObject::invokeMethod(
            this, [this, ok, error] { emit finished(ok, error); }, Qt::QueuedConnection);
    });
    return true;
}

void AutoBackup::AtExit() {
    Wait();
    if (ReadSettings(m_iniPath).mode != Mode::OnExit)
        return;
    QString error;
    if (!TakeNow(&error))
        RememberFailure(error);
}

void AutoBackup::Wait() {
    if (m_thread.joinable())
        m_thread.join();
}

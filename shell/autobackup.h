#pragma once
// Automatic backups of the database into BACKUP/, set in soft.ini:
//
//   [系统设置]
//   自动备份=每天       ; 关闭, 每天 (the default) or 每次退出
//   保留份数=7          ; automatic backups kept, the newest
//
// With 每天 the first start of a day takes one on a thread of its own (the
// window is usable meanwhile); with 每次退出 the end of the program takes
// one. They are named 自动-<yyyyMMdd-HHmmss>.dbak; only the newest 保留份数
// of them are kept, and the operator's own backups (named by the date-time
// text form) are never touched. A backup that fails is taken again at the
// next start. QtCore only.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <thread>

namespace vx::autobackup {

enum class Mode { Off, Daily, OnExit };

struct Settings {
    Mode mode = Mode::Daily;
    int keep = 7;
};

inline constexpr int kDefaultKeep = 7;

// The settings of `iniPath`; an unknown mode reads as 每天, a count that is no
// whole number of at least 1 as 7.
Settings ReadSettings(const QString& iniPath);
// "自动-20240305-140709.dbak".
QString FileName(const QDateTime& when);
// True for a name FileName makes.
bool IsAutomaticName(const QString& fileName);
// True when `folder` holds an automatic backup taken on `day`.
bool TakenOn(const QString& folder, const QDate& day);
// Removes all but the newest `keep` automatic backups of `folder`; gives the
// names removed.
QStringList Prune(const QString& folder, int keep);
// Backs the database up into `folder` under FileName(when), then prunes.
bool Take(const QString& dbPath, const QString& password, const QString& folder, const QDateTime& when, int keep,
          QString* error);

} // namespace vx::autobackup

// The automatic backups of one run of the main program.
class AutoBackup : public QObject {
    Q_OBJECT
public:
    // `marker`: a file that remembers a backup at the end of a run that
    // failed, so that the next start takes it.
    AutoBackup(QString dbPath, QString password, QString folder, QString iniPath, QString marker,
               QObject* parent = nullptr);
    ~AutoBackup() override;

    // At the start of the program: starts a backup on a thread of its own
    // when one is due (with 每天 the day's first, or the one a previous end
    // failed to take). True when one started.
    bool AtStart();
    // At the end of the program: waits for a running backup, then with
    // 每次退出 takes one. A failure is kept for the next start.
    void AtExit();
    // Waits for a running backup (before the database file is replaced).
    void Wait();
    bool IsRunning() const { return m_running.load(); }

signals:
    // A backup on the thread has ended (on the object's own thread).
    void finished(bool ok, const QString& error);

private:
    bool TakeNow(QString* error);
    void RememberFailure(const QString& error);

    QString m_dbPath;
    QString m_password;
    QString m_folder;
    QString m_iniPath;
    QString m_marker;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
};

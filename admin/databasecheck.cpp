/*
 * Runs the database check, or the counter repair and then the check, on a worker thread that the
 * constructor starts over a connection of its own, and hands the result to `deliver` from that
 * thread. The destructor joins the worker, so destroying a run blocks until it has finished.
 */
#include "admin/databasecheck.h"
#include "staff/staff.h"

#include "common/errorsink.h"
#include "store/db.h"

namespace vx::records {

DatabaseCheckRun::DatabaseCheckRun(const QString& dbPath, const QString& password, Mode mode, Deliver deliver)
    : m_thread([this, dbPath, password, mode, deliver = std::move(deliver)] {
          Result result;
          {
              // Nothing is shown from here: the window tells the operator.
              ErrorCollector errors;
              DbConnection connection;
              // The repair right is tested before connecting, so a refused repair never opens the
              // database.
              if (mode == Mode::Repair && !staff::CurrentMay(staff::Right::Repair)) {
                  result.error = staff::RefusalText(staff::Right::Repair);
              } else if (!connection.Connect(dbPath, password)) {
                  result.error = QStringLiteral("无法连接数据库,请检测数据库是否存在!");
              } else {
                  result.ok = true;
                  if (mode == Mode::Repair)
                      result.ok = store::RepairCounters(connection, result.changes, &result.error);
                  if (result.ok)
                      result.ok = store::CheckDatabase(connection, result.findings, &result.error);
                  // A store call that failed without setting an error falls back on the engine
                  // text that the collector gathered during the run.
                  if (!result.ok && result.error.isEmpty())
                      result.error = errors.text();
              }
          }
          // The collector and connection have gone out of scope by now, and `m_done` is set only
          // after `deliver` returns, so done() means the result has been handed over.
          deliver(std::move(result));
          m_done = true;
      }) {}

DatabaseCheckRun::~DatabaseCheckRun() {
    if (m_thread.joinable())
        m_thread.join();
}

int DatabaseCheckRun::Repairable(const QList<store::CheckFinding>& findings) {
    int n = 0;
    for (const store::CheckFinding& f : findings)
        n += f.Repairable() ? 1 : 0;
    return n;
}

} // namespace vx::records

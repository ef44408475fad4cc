// Opening figures of the statistics window on a large database made by
// gen_db:
//
//   gen_db /tmp/stats.db
//   stats_bench /tmp/stats.db [--password P] [--grab window.png]
//
// Prints the reference reads of this machine in this run (the data layer and
// the sqlcipher shell reading the same table), then, three times, the time to
// read the figures and the time from the toolbar click until the window has
// painted. --grab saves the last window as a picture.

#include "stats/statswindow.h"
#include "store/db.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <ctime>

namespace {

long long Elapsed(const QElapsedTimer& clock) {
    return static_cast<long long>(clock.elapsed());
}

// Processor time of this process in ms: on a machine shared with other work
// it shows what the step costs apart from waiting for the processor.
long long CpuMs() {
    return static_cast<long long>(std::clock()) * 1000 / CLOCKS_PER_SEC;
}

void ReferenceReads(DbRecordset& recordset, const QString& path, const QString& password) {
    QElapsedTimer clock;
    clock.start();
    recordset.OpenSql(QStringLiteral("select count(*) from 图书表"));
    QString books;
    recordset.ReadText(0, books);
    recordset.Close();
    std::printf("reference: data layer counts %s books in %lld ms\n", qPrintable(books), Elapsed(clock));

    clock.restart();
    recordset.OpenSql(QStringLiteral("select sum(被借次数),sum(拥有数量),sum(是否借出) from 图书表"));
    recordset.Close();
    std::printf("reference: data layer sums three fields of every book in %lld ms\n", Elapsed(clock));

    QProcess shell;
    clock.restart();
    shell.start(QStringLiteral("sqlcipher"), {path});
    if (!shell.waitForStarted()) {
        std::printf("reference: sqlcipher shell not found\n");
        return;
    }
    shell.write(QStringLiteral("PRAGMA key='%1';\nPRAGMA cipher_page_size=4096;\n.output /dev/null\n"
                               "select 类型,count(类型) from 图书表 group by 类型;\n"
                               "select 类型,sum(被借次数),sum(拥有数量),sum(是否借出) from 图书表 group by 类型;\n")
                    .arg(password)
                    .toUtf8());
    shell.closeWriteChannel();
    shell.waitForFinished(-1);
    std::printf("reference: sqlcipher shell runs the two grouped queries in %lld ms\n", Elapsed(clock));
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: stats_bench PATH [--password P] [--grab FILE.png]\n", stderr);
        return 2;
    }
    const QString path = args.at(0);
    QString password = QStringLiteral("482915");
    QString grabPath;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--password"))
            password = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--grab"))
            grabPath = args.at(i + 1);
    }

    DbConnection connection;
    DbRecordset recordset;
    if (!connection.Connect(path, password) || !recordset.Bind(&connection)) {
        std::fprintf(stderr, "stats_bench: cannot open %s\n", qPrintable(path));
        return 1;
    }
    ReferenceReads(recordset, path, password);

    StatsWindow* window = nullptr;
    for (int round = 1; round <= 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        long long cpu = CpuMs();
        vx::stats::BookStats stats;
        if (!vx::stats::ReadBookStats(recordset, stats))
            return 1;
        const long long figures = Elapsed(clock);
        const long long figuresCpu = CpuMs() - cpu;

        delete window;
        clock.restart();
        cpu = CpuMs();
        window = StatsWindow::Open(recordset);
        if (!window)
            return 1;
        window->show();
        window->repaint();
        QApplication::processEvents();
        std::printf("round %d: figures read in %lld ms (%lld ms processor); window open and painted in %lld ms "
                    "(%lld ms processor; %lld types, %s)\n",
                    round, figures, figuresCpu, Elapsed(clock), CpuMs() - cpu,
                    static_cast<long long>(window->stats().types.size()),
                    qPrintable(vx::stats::StatusTexts(window->stats())[0]));
    }
    if (!grabPath.isEmpty()) {
        if (!window->grab().save(grabPath))
            std::fprintf(stderr, "stats_bench: cannot write %s\n", qPrintable(grabPath));
    }
    delete window;
    return 0;
}

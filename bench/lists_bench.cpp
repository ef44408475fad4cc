// Fill and export figures of the browsing lists on a large database made by
// gen_db:
//
//   gen_db /tmp/big.db --books 1000000 --members 100000 --rentals 1000000
//   lists_bench /tmp/big.db [password]
//
// For each step: the time from the button until the list shows (or the file
// is written), the longest stretch the GUI thread was blocked meanwhile
// (measured by a 5 ms timer on the GUI thread), and the memory of the
// process.

#include "bench/benchsupport.h"
#include "common/sharedstate.h"
#include "reference.h"
#include "shell/appstate.h"
#include "shell/listscontroller.h"
#include "store/db.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <ctime>

#include "common/ui/dialogs.h"

using vxbench::CpuMs;

namespace {

// Returns the text after "key:" trimmed, e.g. "VmRSS:  123456 kB" gives "123456 kB". It returns an
// empty string when the file can't be opened or the key is absent.
QString StatusValue(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    const QByteArray wanted = QByteArray(key) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(wanted))
            return QString::fromLatin1(line.mid(wanted.size()).trimmed());
    }
    return {};
}

// Resets the peak resident size, so that each step reports its own peak.
void ResetPeak() {
    // Writing 5 to clear_refs resets the peak resident size (VmHWM) on Linux.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// CPU time of the calling thread, in ns.
qint64 ThreadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds times 1e9 plus nanoseconds, e.g. 2 s and 5 ns gives 2,000,000,005.
    return static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Watches the GUI thread: the longest gap between two ticks of a 5 ms timer,
// and the most CPU time the GUI thread itself used within one gap (on a
// busy machine a gap may be long only because the thread waited for a core).
class Watch {
public:
    Watch() {
        m_timer.setInterval(5);
        // The timer fires on the GUI thread. When the thread is blocked, the next tick comes late
        // and the gap grows, e.g. a fill blocking 300 ms leaves a gap of about 300 ms.
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
    }
    void start() {
        m_longest = 0;
        m_longestWork = 0;
        m_clock.start();
        // Zero matches the clock just started, so the first gap runs from start().
        m_last = 0;
        m_lastCpu = ThreadCpuNs();
        m_timer.start();
    }
    double stop() {
        // A last tick counts the gap running from the previous tick up to stop, which would
        // otherwise be lost if the thread was blocked to the end. It returns ms.
        Tick();
        m_timer.stop();
        return static_cast<double>(m_longest) / 1e6;
    }
    double longestWork() const { return static_cast<double>(m_longestWork) / 1e6; }

private:
    void Tick() {
        const qint64 now = m_clock.nsecsElapsed();
        const qint64 cpu = ThreadCpuNs();
        m_longest = std::max(m_longest, now - m_last);
        // CPU the thread used between two ticks. A long gap with little CPU means the thread
        // waited for a core rather than worked.
        m_longestWork = std::max(m_longestWork, cpu - m_lastCpu);
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_lastCpu = 0;
    qint64 m_longest = 0;
    qint64 m_longestWork = 0;
};

// A bare main window holding the pieces handed to ListsController: a tab widget with four pages,
// each with a zero-margin vertical layout, a hidden busy widget and a menu.
struct Window : QMainWindow {
    Window() {
        tabs = new QTabWidget(this);
        tabs->setObjectName(QStringLiteral("高级选择夹1"));
        for (int i = 0; i < 4; ++i) {
            auto* page = new QWidget(tabs);
            (new QVBoxLayout(page))->setContentsMargins(0, 0, 0, 0);
            tabs->addTab(page, QStringLiteral("1"));
        }
        setCentralWidget(tabs);
        busy = new QWidget(this);
        busy->setObjectName(QStringLiteral("更新资料"));
        busy->hide();
        menu = menuBar()->addMenu(QStringLiteral("数据操作"));
        menu->setObjectName(QStringLiteral("数据操作"));
        resize(1200, 800);
    }
    QTabWidget* tabs;
    QWidget* busy;
    QMenu* menu;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fputs("usage: lists_bench DBPATH [password]\n", stderr);
        return 2;
    }
    AppState state;
    vx::Shared().dbPath = QString::fromLocal8Bit(argv[1]);
    // With no password argument the fixed default is used.
    vx::Shared().dbPassword = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("482915");
    DbConnection connection;
    if (!connection.Connect(vx::Shared().dbPath, vx::Shared().dbPassword)) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    DbRecordset recordset;
    recordset.Bind(&connection);
    QTemporaryDir out;
    QString exportPath = out.filePath(QStringLiteral("books.xls"));
    // A save-file request is answered with exportPath, so the export lands in the temporary
    // folder. Other dialogs are printed and get a default answer.
    vx::SetDialogResponder([&](const vx::DialogRequest& request) {
        vx::DialogAnswer answer;
        if (request.kind == vx::DialogRequest::SaveFile)
            answer.text = exportPath;
        else
            std::printf("  message: %s\n", qPrintable(request.text));
        return answer;
    });

    // Reference figures of this machine in this run: the data layer reading
    // the whole book and rental tables, and the engine's own client printing
    // the book table.
    {
        QElapsedTimer clock;
        for (const char* table : {"图书表", "租借表"}) {
            clock.start();
            const double cpu = CpuMs();
            recordset.OpenSql(QStringLiteral("select * from ") + QString::fromUtf8(table));
            std::printf("reference: data layer reads %d rows of %s in %lld ms (CPU %.0f ms)\n", recordset.RecordCount(),
                        table, static_cast<long long>(clock.elapsed()), CpuMs() - cpu);
            recordset.Close();
        }
        // The client's figure is printed only when ref.client is not empty.
        const vxbench::Reference ref =
            vxbench::ReadTableWithClient(vx::Shared().dbPath, vx::Shared().dbPassword, QStringLiteral("图书表"));
        if (!ref.client.isEmpty())
            std::printf("reference: %s command prints the book table in %.0f ms\n", qPrintable(ref.client), ref.ms);
    }

    Window window;
    // The lists are filled into the window's tabs and read over connection.
    ListsController lists(&window, state, {window.tabs, window.busy, window.menu}, &connection);
    window.show();
    Watch watch;
    std::printf("start: RSS %s\n", qPrintable(StatusValue("VmRSS")));

    auto fill = [&](const char* label, const char* button, const char* list, const QString& limit,
                    const char* limitBox) {
        // The limit box is set before the click so the fill reads the new limit.
        window.findChild<QLineEdit*>(QString::fromUtf8(limitBox))->setText(limit);
        auto* view = window.findChild<QTableView*>(QString::fromUtf8(list));
        ResetPeak();
        QElapsedTimer clock;
        watch.start();
        clock.start();
        const double cpu = CpuMs();
        QEventLoop loop;
        // Connected before the click, so a finish signalled during the click is not lost. If
        // fillBusy is already false afterwards, the loop is skipped. The loop as receiver drops
        // the connection when it is destroyed.
        QObject::connect(&lists, &ListsController::fillFinished, &loop, &QEventLoop::quit);
        window.findChild<QPushButton*>(QString::fromUtf8(button))->click();
        if (state.fillBusy)
            loop.exec();
        // The repaint falls inside the timed span and the watch, so painting the rows is counted.
        view->viewport()->repaint();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double blocked = watch.stop();
        std::printf("%s: %d rows shown in %.0f ms (CPU %.0f ms); GUI thread blocked at most %.1f ms (its own work "
                    "%.1f ms); RSS %s, peak %s\n",
                    label, view->model()->rowCount(), ms, CpuMs() - cpu, blocked, watch.longestWork(),
                    qPrintable(StatusValue("VmRSS")), qPrintable(StatusValue("VmHWM")));
    };

    {
        // The toolbar step without a button: showBookList with its default limit of 100.
        ResetPeak();
        QElapsedTimer clock;
        watch.start();
        clock.start();
        QEventLoop loop;
        QObject::connect(&lists, &ListsController::fillFinished, &loop, &QEventLoop::quit);
        lists.showBookList();
        if (state.fillBusy)
            loop.exec();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        std::printf("books, toolbar button 图书列表 (limit 100): %d rows shown in %.0f ms; GUI thread blocked at most "
                    "%.1f ms\n",
                    window.findChild<QTableView*>(QStringLiteral("图书列表框"))->model()->rowCount(), ms, watch.stop());
    }
    fill("books, 降序排列 with limit 100 (a sort of the whole table)", "图书降序", "图书列表框", QStringLiteral("100"),
         "编辑框2");
    fill("books, 显示全部", "图书全部钮", "图书列表框", QStringLiteral("100"), "编辑框2");
    fill("books, 显示全部 again", "图书全部钮", "图书列表框", QStringLiteral("100"), "编辑框2");
    fill("books, 降序排列 after 显示全部 (the whole table sorted)", "图书降序", "图书列表框", QStringLiteral("100"),
         "编辑框2");
    // Index 3 makes the rental list the visible tab, so it is painted while it fills.
    window.tabs->setCurrentIndex(3);
    fill("rentals, 显示全部 (list visible while it fills)", "租借全部钮", "租借列表框", QStringLiteral("100"),
         "编辑框5");
    window.tabs->setCurrentIndex(2);
    fill("members, 显示全部", "会员全部钮", "会员列表框", QStringLiteral("100"), "编辑框3");

    // Export of 100,000 book rows x 15 columns.
    window.tabs->setCurrentIndex(0);
    state.showAll = false;
    fill("books, limit 100000 (降序排列)", "图书降序", "图书列表框", QStringLiteral("100000"), "编辑框2");
    {
        ResetPeak();
        QElapsedTimer clock;
        watch.start();
        clock.start();
        QEventLoop loop;
        QObject::connect(&lists, &ListsController::exportFinished, &loop, &QEventLoop::quit);
        // Exports the list of the current tab, the books on tab 0, and waits on exportFinished
        // while fillBusy is set. The printed size is that of the file at exportPath.
        lists.exportCurrent();
        if (state.fillBusy)
            loop.exec();
        const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        const double blocked = watch.stop();
        std::printf("export 100000 x 15: %.0f ms, %lld bytes; GUI thread blocked at most %.1f ms; peak %s\n", ms,
                    static_cast<long long>(QFileInfo(exportPath).size()), blocked, qPrintable(StatusValue("VmHWM")));
    }
    return 0;
}

// records_bench: figures of the book record window on a large database
// (see gen_db), through the real main window.
//
//   records_bench PATH [--password P] [--rounds N]
//
// Starts the main window on the file (offscreen unless a display is chosen),
// fills its book list with the whole book table ("显示全部"), opens the book
// window from the toolbar as an operator does and prints, from the click
// until the handler has returned with its message answered and the main
// window has repainted the changed cells:
//  - 录入 of a new barcode: the checks, the duplicate lookup and the insert
//    with its commit (the list is not changed by an add);
//  - 录入 of a barcode that exists, answered as a set book;
//  - 修改 of the record the window was opened on, with the in-place update
//    of its row in the book list; and the same after the list changed under
//    the window (its row is then searched for);
//  - "删除当前记录" on a row of the book list: the rental check, the delete
//    and the removal of the list row;
//  - as the machine's reference in the same run: the bare barcode query
//    through the data layer, and one commit of a one-row update.
// The file is changed: the added, changed and deleted books stay so.

#include "bench/benchsupport.h"
#include "common/settings.h"
#include "common/ui/dialogs.h"
#include "lists/listmodel.h"
#include "records/bookwindow.h"
#include "records/recordwindows.h"
#include "shell/listscontroller.h"
#include "shell/mainwindow.h"
#include "store/db.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace vxbench;

namespace {

void Print(const char* what, const std::vector<double>& values) {
    const Figures f = Summarise(values);
    std::printf("%s (%zu): median %.2f ms, 90%% %.2f ms, max %.2f ms\n", what, values.size(), f.median, f.p90, f.max);
}

int Fail(const char* why) {
    std::fprintf(stderr, "records_bench: %s\n", why);
    return 1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options{{}, {}, 50};
    if (!ReadOptions("records_bench", options))
        return 2;
    const QString& password = options.password;
    const int rounds = options.rounds;

    // A run directory of its own whose data/db.db is the file: the main
    // window opens it as it opens its shipped database.
    const QString file = QFileInfo(options.path).absoluteFilePath();
    if (!QFileInfo::exists(file))
        return Fail("no such file");
    QTemporaryDir run;
    if (!run.isValid() || !QDir(run.path()).mkdir(QStringLiteral("data")) ||
        !QFile::link(file, run.filePath(QStringLiteral("data/db.db"))))
        return Fail("cannot make a run directory");
    vx::SetRunDirectory(run.path());
    if (!password.isEmpty() &&
        !vx::IniFile::Write(vx::IniPath(), QStringLiteral("系统设置"), QStringLiteral("数据库密码"), password))
        return Fail("cannot write soft.ini");

    // Every box is answered at once: Yes to a question that has it, OK to
    // the rest.
    int refusals = 0;
    vx::SetDialogResponder([&refusals](const vx::DialogRequest& request) {
        vx::DialogAnswer answer;
        answer.button = request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        if (request.icon == QMessageBox::Warning)
            ++refusals;
        return answer;
    });

    MainWindow window;
    if (!window.Start())
        return Fail("cannot connect");
    QApplication::processEvents();

    // The whole book table in the book list.
    QElapsedTimer timer;
    window.findChild<QAction*>(QStringLiteral("图书列表"))->trigger();
    {
        QEventLoop loop;
        QObject::connect(window.lists(), &ListsController::fillFinished, &loop, &QEventLoop::quit);
        if (window.state().fillBusy)
            loop.exec();
    }
    timer.start();
    window.findChild<QPushButton*>(QStringLiteral("图书全部钮"))->click();
    {
        QEventLoop loop;
        QObject::connect(window.lists(), &ListsController::fillFinished, &loop, &QEventLoop::quit);
        if (window.state().fillBusy)
            loop.exec();
    }
    QTableView* list = window.lists()->view(vx::lists::ListKind::Books);
    vx::lists::ListModel* model = window.lists()->model(vx::lists::ListKind::Books);
    const int rows = model->rowCount();
    if (rows < 1000)
        return Fail("the database is too small (make one with gen_db)");
    std::printf("Book list (main window, 显示全部): %d rows shown in %.0f ms\n", rows, Ms(timer));

    QAction* bookButton = window.findChild<QAction*>(QStringLiteral("图书管理"));
    vx::records::RecordWindows* records = window.records();
    auto openBookWindow = [&]() -> vx::records::BookWindow* {
        bookButton->trigger();
        const auto open = records->bookWindows();
        return open.isEmpty() ? nullptr : open.last();
    };
    auto field = [](QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QString::fromUtf8(name)); };
    // From the click until the handler has returned and the main window has
    // handled what it posted (the repaint of the changed list cells).
    auto click = [&](QWidget* w, const char* name) {
        auto* button = w->findChild<QPushButton*>(QString::fromUtf8(name));
        timer.restart();
        button->click();
        QApplication::processEvents();
        return Ms(timer);
    };

    std::mt19937_64 random(11);
    std::vector<double> adds, seriesAdds, modifies, searchedModifies, deletes;

    // Adds through one window opened from the toolbar without a row.
    list->clearSelection();
    vx::records::BookWindow* entry = openBookWindow();
    if (!entry)
        return Fail("the book window did not open");
    QApplication::processEvents();
    for (int round = 0; round < rounds; ++round) {
        const bool series = round % 2 == 1;
        const QString barcode =
            series ? model->text(static_cast<int>(random() % static_cast<unsigned>(rows)), 1)
                   : QStringLiteral("7%1").arg(static_cast<qint64>(random() % 1000000000000ULL), 12, 10, QChar(u'0'));
        field(entry, "条形码框")->setText(barcode);
        field(entry, "图书编号框")->setText(QStringLiteral("BENCH%1").arg(round));
        field(entry, "书籍名称框")->setText(QStringLiteral("春秋山水%1").arg(round));
        field(entry, "作者框")->setText(QStringLiteral("张三"));
        field(entry, "拥有数量框")->setText(QStringLiteral("2"));
        field(entry, "定价框")->setText(QStringLiteral("35.5"));
        field(entry, "进货价框")->setText(QStringLiteral("20"));
        entry->findChild<QComboBox*>(QStringLiteral("书籍类型框"))->setEditText(QStringLiteral("小说"));
        QApplication::processEvents();
        const double ms = click(entry, "录入保存");
        if (!field(entry, "条形码框")->text().isEmpty())
            return Fail("an add was refused");
        (series ? seriesAdds : adds).push_back(ms);
    }
    entry->close();
    QApplication::processEvents();
    if (model->rowCount() != rows)
        return Fail("an add changed the list");

    // Modifies: the window opened from the toolbar on a row of the list; then
    // the same after a row above it has left the list, so the row is
    // searched for.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool searched = round % 2 == 1;
        const int count = model->rowCount();
        const int row = count / 2 + static_cast<int>(random() % static_cast<unsigned>(count / 2 - 10));
        list->selectRow(row);
        vx::records::BookWindow* w = openBookWindow();
        if (!w)
            return Fail("the book window did not open");
        const QString id = w->currentRecordId();
        if (searched)
            model->removeRows(0, 1);
        // The opening and the row change are painted before the clock starts.
        QApplication::processEvents();
        field(w, "作者框")->setText(QStringLiteral("李四%1").arg(round));
        const double ms = click(w, "修改保存");
        const int at = searched ? row - 1 : row;
        if (model->text(at, 0) != id || model->text(at, 6) != QStringLiteral("李四%1").arg(round))
            return Fail("the list row was not updated");
        (searched ? searchedModifies : modifies).push_back(ms);
        w->close();
        QApplication::processEvents();
    }

    // "删除当前记录" on rows of the list (a row with a copy out is refused
    // and not counted).
    QAction* deleteAction = window.findChild<QAction*>(QStringLiteral("删除当前记录"));
    for (int round = 0; round < rounds; ++round) {
        const int count = model->rowCount();
        const int row = static_cast<int>(random() % static_cast<unsigned>(count));
        list->selectRow(row);
        QApplication::processEvents();
        const QString id = model->text(row, 0);
        const int refusedBefore = refusals;
        timer.restart();
        deleteAction->trigger();
        QApplication::processEvents();
        const double ms = Ms(timer);
        if (refusals != refusedBefore)
            continue;
        if (model->rowCount() != count - 1 || (row < model->rowCount() && model->text(row, 0) == id))
            return Fail("the deleted row stayed in the list");
        deletes.push_back(ms);
    }

    Print("录入, new barcode: checks, duplicate lookup, insert and commit", adds);
    Print("录入, existing barcode answered as a set book", seriesAdds);
    Print("修改 with the book list row updated in place", modifies);
    Print("修改 after the list changed (row searched in the list)", searchedModifies);
    Print("删除当前记录: rental check, delete, list row removed", deletes);
    std::printf("Target: add and modify median < 20 ms\n");

    // Reference: the bare query through the data layer, and one commit.
    DbConnection& connection = window.connection();
    DbRecordset rs;
    rs.Bind(&connection);
    std::vector<double> queries, commits;
    for (int i = 0; i < 200; ++i) {
        const QString barcode = model->text(static_cast<int>(random() % static_cast<unsigned>(model->rowCount())), 1);
        timer.restart();
        rs.OpenSql(QStringLiteral("select * from 图书表 where 条形码=?"), {barcode});
        rs.Close();
        queries.push_back(Ms(timer));
    }
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        connection.BeginTrans();
        connection.Execute(QStringLiteral("update 图书表 set 被借次数=被借次数 where 自动编号=1"));
        connection.CommitTrans();
        commits.push_back(Ms(timer));
    }
    std::printf("Reference: barcode query through the data layer: median %.3f ms; "
                "one-row update with commit: median %.2f ms\n",
                Summarise(queries).median, Summarise(commits).median);
    window.ExitProgram();
    return 0;
}

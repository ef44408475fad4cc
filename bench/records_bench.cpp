// records_bench: figures of the book record window on a large database
// (see gen_db).
//
//   records_bench PATH [--password P] [--rounds N]
//
// Loads the whole book table into a book list (as "显示全部" shows it), then
// drives the real book window (offscreen unless a display is chosen) and
// prints, from the click until the handler has returned with its message
// answered:
//  - 录入 of a new barcode: the checks, the duplicate lookup and the insert
//    with its commit;
//  - 录入 of a barcode that exists, answered as a set book;
//  - 修改 of the record the window was opened on, with the in-place update
//    of its list row; and the same after the list changed under the window
//    (its row is then searched for);
//  - as the machine's reference in the same run: the bare barcode query
//    through the data layer, and one commit of a one-row update.
// The file is changed: the added and changed books stay in it.

#include "common/conversions.h"
#include "common/ui/dialogs.h"
#include "lists/listmodel.h"
#include "records/bookwindow.h"
#include "records/recordwindows.h"
#include "store/db.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

double Ms(const QElapsedTimer& timer) {
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

struct Figures {
    double median = 0;
    double p90 = 0;
    double max = 0;
};

Figures Summarise(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values[values.size() * 9 / 10], values.back()};
}

void Print(const char* what, const std::vector<double>& values) {
    const Figures f = Summarise(values);
    std::printf("%s (%zu): median %.2f ms, 90%% %.2f ms, max %.2f ms\n", what, values.size(), f.median, f.p90, f.max);
}

const QStringList kHeaders = {"编号",     "条形码", "图书编号", "图书名称", "书名拼音", "类型",     "作者",    "出版社",
                              "入库日期", "定价",   "进货价",   "备注",     "拥有数量", "是否借出", "被借次数"};

// The whole book table as the list shows it, read in key ranges.
bool LoadBooks(DbConnection& connection, vx::lists::ListModel& model) {
    DbRecordset rows;
    rows.Bind(&connection);
    qint64 last = 0;
    for (;;) {
        if (!rows.OpenSql(QStringLiteral("select * from 图书表 where 自动编号>? order by 自动编号 limit 100000"),
                          {last}))
            return false;
        const int n = rows.RecordCount();
        if (n <= 0)
            return true;
        vx::lists::RowStore batch(static_cast<int>(kHeaders.size()));
        for (int i = 0; i < n; ++i, rows.MoveNext()) {
            batch.beginRow();
            for (int c = 0; c < kHeaders.size(); ++c) {
                QString text;
                rows.ReadText(c, text);
                batch.addCell(text);
            }
            batch.endRow();
            rows.ReadInt(QStringLiteral("自动编号"), last);
        }
        batch.squeeze();
        model.appendRows(std::move(batch), n);
    }
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: records_bench PATH [--password P] [--rounds N]\n", stderr);
        return 2;
    }
    QString password = QStringLiteral("482915");
    int rounds = 50;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--password"))
            password = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(i + 1).toInt());
    }
    DbConnection connection;
    if (!connection.Connect(args.at(0), password)) {
        std::fprintf(stderr, "records_bench: cannot connect: %s\n", qPrintable(connection.LastError()));
        return 1;
    }

    QElapsedTimer timer;
    timer.start();
    QTableView list;
    list.setObjectName(QStringLiteral("图书列表框"));
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    auto* model = new vx::lists::ListModel(kHeaders, &list);
    list.setModel(model);
    if (!LoadBooks(connection, *model) || model->rowCount() < 1000) {
        std::fputs("records_bench: the database is too small (make one with gen_db)\n", stderr);
        return 1;
    }
    std::printf("Book list: %d rows loaded in %.0f ms\n", model->rowCount(), Ms(timer));
    list.resize(900, 500);
    list.show();

    // Every box is answered at once: Yes to the set-book question, OK to the
    // rest.
    vx::SetDialogResponder([](const vx::DialogRequest& request) {
        vx::DialogAnswer answer;
        answer.button = request.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
        return answer;
    });

    const QStringList typeNames = {QStringLiteral("小说"), QStringLiteral("文学")};
    QWidget host;
    vx::records::RecordSources sources;
    sources.connection = &connection;
    sources.bookTypeNames = &typeNames;
    sources.bookList = &list;
    vx::records::RecordWindows windows(&host, sources);

    auto choose = [&](int row) {
        list.selectionModel()->setCurrentIndex(model->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    };
    auto field = [](QWidget* window, const char* name) {
        return window->findChild<QLineEdit*>(QString::fromUtf8(name));
    };
    auto click = [&](QWidget* window, const char* name) {
        auto* button = window->findChild<QPushButton*>(QString::fromUtf8(name));
        timer.restart();
        button->click();
        return Ms(timer);
    };

    std::mt19937_64 random(11);
    const int rows = model->rowCount();
    std::vector<double> adds, seriesAdds, modifies, searchedModifies;

    // Adds through one window opened without a row.
    list.selectionModel()->clearSelection();
    vx::records::BookWindow* entry = windows.OpenBookWindow();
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
        const double ms = click(entry, "录入保存");
        if (!field(entry, "条形码框")->text().isEmpty()) {
            std::fputs("records_bench: an add was refused\n", stderr);
            return 1;
        }
        (series ? seriesAdds : adds).push_back(ms);
        QApplication::processEvents();
    }
    entry->close();

    // Modifies: the window opened on a row; then the same after a row above
    // it has left the list, so the row is searched for.
    for (int round = 0; round < 2 * rounds; ++round) {
        const bool searched = round % 2 == 1;
        const int row = rows / 2 + static_cast<int>(random() % static_cast<unsigned>(rows / 2 - 10));
        choose(row);
        vx::records::BookWindow* window = windows.OpenBookWindow();
        const QString id = window->currentRecordId();
        if (searched)
            model->removeRows(0, 1);
        field(window, "作者框")->setText(QStringLiteral("李四%1").arg(round));
        const double ms = click(window, "修改保存");
        const int at = searched ? row - 1 : row;
        if (model->text(at, 0) != id || model->text(at, 6) != QStringLiteral("李四%1").arg(round)) {
            std::fputs("records_bench: the list row was not updated\n", stderr);
            return 1;
        }
        (searched ? searchedModifies : modifies).push_back(ms);
        window->close();
        QApplication::processEvents();
    }

    Print("录入, new barcode: checks, duplicate lookup, insert and commit", adds);
    Print("录入, existing barcode answered as a set book", seriesAdds);
    Print("修改 with the list row updated in place", modifies);
    Print("修改 after the list changed (row searched in the list)", searchedModifies);
    std::printf("Target: add and modify median < 20 ms\n");

    // Reference: the bare query through the data layer, and one commit.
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
    return 0;
}

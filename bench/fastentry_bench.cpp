// fastentry_bench: positioning in the fast entry window on a large database
// (see gen_db).
//
//   fastentry_bench PATH [--password P] [--rounds N]
//
// Runs the real window (offscreen unless a display is chosen) on the file
// and prints, from Enter in `条码定位` until the outcome is shown in the
// form and the window has processed its pending events (median, 90th
// percentile and maximum):
//  - a barcode that is not in the catalogue (entry mode; 取消 and a click
//    on 开始 bring the window back to positioning between rounds);
//  - a numbered barcode, the series question answered No (nothing written);
//  - as the machine's reference in the same run: the bare barcode query
//    through the data layer.
// Message boxes are answered at once by a responder of the dialog seam.

#include "bench/benchsupport.h"
#include "common/conversions.h"
#include "common/ui/dialogs.h"
#include "fastentry/fastentrywindow.h"
#include "store/db.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace vxbench;

namespace {

void Print(const char* what, const Figures& f) {
    std::printf("%-44s median %7.3f ms  p90 %7.3f ms  max %7.3f ms\n", what, f.median, f.p90, f.max);
}

QString Barcode(long long n) {
    return QString::asprintf("9%012lld", n);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Options options{{}, QStringLiteral("482915"), 50};
    if (!ReadOptions("fastentry_bench", options))
        return 2;
    const QString& path = options.path;
    const QString& password = options.password;
    const int rounds = options.rounds;

    DbConnection connection;
    if (!connection.Connect(path, password)) {
        std::fputs("cannot open the database\n", stderr);
        return 1;
    }
    long long books = 0;
    {
        DbRecordset rows;
        rows.Bind(&connection);
        qint64 n = 0;
        if (rows.OpenSql(QStringLiteral("select max(自动编号) as n from 图书表")))
            rows.ReadInt(QStringLiteral("n"), n);
        books = n;
    }
    std::printf("books: %lld, rounds: %d\n", books, rounds);
    if (books < 1)
        return 1;

    // Every box answered at once: No to the series question.
    vx::SetDialogResponder([](const vx::DialogRequest& request) {
        vx::DialogAnswer answer;
        answer.button = request.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
        return answer;
    });

    vx::fastentry::EntryState state;
    vx::fastentry::FastEntryWindow window(state);
    if (!window.Open(path, password))
        return 1;
    window.show();
    QApplication::processEvents();
    auto* lookup = window.findChild<QLineEdit*>(QStringLiteral("条码定位"));
    auto* prefix = window.findChild<QLineEdit*>(QStringLiteral("编号前缀"));
    auto* suffix = window.findChild<QLineEdit*>(QStringLiteral("编号后缀"));
    auto* length = window.findChild<QLineEdit*>(QStringLiteral("后缀长度"));
    auto* start = window.findChild<QCheckBox*>(QStringLiteral("选择框1"));
    auto* cancel = window.findChild<QPushButton*>(QStringLiteral("取消按钮"));
    auto startNumbering = [&] {
        prefix->setText(QStringLiteral("Z"));
        suffix->setText(QStringLiteral("0"));
        length->setText(QStringLiteral("6"));
        start->click();
    };
    auto enter = [&](const QString& barcode) {
        lookup->setEnabled(true);
        lookup->setText(barcode);
        QElapsedTimer timer;
        timer.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(lookup, &press);
        QApplication::processEvents();
        return Ms(timer);
    };

    std::mt19937_64 random(6101);
    std::vector<double> missing;
    std::vector<double> numbered;
    std::vector<double> reference;
    for (int i = 0; i < rounds; ++i) {
        cancel->click();
        startNumbering();
        missing.push_back(enter(Barcode(books + 1000 + i)));
        cancel->click();
        startNumbering();
        const QString known = Barcode(1 + static_cast<long long>(random() % static_cast<unsigned long long>(books)));
        numbered.push_back(enter(known));

        DbRecordset rows;
        rows.Bind(&connection);
        QElapsedTimer timer;
        timer.start();
        rows.OpenSql(QStringLiteral("select * from 图书表 where 条形码=?"), {known});
        reference.push_back(Ms(timer));
    }
    Print("Enter to entry mode (barcode not found)", Summarise(missing));
    Print("Enter to series question answered (numbered)", Summarise(numbered));
    Print("reference: bare barcode query (data layer)", Summarise(reference));
    vx::SetDialogResponder({});
    return 0;
}

// desk_bench: figures of the rental desk on a large database (see gen_db).
//
//   desk_bench PATH [--password P] [--rounds N]
//
// Runs the real desk window (offscreen unless a display is chosen) on the
// file and prints:
//  - scan to pending row: from the complete barcode in `条形码` until the
//    row is on the list, the totals are updated and the window has
//    processed its pending events (median, 90th percentile and maximum);
//  - PostBorrow of 20 items: one transaction of 60 statements including the
//    commit to disk (median and maximum);
//  - as the machine's reference in the same run: the bare barcode query
//    through the data layer, and one commit of a one-row update.
// The file is changed: the postings stay in it.

#include "common/sharedstate.h"
#include "common/conversions.h"
#include "store/db.h"
#include "rentaldesk/deskstate.h"
#include "rentaldesk/rentaldeskwindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTreeWidget>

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

QString Code(long long n, char lead) {
    return QString::asprintf("%c%012lld", lead, n);
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        std::fputs("usage: desk_bench PATH [--password P] [--rounds N]\n", stderr);
        return 2;
    }
    QString password = QStringLiteral("482915");
    int rounds = 25;
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--password"))
            password = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--rounds"))
            rounds = std::max(1, args.at(i + 1).toInt());
    }
    const QString path = args.at(0);

    // Sizes, and a member of a type that has a rate.
    DbConnection connection;
    if (!connection.Connect(path, password)) {
        std::fprintf(stderr, "desk_bench: cannot connect: %s\n", qPrintable(connection.LastError()));
        return 1;
    }
    DbRecordset rs;
    rs.Bind(&connection);
    auto count = [&](const char* sql) {
        QString text;
        if (rs.OpenSql(QString::fromUtf8(sql)) && rs.RecordCount() > 0)
            rs.ReadText(0, text);
        rs.Close();
        return static_cast<long long>(vx::ReadNumber(text));
    };
    const long long books = count("select max(自动编号) from 图书表");
    const long long rentals = count("select count(*) from 租借表");
    const long long members = count("select count(*) from 会员表");
    std::printf("Database: %lld books, %lld members, %lld rentals\n", books, members, rentals);
    if (books < 1000 || members < 1) {
        std::fputs("desk_bench: the database is too small (make one with gen_db)\n", stderr);
        return 1;
    }

    vx::Shared().dbPath = path;
    vx::Shared().dbPassword = password;
    QElapsedTimer timer;
    timer.start();
    rentaldesk::RentalDeskWindow desk;
    desk.show();
    QApplication::processEvents();
    std::printf("Desk opened (connect, soft.ini, reset): %.1f ms\n", Ms(timer));

    auto* member = desk.findChild<QLineEdit*>(QStringLiteral("会员编号"));
    auto* barcode = desk.findChild<QLineEdit*>(QStringLiteral("条形码"));
    auto* list = desk.findChild<QTreeWidget*>(QStringLiteral("借书列表框"));
    auto* depositTotal = desk.findChild<QLabel*>(QStringLiteral("押金合计"));
    if (!member || !barcode || !list || !depositTotal)
        return 1;

    std::mt19937_64 random(5);
    std::vector<double> memberLookups, scans, handlers, postings;
    long long misses = 0;
    for (int round = 0; round < rounds; ++round) {
        // The operator types the short number and leaves the field, which
        // fills it to 13 characters and looks the member up.
        const long long number = 1 + static_cast<long long>(random() % static_cast<unsigned long long>(members));
        member->setText(QString::number(number));
        timer.restart();
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(member, &leave);
        QApplication::processEvents();
        memberLookups.push_back(Ms(timer));
        if (!rentaldesk::Desk().memberLoaded) {
            ++misses;
            desk.ResetTransaction();
            continue;
        }
        for (int item = 0; item < 20; ++item) {
            const int before = list->topLevelItemCount();
            const QString book =
                Code(1 + static_cast<long long>(random() % static_cast<unsigned long long>(books)), '9');
            barcode->setText(book.left(12)); // the scanner types; nothing happens before the 13th character
            timer.restart();
            barcode->setText(book);
            const double handled = Ms(timer);
            QApplication::processEvents();
            const double ms = Ms(timer);
            if (list->topLevelItemCount() == before + 1) {
                scans.push_back(ms);
                handlers.push_back(handled);
            } else {
                ++misses;
            }
        }
        timer.restart();
        desk.PostBorrow();
        postings.push_back(Ms(timer));
        QApplication::processEvents();
    }

    const Figures lookup = Summarise(memberLookups);
    const Figures scan = Summarise(scans);
    const Figures post = Summarise(postings);
    std::printf("Member lookup (%zu): median %.2f ms, 90%% %.2f ms, max %.2f ms\n", memberLookups.size(), lookup.median,
                lookup.p90, lookup.max);
    std::printf("Scan to pending row (%zu): median %.2f ms, 90%% %.2f ms, max %.2f ms (target < 5 ms median)\n",
                scans.size(), scan.median, scan.p90, scan.max);
    const Figures handler = Summarise(handlers);
    std::printf("  of which the lookup and the list update before repainting: median %.2f ms, 90%% %.2f ms\n",
                handler.median, handler.p90);
    std::printf("PostBorrow of 20 items with commit (%zu): median %.2f ms, max %.2f ms (target < 50 ms)\n",
                postings.size(), post.median, post.max);
    if (misses)
        std::printf("Lookups that found nothing: %lld\n", misses);

    // Reference: the bare query through the data layer, and one commit.
    std::vector<double> queries, commits;
    for (int i = 0; i < 200; ++i) {
        const QString book = Code(1 + static_cast<long long>(random() % static_cast<unsigned long long>(books)), '9');
        timer.restart();
        rs.OpenSql(QStringLiteral("select * from 图书表 where 条形码=?"), {book});
        rs.Close();
        queries.push_back(Ms(timer));
    }
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        connection.BeginTrans();
        connection.Execute(QStringLiteral("update 会员表 set 借书本数=借书本数 where 自动编号=1"));
        connection.CommitTrans();
        commits.push_back(Ms(timer));
    }
    std::printf("Reference: barcode query through the data layer: median %.3f ms; "
                "one-row update with commit: median %.2f ms\n",
                Summarise(queries).median, Summarise(commits).median);
    return 0;
}

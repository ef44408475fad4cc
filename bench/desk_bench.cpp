// desk_bench: figures of the rental desk on a large database (see gen_db).
//
//   desk_bench PATH [--password P] [--rounds N]
//
// Prints, for the desk session alone and for the real desk window on it
// (offscreen unless a display is chosen):
//  - scan to pending row: from the 13th character of the barcode (and the
//    scanner's terminating Enter) until the row is on the pending list with
//    the totals updated; through the window, until the window has nothing
//    left to do: its delayed layouts run and everything repainted (median,
//    90th percentile and maximum);
//  - PostBorrow of 20 items: one transaction of 80 statements (the rentals,
//    each deposit with its ledger row, the books) including the commit to
//    disk (median and maximum); through the window also until the reset desk
//    is repainted;
//  - as the machine's reference in the same run: the bare barcode query
//    through the data layer, and one commit of a one-row update.
// The file is changed: the postings stay in it. A copy whose copies are all
// out (from earlier runs) is lent anyway; the count of such questions is
// printed.

#include "bench/benchsupport.h"
#include "common/conversions.h"
#include "common/sharedstate.h"
#include "common/ui/dialogs.h"
#include "rentaldesk/desksession.h"
#include "rentaldesk/rentaldeskwindow.h"
#include "store/db.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <time.h>
#include <vector>

using namespace vxbench;

namespace {

// Runs the event loop until nothing is left to dispatch: posted events, the
// zero timers of delayed item-view layouts and the repaints they cause. One
// processEvents() call is not enough, since a layout done in it posts the
// repaint that follows.
void Settle() {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int i = 0; i < 1000 && dispatcher->processEvents(QEventLoop::AllEvents); ++i) {
    }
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
    // Every question (a copy all of whose copies are out) is answered Yes.
    int questions = 0;
    vx::SetDialogResponder([&questions](const vx::DialogRequest& request) {
        vx::DialogAnswer answer;
        if (request.buttons.testFlag(QMessageBox::Yes)) {
            ++questions;
            answer.button = QMessageBox::Yes;
        } else {
            std::fprintf(stderr, "desk_bench: message: %s\n", qPrintable(request.text));
        }
        return answer;
    });

    std::mt19937_64 random(5);
    auto randomMember = [&] {
        return Code(1 + static_cast<long long>(random() % static_cast<unsigned long long>(members)), '0');
    };
    auto randomBook = [&] {
        return Code(1 + static_cast<long long>(random() % static_cast<unsigned long long>(books)), '9');
    };
    long long misses = 0;

    // The session alone: lookups and postings without any widget.
    class YesOperator : public rentaldesk::DeskOperator {
    public:
        void Tell(const QString& text, const QString&, Icon) override {
            std::fprintf(stderr, "desk_bench: message: %s\n", qPrintable(text));
        }
        bool Ask(const QString&, const QString&) override {
            ++questions;
            return true;
        }
        std::optional<double> ConfirmBorrow(const rentaldesk::ConfirmAmounts& amounts) override {
            return amounts.recharge;
        }
        int questions = 0;
    } yes;
    rentaldesk::DeskState sessionState;
    std::vector<double> sessionScans, sessionPostings;
    {
        rentaldesk::DeskSession session(sessionState);
        session.SetOperator(&yes);
        if (!session.StartUp())
            return 1;
        for (int round = 0; round < rounds; ++round) {
            if (session.LookupMember(randomMember()) != rentaldesk::Outcome::Loaded) {
                ++misses;
                session.ResetTransaction();
                continue;
            }
            for (int item = 0; item < 20; ++item) {
                const QString book = randomBook();
                QElapsedTimer timer;
                timer.start();
                const rentaldesk::Outcome outcome = session.LookupBarcode(book);
                const double ms = Ms(timer);
                if (outcome == rentaldesk::Outcome::Added)
                    sessionScans.push_back(ms);
                else
                    ++misses;
            }
            QElapsedTimer timer;
            timer.start();
            session.PostBorrow();
            sessionPostings.push_back(Ms(timer));
        }
    }

    // Through the window, as the operator's scanner types into it.
    QElapsedTimer timer;
    timer.start();
    rentaldesk::RentalDeskWindow desk;
    desk.show();
    Settle();
    std::printf("Desk window opened (connect, soft.ini, reset): %.1f ms\n", Ms(timer));

    auto* member = desk.findChild<QLineEdit*>(QStringLiteral("会员编号"));
    auto* barcode = desk.findChild<QLineEdit*>(QStringLiteral("条形码"));
    auto* depositTotal = desk.findChild<QLabel*>(QStringLiteral("押金合计"));
    if (!member || !barcode || !depositTotal)
        return 1;
    rentaldesk::DeskSession& session = desk.session();

    std::vector<double> memberLookups, scans, handlers, postings, postingsShown, scanCpu, postingCpu;
    for (int round = 0; round < rounds; ++round) {
        // The operator types the short number and leaves the field, which
        // fills it to 13 characters and looks the member up.
        const QString number = randomMember();
        member->setText(QString::number(vx::ReadNumber(number), 'f', 0));
        timer.restart();
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(member, &leave);
        Settle();
        memberLookups.push_back(Ms(timer));
        if (!session.MemberLoaded()) {
            ++misses;
            desk.ResetTransaction();
            continue;
        }
        for (int item = 0; item < 20; ++item) {
            const qsizetype before = session.Pending().size();
            const QString book = randomBook();
            barcode->setText(book.left(12)); // the scanner types; nothing happens before the 13th character
            Settle();
            const double cpu = CpuMs();
            timer.restart();
            barcode->setText(book);
            const double handled = Ms(timer);
            // and its terminating key
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QApplication::sendEvent(barcode, &press);
            QApplication::sendEvent(barcode, &release);
            Settle();
            const double ms = Ms(timer);
            if (session.Pending().size() == before + 1) {
                scans.push_back(ms);
                handlers.push_back(handled);
                scanCpu.push_back(CpuMs() - cpu);
            } else {
                ++misses;
            }
        }
        const double cpu = CpuMs();
        timer.restart();
        session.PostBorrow();
        postings.push_back(Ms(timer));
        postingCpu.push_back(CpuMs() - cpu);
        Settle();
        postingsShown.push_back(Ms(timer));
    }

    const Figures sessionScan = Summarise(sessionScans);
    const Figures sessionPost = Summarise(sessionPostings);
    const Figures lookup = Summarise(memberLookups);
    const Figures scan = Summarise(scans);
    const Figures handler = Summarise(handlers);
    const Figures post = Summarise(postings);
    std::printf("Session alone: scan to pending item (%zu): median %.3f ms, 90%% %.3f ms, max %.2f ms\n",
                sessionScans.size(), sessionScan.median, sessionScan.p90, sessionScan.max);
    std::printf("Session alone: PostBorrow of 20 items with commit (%zu): median %.2f ms, max %.2f ms\n",
                sessionPostings.size(), sessionPost.median, sessionPost.max);
    std::printf("Window: member lookup (%zu): median %.2f ms, 90%% %.2f ms, max %.2f ms\n", memberLookups.size(),
                lookup.median, lookup.p90, lookup.max);
    std::printf("Window: scan to pending row (%zu): median %.2f ms, 90%% %.2f ms, max %.2f ms (target < 3 ms median)\n",
                scans.size(), scan.median, scan.p90, scan.max);
    std::printf("  of which the lookup and the list update before repainting: median %.2f ms, 90%% %.2f ms\n",
                handler.median, handler.p90);
    std::printf("  CPU time of the process per scan: median %.2f ms, 90%% %.2f ms\n", Summarise(scanCpu).median,
                Summarise(scanCpu).p90);
    std::printf(
        "Window: PostBorrow of 20 items with commit (%zu): median %.2f ms, max %.2f ms (target < 10 ms median)\n",
        postings.size(), post.median, post.max);
    std::printf("  CPU time of the process per posting: median %.2f ms\n", Summarise(postingCpu).median);
    std::printf("  until the reset desk is repainted: median %.2f ms\n", Summarise(postingsShown).median);
    if (misses)
        std::printf("Lookups that found nothing: %lld\n", misses);
    if (questions + yes.questions)
        std::printf("Copies lent although all were out (asked and answered Yes): %d\n", questions + yes.questions);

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

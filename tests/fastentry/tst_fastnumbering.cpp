// Two fast-entry windows at two workstations (two processes, each with the
// window's session and its own connection) numbering the same unnumbered
// books at once under the same prefix: every book receives one number only,
// the number the window that numbered it showed, and no number is held by
// two books (the two windows draw from one series). Run on both engines (tst_fastnumbering_server).

#include "entryfixture.h"
#include "fastentry/entrysession.h"
#include "twoprocess.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdio>
#include <memory>
#include <vector>

using namespace entrytest;
using vx::fastentry::LookupResult;

namespace {

constexpr int kBooks = 8;

QString Barcode(int i) {
    return QStringLiteral("97871000000%1").arg(i, 2, 10, QLatin1Char('0'));
}

// The operator: answers No to the series question, reads every message.
class Operator : public vx::Prompter {
public:
    void Tell(const vx::Notice&) override {}
    bool Ask(const vx::Notice&) override { return false; }
};

QByteArray OutcomeName(LookupResult::Outcome outcome) {
    switch (outcome) {
    case LookupResult::Outcome::Renumbered:
        return "numbered";
    case LookupResult::Outcome::NotRenumbered:
        return "vanished";
    case LookupResult::Outcome::SeriesDeclined:
        return "declined";
    default:
        return "other";
    }
}

// A fast-entry window's session, `who`, numbering under `prefix` (suffix
// length 4, counting from 0): it meets the other window before each lookup
// of the same barcode, so both look it up at once. Prints one line per
// barcode: the outcome and the book number the window showed.
int RunEntry(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (arguments.size() != 4)
        return vxtest::ChildFails(QStringLiteral("entry: location, password, who, prefix"), 2);
    const QString who = arguments.at(2);
    vx::fastentry::EntryState state;
    vx::fastentry::EntrySession session(state);
    if (session.Open(arguments.at(0), arguments.at(1)) != vx::fastentry::EntrySession::OpenResult::Opened)
        return vxtest::ChildFails(QStringLiteral("entry %1: cannot open").arg(who));
    session.SuffixChanged(QStringLiteral("0000"));
    vx::fastentry::Numbering numbering;
    numbering.on = true;
    numbering.prefix = arguments.at(3);
    numbering.suffixLength = QStringLiteral("4");
    Operator person;
    QByteArray lines;
    vxtest::Span span;
    span.Begin();
    for (int i = 0; i < kBooks; ++i) {
        if (!meeting.Arrive(QStringLiteral("lookup.%1").arg(i), who, 2))
            return vxtest::kMissedWait;
        const LookupResult result = session.Lookup(Barcode(i), numbering, person);
        lines += OutcomeName(result.outcome) + ' ' + result.bookCode.toUtf8() + '\n';
    }
    span.End();
    meeting.Record(who, span);
    std::fputs(lines.constData(), stdout);
    return 0;
}

} // namespace

class TestFastNumbering : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }

    void twoWindowsNumberAtOnce() {
        Fixture f;
        QVERIFY(f.valid);
        for (int i = 0; i < kBooks; ++i)
            QCOMPARE(f.connection.Execute(QStringLiteral("insert into 图书表(条形码,图书名称,类型,定价,拥有数量) "
                                                         "values(?,?,?,?,?)"),
                                          {Barcode(i), QStringLiteral("书%1").arg(i), QStringLiteral("小说"), 10.0, 1}),
                     qint64(1));
        vxtest::Meeting meeting;
        const QStringList windows = {QStringLiteral("P"), QStringLiteral("Q")};
        std::vector<std::unique_ptr<vxtest::Child>> children;
        for (const QString& who : windows)
            children.push_back(std::make_unique<vxtest::Child>(meeting, QStringLiteral("entry"),
                                                               QStringList{f.db.path(), f.db.password(), who,
                                                                           QStringLiteral("P")}));
        QList<QList<QByteArray>> shown;
        for (auto& child : children) {
            QString why;
            QVERIFY2(child->Finish(&why), qPrintable(why));
            shown << child->output().trimmed().split('\n');
            QCOMPARE(shown.last().size(), kBooks);
        }
        QVERIFY2(vxtest::Overlap(meeting.SpanOf(windows[0]), meeting.SpanOf(windows[1])),
                 "the two windows did not number at the same time");

        for (int i = 0; i < kBooks; ++i) {
            const QList<QByteArray> p = shown[0][i].split(' ');
            const QList<QByteArray> q = shown[1][i].split(' ');
            QCOMPARE(p.size(), 2);
            QCOMPARE(q.size(), 2);
            // One window numbered the book; the other found it numbered
            // (the series question, answered No) or lost it to the first.
            const bool byP = p[0] == "numbered";
            QVERIFY2(byP != (q[0] == "numbered"), QByteArray(shown[0][i] + " / " + shown[1][i]).constData());
            const QByteArray other = byP ? q[0] : p[0];
            QVERIFY2(other == "declined" || other == "vanished", other.constData());
            QCOMPARE(f.Codes(Barcode(i)), QStringList{QString::fromUtf8(byP ? p[1] : q[1])});
        }
        // No number is held by two books.
        DbRecordset rs;
        rs.Bind(&f.connection);
        QVERIFY(rs.OpenSql(
            QStringLiteral("select 图书编号 from 图书表 where 图书编号>'' group by 图书编号 having count(*)>1")));
        QCOMPARE(rs.RecordCount(), 0);
    }
};

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (vxtest::IsChildRole())
        return vxtest::RunChildRole({{QStringLiteral("entry"), &RunEntry}});
    TestFastNumbering test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fastnumbering.moc"

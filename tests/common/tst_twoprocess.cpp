// The two-process test support keeps its promises: a child that misses a
// wait ends at once and its test fails instead of hanging, a killed child is
// gone, a barrier lets no one through before all have arrived, and the
// overlap of two spans is told right at its edges.

#include "twoprocess.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

namespace {

// Waits for a marker nobody leaves, for the milliseconds given.
int RunWaiter(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (!meeting.WaitFor(QStringLiteral("never"), arguments.value(0).toInt()))
        return vxtest::ChildFails(QStringLiteral("waiter: nothing came"), vxtest::kMissedWait);
    return 0;
}

// Arrives at the barrier "gate" of three and prints when it got through.
int RunArriver(const vxtest::Meeting& meeting, const QStringList& arguments) {
    if (!meeting.Arrive(QStringLiteral("gate"), arguments.value(0), 3))
        return vxtest::kMissedWait;
    std::printf("%lld\n", static_cast<long long>(vxtest::SteadyMicros()));
    return 0;
}

// Says "started" and waits for a marker nobody leaves, for a minute.
int RunSleeper(const vxtest::Meeting& meeting, const QStringList&) {
    if (!meeting.Mark(QStringLiteral("started")))
        return 2;
    meeting.WaitFor(QStringLiteral("never"));
    return 0;
}

} // namespace

class TestTwoProcess : public QObject {
    Q_OBJECT

private slots:
    // The child gives up after its own deadline and the parent learns why.
    void missedWaitFailsAtOnce() {
        vxtest::Meeting meeting;
        QElapsedTimer clock;
        clock.start();
        vxtest::Child child(meeting, QStringLiteral("waiter"), {QStringLiteral("300")});
        QString why;
        QVERIFY(!child.Finish(&why));
        QVERIFY2(why.contains(QStringLiteral("a wait passed its deadline")) &&
                     why.contains(QStringLiteral("waiter: nothing came")),
                 qPrintable(why));
        QVERIFY(clock.elapsed() < vxtest::kMeetMillis);
    }

    // A child still running when the parent's deadline passes is ended and
    // reported.
    void parentDeadlineEndsChild() {
        vxtest::Meeting meeting;
        vxtest::Child child(meeting, QStringLiteral("sleeper"));
        QVERIFY(meeting.WaitFor(QStringLiteral("started")));
        QString why;
        QVERIFY(!child.Finish(&why, 200));
        QVERIFY2(why.contains(QStringLiteral("still running")), qPrintable(why));
    }

    void killEndsChild() {
        vxtest::Meeting meeting;
        vxtest::Child child(meeting, QStringLiteral("sleeper"));
        QVERIFY(meeting.WaitFor(QStringLiteral("started")));
        QVERIFY(child.Kill());
        QString why;
        QVERIFY(!child.Finish(&why, 1000));
        QVERIFY2(why.contains(QStringLiteral("crashed")), qPrintable(why));
    }

    // Two children and the parent: no one passes before the parent, the
    // last to arrive, has arrived.
    void barrierHoldsUntilAllArrive() {
        vxtest::Meeting meeting;
        vxtest::Child first(meeting, QStringLiteral("arriver"), {QStringLiteral("a")});
        vxtest::Child second(meeting, QStringLiteral("arriver"), {QStringLiteral("b")});
        QVERIFY(meeting.WaitFor(QStringLiteral("gate.a")));
        QVERIFY(meeting.WaitFor(QStringLiteral("gate.b")));
        const qint64 arrived = vxtest::SteadyMicros();
        QVERIFY(meeting.Arrive(QStringLiteral("gate"), QStringLiteral("parent"), 3));
        for (vxtest::Child* child : {&first, &second}) {
            QString why;
            QVERIFY2(child->Finish(&why), qPrintable(why));
            QVERIFY(child->output().trimmed().toLongLong() >= arrived);
        }
    }

    void overlap_data() {
        QTest::addColumn<qint64>("a1");
        QTest::addColumn<qint64>("a2");
        QTest::addColumn<qint64>("b1");
        QTest::addColumn<qint64>("b2");
        QTest::addColumn<bool>("overlap");
        QTest::newRow("inside") << qint64(10) << qint64(50) << qint64(20) << qint64(30) << true;
        QTest::newRow("crossing") << qint64(10) << qint64(30) << qint64(20) << qint64(40) << true;
        QTest::newRow("touching") << qint64(10) << qint64(20) << qint64(20) << qint64(30) << true;
        QTest::newRow("one after the other") << qint64(10) << qint64(19) << qint64(20) << qint64(30) << false;
        QTest::newRow("never begun") << qint64(-1) << qint64(30) << qint64(20) << qint64(30) << false;
        QTest::newRow("never ended") << qint64(10) << qint64(-1) << qint64(0) << qint64(30) << false;
    }
    void overlap() {
        QFETCH(qint64, a1);
        QFETCH(qint64, a2);
        QFETCH(qint64, b1);
        QFETCH(qint64, b2);
        QFETCH(bool, overlap);
        const vxtest::Span a{a1, a2};
        const vxtest::Span b{b1, b2};
        QCOMPARE(vxtest::Overlap(a, b), overlap);
        QCOMPARE(vxtest::Overlap(b, a), overlap);
        // A span read back from its text is the same span.
        const vxtest::Span copy = vxtest::Span::FromText(a.Text());
        QCOMPARE(copy.first, a.first);
        QCOMPARE(copy.last, a.last);
    }
};

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    if (vxtest::IsChildRole())
        return vxtest::RunChildRole({{QStringLiteral("waiter"), &RunWaiter},
                                     {QStringLiteral("arriver"), &RunArriver},
                                     {QStringLiteral("sleeper"), &RunSleeper}});
    TestTwoProcess test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_twoprocess.moc"

// The desk at the counter: what the status line says after each scan and
// posting, the mode shown in large letters, and a pending list that shows
// all its columns in a window that may be resized and keeps its size.

#include "common/settings.h"
#include "deskui.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>

using namespace desktest;
using rentaldesk::RentalDeskWindow;

class TestDeskCounter : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void statusLine();
    void modeAtAGlance();
    void pendingColumnsFit_data();
    void pendingColumnsFit();
    void sizeKept();
    void choicePanelOnItsOwnGround();
    void unusableSizeGivesTheForm_data();
    void unusableSizeGivesTheForm();

private:
    QString Status() { return Find<QLabel>(m_desk.get(), QStringLiteral("状态栏"))->text(); }
    QLabel* Badge() { return Find<QLabel>(m_desk.get(), QStringLiteral("借还模式")); }
    QTreeView* List(const QString& name) { return Find<QTreeView>(m_desk.get(), name); }

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    std::unique_ptr<RentalDeskWindow> m_desk;
};

void TestDeskCounter::init() {
    vx::SetClock({});
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
    m_desk = OpenDesk(*m_fixture);
    QVERIFY2(Activate(m_desk.get()), "the desk window cannot be activated");
}

void TestDeskCounter::cleanup() {
    m_desk.reset();
    m_dialogs.reset();
    m_fixture.reset();
    vx::SetClock({});
}

// Every step leaves its line; none of them opens a box of its own.
void TestDeskCounter::statusLine() {
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("99")));
    QCOMPARE(Status(), QStringLiteral("会员编号0000000000099：没有找到该会员"));
    Edit(m_desk.get(), QStringLiteral("会员编号"))->clear();
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("2"))); // balance 10
    QCOMPARE(Status(), QStringLiteral("会员李四（0000000000002），帐户金额10.00元"));

    QVERIFY(Scan(m_desk.get(), QStringLiteral("9787999999999")));
    QCOMPARE(Status(), QStringLiteral("条形码9787999999999：没有找到这本书"));
    QVERIFY(Scan(m_desk.get(), kHongloumeng)); // deposit 31.95
    QCOMPARE(Status(), QStringLiteral("已加入《红楼梦》（条形码9787000000001），共1本，押金合计31.95元"));
    QVERIFY(m_dialogs->requests.isEmpty());

    // The confirmation's refusals of the amount collected, typed with Enter.
    QStringList whileOpen;
    ModalDriver confirm(QStringLiteral("CheckoutConfirmWindow"), [&](QDialog* window) {
        auto* collected = Find<QLineEdit>(window, QStringLiteral("实际收取"));
        QTest::keyClick(collected, Qt::Key_Return);
        whileOpen << Status();
        QTest::keyClicks(collected, QStringLiteral("20"));
        QTest::keyClick(collected, Qt::Key_Return);
        whileOpen << Status();
        collected->clear();
        QTest::keyClicks(collected, QStringLiteral("50"));
        QTest::keyClick(collected, Qt::Key_Return);
    });
    QTest::mouseClick(Find<QPushButton>(m_desk.get(), QStringLiteral("完成")), Qt::LeftButton);
    QVERIFY(confirm.opened());
    QCOMPARE(whileOpen, (QStringList{QStringLiteral("没有输入实际收取的金额：还需充值21.95元"),
                                     QStringLiteral("实际收取20元少于还需充值21.95元，没有借出")}));
    // 50 credited (60), 31.95 taken.
    QCOMPARE(Status(), QStringLiteral("借书完成：1本，押金31.95元，帐户金额28.05元"));
    QVERIFY(m_dialogs->requests.isEmpty());

    // Refusing the confirmation keeps the list, and says so.
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QVERIFY(Scan(m_desk.get(), kSanguo));
    ModalDriver refuse(QStringLiteral("CheckoutConfirmWindow"), [](QDialog* window) {
        QTest::mouseClick(Find<QPushButton>(window, QStringLiteral("最后放弃")), Qt::LeftButton);
    });
    QTest::mouseClick(Find<QPushButton>(m_desk.get(), QStringLiteral("完成")), Qt::LeftButton);
    QVERIFY(refuse.opened());
    QCOMPARE(Status(), QStringLiteral("最后确认已放弃，没有借出，列表保留"));
}

void TestDeskCounter::modeAtAGlance() {
    QCOMPARE(Badge()->text(), QStringLiteral("借书"));
    const QColor borrow = Badge()->palette().color(QPalette::Window);
    QVERIFY(Badge()->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(Badge()->text(), QStringLiteral("还书"));
    QVERIFY(Badge()->palette().color(QPalette::Window) != borrow);
    QVERIFY(Edit(m_desk.get(), QStringLiteral("会员编号"))->hasFocus());
    // A member fixes the mode: F2 changes nothing, and the badge stays.
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    QCOMPARE(Badge()->text(), QStringLiteral("还书"));
    // Large letters: bigger than the window's own text.
    QVERIFY(Badge()->font().pointSizeF() > m_desk->font().pointSizeF());
}

void TestDeskCounter::pendingColumnsFit_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << QSize(748, 530);
    QTest::newRow("wider") << QSize(1100, 640);
}

// Every column of the borrow list shows within the list: no column is cut,
// and no horizontal scrollbar appears, even with a long title.
void TestDeskCounter::pendingColumnsFit() {
    QFETCH(QSize, size);
    m_desk->resize(size);
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("1")));
    QVERIFY(Scan(m_desk.get(), kHongloumeng));
    QVERIFY(Scan(m_desk.get(), kCidian));
    QTreeView* list = List(QStringLiteral("借书列表框"));
    QCOMPARE(list->model()->rowCount(), 2);
    QCoreApplication::processEvents();
    const QHeaderView* header = list->header();
    int total = 0;
    for (int c = 0; c < header->count(); ++c) {
        total += header->sectionSize(c);
        if (header->sectionResizeMode(c) == QHeaderView::Stretch)
            continue;
        int wanted = header->sectionSizeHint(c);
        for (int r = 0; r < list->model()->rowCount(); ++r)
            wanted = std::max(wanted, list->sizeHintForIndex(list->model()->index(r, c)).width());
        QVERIFY2(header->sectionSize(c) >= wanted, qPrintable(list->model()->headerData(c, Qt::Horizontal).toString()));
    }
    QVERIFY2(total <= list->viewport()->width(),
             qPrintable(QStringLiteral("%1 > %2").arg(total).arg(list->viewport()->width())));
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    // The list follows the window.
    QCOMPARE(list->width(), size.width() - 32);
    const QRect finish = Find<QPushButton>(m_desk.get(), QStringLiteral("删除"))->geometry();
    QVERIFY(m_desk->rect().contains(finish));
    QCOMPARE(m_desk->width() - finish.right(), 748 - 735);
}

void TestDeskCounter::sizeKept() {
    QVERIFY(m_desk->minimumSize() == QSize(748, 530));
    QVERIFY(m_desk->maximumSize().width() > 748);
    m_desk->resize(980, 700);
    m_desk->close();
    QCOMPARE(vx::IniFile::Read(vx::IniPath(), vx::kUserSection, QStringLiteral("租借窗口大小")),
             QStringLiteral("980x700"));
    m_desk = OpenDesk(*m_fixture);
    QCOMPARE(m_desk->size(), QSize(980, 700));
}

void TestDeskCounter::unusableSizeGivesTheForm_data() {
    QTest::addColumn<QString>("written");
    QTest::newRow("no size") << QStringLiteral("abc");
    QTest::newRow("smaller than the form") << QStringLiteral("300x200");
    QTest::newRow("height missing") << QStringLiteral("980x");
}

// A size that is no size, or smaller than the form, gives the form's size.
void TestDeskCounter::unusableSizeGivesTheForm() {
    QFETCH(QString, written);
    m_desk.reset();
    QVERIFY(vx::IniFile::Write(vx::IniPath(), vx::kUserSection, QStringLiteral("租借窗口大小"), written));
    m_desk = OpenDesk(*m_fixture);
    QCOMPARE(m_desk->size(), QSize(748, 530));
}

// On a small office screen (the desk as large as 1366×768) the duplicate-
// barcode choice lies on its own ground: no field of the member panel or
// the desk shows through it or lies over it, and each member field is
// either wholly under the choice or wholly beside it.
void TestDeskCounter::choicePanelOnItsOwnGround() {
    m_desk->resize(1366, 768);
    QVERIFY(EnterMember(m_desk.get(), QStringLiteral("2")));
    QVERIFY(Scan(m_desk.get(), kXiyou));
    auto* panel = Find<QGroupBox>(m_desk.get(), QStringLiteral("重复借书框"));
    QVERIFY(panel->isVisible());
    QCoreApplication::processEvents();
    vxtest::SaveScreenshot(m_desk->grab().toImage(), QStringLiteral("desk-duplicate-barcode"));

    const QRect ground(panel->mapTo(m_desk.get(), QPoint(0, 0)), panel->size());
    for (int y = ground.top(); y <= ground.bottom(); y += 3) {
        for (int x = ground.left(); x <= ground.right(); x += 3) {
            QWidget* shown = m_desk->childAt(x, y);
            QVERIFY2(
                shown == panel || panel->isAncestorOf(shown),
                qPrintable(QStringLiteral("(%1, %2) shows %3").arg(x).arg(y).arg(shown ? shown->objectName() : "-")));
        }
    }
    auto* memberPanel = Find<QGroupBox>(m_desk.get(), QStringLiteral("会员信息框"));
    QList<QLineEdit*> fields = memberPanel->findChildren<QLineEdit*>();
    fields.append(Edit(m_desk.get(), QStringLiteral("会员编号")));
    for (QLineEdit* field : fields) {
        const QRect at(field->mapTo(m_desk.get(), QPoint(0, 0)), field->size());
        QVERIFY2(ground.contains(at) || !ground.intersects(at), qPrintable(field->objectName()));
    }
    // The choice lies over both panels, so the list shows every column of
    // the copies (whether one is out among them) side by side.
    auto* list = Find<QTreeView>(panel, QStringLiteral("重复借书列表"));
    const QHeaderView* header = list->header();
    const int last = header->logicalIndex(header->count() - 1);
    QVERIFY(header->sectionViewportPosition(last) + header->sectionSize(last) <= list->viewport()->width());
}

QTEST_MAIN(TestDeskCounter)
#include "tst_deskcounter.moc"

// The rental record view, and how the three record windows look: every
// control named, nothing cut off, the texts in a font that has the Chinese
// characters. With VX_SCREENSHOT_DIR set, each window is also saved there as
// a PNG for a person to look at.

#include "recordfixture.h"
#include "records/bookwindow.h"
#include "records/memberwindow.h"
#include "records/rentalviewwindow.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QRawFont>
#include <QStyle>

using namespace recordtest;
using vx::records::RentalViewWindow;

class TestRecordLooks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void rentalView();
    void rentalViewOpensOnlyForChosenRow();
    void nothingCutOff_data();
    void nothingCutOff();

private:
    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
};

void TestRecordLooks::init() {
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
}

void TestRecordLooks::cleanup() {
    m_fixture.reset();
    m_dialogs.reset();
}

void TestRecordLooks::rentalView() {
    Fixture::Choose(m_fixture->rentalView, 1);
    RentalViewWindow* view = m_fixture->windows->OpenRentalView();
    QVERIFY(view);
    QCOMPARE(view->objectName(), QStringLiteral("RentalViewWindow"));
    QCOMPARE(view->windowTitle(), QStringLiteral("租借租借信息"));
    auto* group = view->findChild<QGroupBox*>();
    QVERIFY(group && !group->isEnabled());
    QCOMPARE(group->title(), QStringLiteral("会员信息："));
    // Columns 1 to 10 of the row, as texts, whatever the database holds now.
    QVERIFY(Exec(m_fixture->connection, QStringLiteral("delete from 租借表")) == 4);
    const QStringList row = Fixture::RowTexts(m_fixture->rentalView, 1);
    QStringList shown;
    for (const char* name : {"会员编号", "会员姓名", "条形码", "图书编号", "书籍名称", "本书押金", "借书日期", "日租金",
                             "合计租金", "是否归还"})
        shown.append(Edit(view, QString::fromUtf8(name))->text());
    QCOMPARE(shown, row.mid(1, 10));
    QCOMPARE(shown.at(8), QStringLiteral("12.345"));
    QCOMPARE(shown.at(9), QStringLiteral("否"));
    QVERIFY(view->findChildren<QAbstractButton*>().isEmpty());
    // Shown, not greyed out like a disabled field.
    const QPalette colours = Edit(view, QStringLiteral("会员姓名"))->palette();
    QCOMPARE(colours.color(QPalette::Disabled, QPalette::Text), colours.color(QPalette::Active, QPalette::Text));

    // The same rental again: the open view; another rental: another view.
    QCOMPARE(m_fixture->windows->OpenRentalView(), view);
    Fixture::Choose(m_fixture->rentalView, 0);
    m_fixture->windows->OpenForPage(vx::records::RecordWindows::kRentalPage);
    QCOMPARE(m_fixture->windows->rentalViews().size(), 2);
    QVERIFY(m_dialogs->requests.isEmpty());
}

void TestRecordLooks::rentalViewOpensOnlyForChosenRow() {
    QVERIFY(!m_fixture->windows->OpenRentalView());
    QVERIFY(m_fixture->windows->rentalViews().isEmpty());
}

void TestRecordLooks::nothingCutOff_data() {
    QTest::addColumn<int>("page");
    QTest::newRow("book window") << vx::records::RecordWindows::kBookPage;
    QTest::newRow("member window") << vx::records::RecordWindows::kMemberPage;
    QTest::newRow("rental view") << vx::records::RecordWindows::kRentalPage;
}

void TestRecordLooks::nothingCutOff() {
    QFETCH(int, page);
    Fixture::Choose(m_fixture->bookView, 0);
    Fixture::Choose(m_fixture->memberView, 0);
    Fixture::Choose(m_fixture->rentalView, 1);
    m_fixture->windows->OpenForPage(page);
    QWidget* window = page == vx::records::RecordWindows::kBookPage
                          ? static_cast<QWidget*>(m_fixture->windows->bookWindows().value(0))
                      : page == vx::records::RecordWindows::kMemberPage
                          ? static_cast<QWidget*>(m_fixture->windows->memberWindows().value(0))
                          : static_cast<QWidget*>(m_fixture->windows->rentalViews().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // The Chinese texts have glyphs in the font they are drawn with.
    const QRawFont raw = QRawFont::fromFont(window->font(), QFontDatabase::SimplifiedChinese);
    QVERIFY2(raw.isValid() && raw.supportsCharacter(QChar(u'图')), qPrintable(raw.familyName()));

    const QRect inside = window->rect();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window) || child->isWindow())
            continue;
        const QRect area(child->mapTo(window, QPoint(0, 0)), child->size());
        QVERIFY2(inside.contains(area), qPrintable(child->objectName()));
        // Labels, buttons and fields are at least as large as their texts need.
        if (qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)) {
            const QSize need = child->minimumSizeHint();
            QVERIFY2(child->width() >= need.width() && child->height() >= need.height(),
                     qPrintable(child->objectName() + u' ' + child->property("text").toString()));
        }
        if (auto* edit = qobject_cast<QLineEdit*>(child); edit && edit->text().size() <= 13) {
            // A short value (a code, a number, a date) shows whole.
            const int frame = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            const int textWidth = QFontMetrics(edit->font()).horizontalAdvance(edit->text());
            QVERIFY2(edit->width() >= textWidth + 2 * frame + 4, qPrintable(edit->objectName() + u' ' + edit->text()));
        }
    }

    const QString dir = qEnvironmentVariable("VX_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        QVERIFY(window->grab().save(dir + u'/' + window->objectName() + QStringLiteral(".png")));
    }
}

QTEST_MAIN(TestRecordLooks)
#include "tst_recordlooks.moc"

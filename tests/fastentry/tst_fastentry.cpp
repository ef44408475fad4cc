// The fast entry window on a real database: positioning, the automatic
// numbers and the three outcomes of a lookup, and the entry of a new book.

#include "entryfixture.h"
#include "fastentry/fastentrywindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QPushButton>

#include <memory>

using namespace entrytest;
using vx::fastentry::EntryState;
using vx::fastentry::FastEntryWindow;

class TestFastEntry : public QObject {
    Q_OBJECT
private slots:
    void positioningNeedsTextAndNumbering();
    void numbering_data();
    void numbering();
    void startNeedsAllThreeFields();
    void declinedSeriesOffersTheNumberAgain();
    void acceptedSeriesAddsACopy();
    void onlyTheLastUnnumberedRecordIsNumbered();
    void entryOfANewBook();
    void entryRefusals();

private:
    std::unique_ptr<FastEntryWindow> OpenWindow(Fixture& fixture, EntryState& state) {
        auto window = std::make_unique<FastEntryWindow>(state);
        if (!window->Open(fixture.db.path(), fixture.db.password()))
            return nullptr;
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            qWarning("fast entry window did not become active");
        return window;
    }
};

void TestFastEntry::positioningNeedsTextAndNumbering() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;
    QLineEdit* lookup = Edit(window.get(), QStringLiteral("条码定位"));

    lookup->setFocus();
    QTest::keyClick(lookup, Qt::Key_Return);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("请输入要查询的内容！")});
    QCOMPARE(dialogs.requests.value(0).title, QStringLiteral("提示"));
    QCOMPARE(dialogs.requests.value(0).icon, QMessageBox::Critical);

    dialogs.clear();
    QTest::keyClicks(lookup, kNumbered);
    QTest::keyClick(lookup, Qt::Key_Space);
    QTest::keyClick(lookup, Qt::Key_Backspace);
    QTest::keyClick(lookup, Qt::Key_Tab);
    QVERIFY(dialogs.requests.isEmpty());
    QCOMPARE(lookup->text(), kNumbered);

    lookup->setFocus();
    QTest::keyClick(lookup, Qt::Key_Enter);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("请打开自动编号功能！")});
    QCOMPARE(dialogs.requests.value(0).title, QStringLiteral("错误："));
    QVERIFY(lookup->text().isEmpty());
    QVERIFY(Edit(window.get(), QStringLiteral("编号后缀"))->text().isEmpty());
    QCOMPARE(state.numberCounter, 0);
    QCOMPARE(state.lookupBarcode, kNumbered);
    QCOMPARE(fixture.Codes(kNumbered), QStringList{QStringLiteral("A0001")});
}

void TestFastEntry::numbering_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("newSuffix");
    QTest::addColumn<QString>("code");
    QTest::newRow("four digits") << "A"
                                 << "0007"
                                 << "4"
                                 << "0008"
                                 << "A0008";
    QTest::newRow("three digits") << "A"
                                  << "7"
                                  << "3"
                                  << "008"
                                  << "A008";
    QTest::newRow("never cut") << "A"
                               << "999"
                               << "2"
                               << "1000"
                               << "A1000";
    QTest::newRow("carry") << "B"
                           << "0009"
                           << "4"
                           << "0010"
                           << "B0010";
    QTest::newRow("no padding") << "C"
                                << "5"
                                << "0"
                                << "6"
                                << "C6";
}

// A barcode that is not in the catalogue shows the next number and opens
// the entry of the book.
void TestFastEntry::numbering() {
    QFETCH(QString, prefix);
    QFETCH(QString, suffix);
    QFETCH(QString, length);
    QFETCH(QString, newSuffix);
    QFETCH(QString, code);
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;

    StartNumbering(window.get(), prefix, suffix, length);
    QVERIFY(dialogs.requests.isEmpty());
    QVERIFY(!Edit(window.get(), QStringLiteral("编号前缀"))->isEnabled());
    Position(window.get(), kNew);

    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该图书还没有入库，是否马上入库！")});
    QCOMPARE(dialogs.requests.value(0).icon, QMessageBox::Warning);
    QCOMPARE(Edit(window.get(), QStringLiteral("编号后缀"))->text(), newSuffix);
    QCOMPARE(Edit(window.get(), QStringLiteral("图书编号框"))->text(), code);
    QCOMPARE(Edit(window.get(), QStringLiteral("条形码框"))->text(), kNew);
    QVERIFY(Find<QPushButton>(window.get(), QStringLiteral("录入保存"))->isVisible());
    QVERIFY(!Edit(window.get(), QStringLiteral("条码定位"))->isEnabled());
    QVERIFY(Edit(window.get(), QStringLiteral("条码定位"))->text().isEmpty());
}

void TestFastEntry::startNeedsAllThreeFields() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;
    auto* start = Find<QCheckBox>(window.get(), QStringLiteral("选择框1"));

    StartNumbering(window.get(), QStringLiteral("A"), QString(), QStringLiteral("4"));
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("请输入自动编号内容！")});
    QCOMPARE(dialogs.requests.value(0).title, QStringLiteral("图书提示"));
    QVERIFY(!start->isChecked());
    QVERIFY(Edit(window.get(), QStringLiteral("编号前缀"))->isEnabled());

    // Unchecking gives the fields back, empty, and the counter with them.
    dialogs.clear();
    StartNumbering(window.get(), QStringLiteral("A"), QStringLiteral("0007"), QStringLiteral("4"));
    QVERIFY(start->isChecked());
    QCOMPARE(state.numberCounter, 7);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!start->isChecked());
    QVERIFY(Edit(window.get(), QStringLiteral("编号后缀"))->isEnabled());
    QVERIFY(Edit(window.get(), QStringLiteral("编号后缀"))->text().isEmpty());
    QCOMPARE(state.numberCounter, 0);
    QVERIFY(dialogs.requests.isEmpty());
}

void TestFastEntry::declinedSeriesOffersTheNumberAgain() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;
    dialogs.queueButton(QMessageBox::No);

    StartNumbering(window.get(), QStringLiteral("A"), QStringLiteral("0007"), QStringLiteral("4"));
    Position(window.get(), kNumbered);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该条形码图书已经编号,是否为套书系列？")});
    QCOMPARE(dialogs.requests.value(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(Edit(window.get(), QStringLiteral("书籍名称框"))->text(), QStringLiteral("红楼梦"));
    QCOMPARE(Edit(window.get(), QStringLiteral("定价框"))->text(), QStringLiteral("35.5"));
    QCOMPARE(Edit(window.get(), QStringLiteral("拥有数量框"))->text(), QStringLiteral("2"));
    QCOMPARE(Find<QComboBox>(window.get(), QStringLiteral("书籍类型框"))->currentText(), QStringLiteral("小说"));
    QCOMPARE(Edit(window.get(), QStringLiteral("条形码框"))->text(), QString());
    QCOMPARE(Edit(window.get(), QStringLiteral("图书编号框"))->text(), QStringLiteral("A0008"));
    QVERIFY(state.keepNumber);

    dialogs.clear();
    Position(window.get(), kNew);
    QCOMPARE(Edit(window.get(), QStringLiteral("编号后缀"))->text(), QStringLiteral("0008"));
    QCOMPARE(Edit(window.get(), QStringLiteral("图书编号框"))->text(), QStringLiteral("A0008"));
    QVERIFY(!state.keepNumber);
    QCOMPARE(fixture.Codes(kNumbered), QStringList{QStringLiteral("A0001")});
}

void TestFastEntry::acceptedSeriesAddsACopy() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;
    dialogs.queueButton(QMessageBox::Yes);

    StartNumbering(window.get(), QStringLiteral("A"), QStringLiteral("0007"), QStringLiteral("4"));
    Position(window.get(), kNumbered);
    QCOMPARE(dialogs.messages(), (QStringList{QStringLiteral("该条形码图书已经编号,是否为套书系列？"),
                                              QStringLiteral("成功增加套系图书！")}));
    QCOMPARE(fixture.Codes(kNumbered), (QStringList{QStringLiteral("A0001"), QStringLiteral("A0008")}));
    QCOMPARE(fixture.Remark(kNumbered, QStringLiteral("A0008")), QStringLiteral("套书系列"));
    QCOMPARE(Edit(window.get(), QStringLiteral("书籍名称框"))->text(), QStringLiteral("红楼梦"));

    // The next lookup moves on to the next number.
    dialogs.clear();
    Position(window.get(), kNew);
    QCOMPARE(Edit(window.get(), QStringLiteral("图书编号框"))->text(), QStringLiteral("A0009"));
}

void TestFastEntry::onlyTheLastUnnumberedRecordIsNumbered() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;

    StartNumbering(window.get(), QStringLiteral("X"), QStringLiteral("41"), QStringLiteral("3"));
    Position(window.get(), kUnnumbered);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("已经成功修改该图书条形码！")});
    QCOMPARE(dialogs.requests.value(0).title, QStringLiteral("成功："));
    QCOMPARE(fixture.Codes(kUnnumbered), (QStringList{QString(), QStringLiteral("X042")}));
    QCOMPARE(Edit(window.get(), QStringLiteral("书籍名称框"))->text(), QStringLiteral("西游记下"));

    // Now numbered: the same barcode asks the series question.
    dialogs.clear();
    Position(window.get(), kUnnumbered);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该条形码图书已经编号,是否为套书系列？")});
    QCOMPARE(fixture.Codes(kUnnumbered), (QStringList{QString(), QStringLiteral("X042")}));
}

void TestFastEntry::entryOfANewBook() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;
    FastEntryWindow* w = window.get();

    StartNumbering(w, QStringLiteral("N"), QStringLiteral("0099"), QStringLiteral("4"));
    Position(w, kNew);
    Find<QDateEdit>(w, QStringLiteral("入库日期框"))->setDate(QDate(2013, 2, 25));
    Type(w, QStringLiteral("书籍名称框"), QStringLiteral("水浒传"));
    Type(w, QStringLiteral("书名拼音框"), QStringLiteral("SHZ"));
    Type(w, QStringLiteral("作者框"), QStringLiteral("施耐庵"));
    Type(w, QStringLiteral("拥有数量框"), QStringLiteral("3"));
    Type(w, QStringLiteral("定价框"), QStringLiteral("42.8"));
    Type(w, QStringLiteral("进货价框"), QStringLiteral("30"));
    auto* type = Find<QComboBox>(w, QStringLiteral("书籍类型框"));
    QVERIFY(type->count() > 0);
    type->setCurrentIndex(0);
    dialogs.clear();
    QTest::mouseClick(Find<QPushButton>(w, QStringLiteral("录入保存")), Qt::LeftButton);

    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("已经添加！")});
    QCOMPARE(fixture.Codes(kNew), QStringList{QStringLiteral("N0100")});
    for (const QString& name : {QStringLiteral("条形码框"), QStringLiteral("图书编号框"), QStringLiteral("书籍名称框"),
                                QStringLiteral("书名拼音框"), QStringLiteral("作者框"), QStringLiteral("拥有数量框"),
                                QStringLiteral("定价框"), QStringLiteral("进货价框"), QStringLiteral("备注框")})
        QVERIFY2(Edit(w, name)->text().isEmpty(), qPrintable(name));
    QVERIFY(type->currentText().isEmpty());
    QVERIFY(!Find<QPushButton>(w, QStringLiteral("录入保存"))->isVisible());
    QLineEdit* lookup = Edit(w, QStringLiteral("条码定位"));
    QVERIFY(lookup->isEnabled());
    QCOMPARE(QApplication::focusWidget(), lookup);
    // Numbering goes on from the book just entered.
    QCOMPARE(Edit(w, QStringLiteral("编号后缀"))->text(), QStringLiteral("0100"));
}

void TestFastEntry::entryRefusals() {
    Fixture fixture;
    QVERIFY(fixture.valid);
    EntryState state;
    auto window = OpenWindow(fixture, state);
    QVERIFY(window);
    vxtest::DialogRecorder dialogs;
    FastEntryWindow* w = window.get();

    StartNumbering(w, QStringLiteral("N"), QStringLiteral("1"), QStringLiteral("4"));
    Position(w, QStringLiteral("978700000009"));
    Type(w, QStringLiteral("书籍名称框"), QStringLiteral("水浒传"));
    Type(w, QStringLiteral("作者框"), QStringLiteral("施耐庵"));
    Type(w, QStringLiteral("拥有数量框"), QStringLiteral("3"));
    Type(w, QStringLiteral("定价框"), QStringLiteral("42.8"));
    Type(w, QStringLiteral("进货价框"), QStringLiteral("30"));
    Find<QComboBox>(w, QStringLiteral("书籍类型框"))->setCurrentIndex(0);
    auto* save = Find<QPushButton>(w, QStringLiteral("录入保存"));

    // Twelve digits are too few.
    dialogs.clear();
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("[条形码] 不能不填或少于3位数")});

    // Thirteen with a space inside pass; the empty pinyin does not.
    Type(w, QStringLiteral("条形码框"), QStringLiteral("978700 0000099"));
    dialogs.clear();
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("信息不全！") + QString(20, u' ')});
    QVERIFY(save->isVisible());
    QCOMPARE(fixture.Codes(QStringLiteral("978700 0000099")), QStringList{});
}

QTEST_MAIN(TestFastEntry)
#include "tst_fastentry.moc"

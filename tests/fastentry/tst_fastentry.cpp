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

namespace {

// Returns null when Open fails on the fixture's database, so every caller must check the result. A
// window that never becomes active only raises a warning, and the test goes on.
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

// The small catalogue with the window open on it; the boxes it shows from
// then on are recorded.
struct Entry {
    // Member order matters: the fixture is declared first, so the database is seeded and the
    // connection opened before the default initializer of window calls OpenWindow. Members are
    // destroyed in reverse order, so the window goes before state and fixture.
    Fixture fixture;
    EntryState state;
    std::unique_ptr<FastEntryWindow> window = OpenWindow(fixture, state);
    vxtest::DialogRecorder dialogs;

    // False if any seeding insert failed or the window did not open; each test checks it before it
    // touches a control.
    bool ready() const { return fixture.valid && window; }
};

} // namespace

// Each slot builds its own Entry, so every case starts from the three seeded records with
// numbering off and no recorded boxes. Each _data slot supplies the rows for the slot of the same
// name.
class TestFastEntry : public QObject {
    Q_OBJECT
private slots:
    void positioningNeedsTextAndNumbering();
    void numbering_data();
    void numbering();
    void startNeedsAllThreeFields();
    void seriesQuestion_data();
    void seriesQuestion();
    void onlyTheLastUnnumberedRecordIsNumbered();
    void numberingCarriesOpenRentals();
    void entryOfANewBook();
    void entryRefusals();
};

void TestFastEntry::positioningNeedsTextAndNumbering() {
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();
    QLineEdit* lookup = Edit(w, QStringLiteral("条码定位"));

    lookup->setFocus();
    // Enter on an empty field is refused first, with a Critical box, before numbering is looked
    // at.
    QTest::keyClick(lookup, Qt::Key_Return);
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("请输入要查询的内容！")});
    QCOMPARE(e.dialogs.requests.value(0).title, QStringLiteral("提示"));
    QCOMPARE(e.dialogs.requests.value(0).icon, QMessageBox::Critical);

    e.dialogs.clear();
    QTest::keyClicks(lookup, kNumbered);
    // Space, Backspace and Tab are not lookups: no box appears and the text is still the barcode
    // as typed.
    QTest::keyClick(lookup, Qt::Key_Space);
    QTest::keyClick(lookup, Qt::Key_Backspace);
    QTest::keyClick(lookup, Qt::Key_Tab);
    QVERIFY(e.dialogs.requests.isEmpty());
    QCOMPARE(lookup->text(), kNumbered);

    lookup->setFocus();
    // Key_Enter triggers the same lookup as the Key_Return that Position sends.
    QTest::keyClick(lookup, Qt::Key_Enter);
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("请打开自动编号功能！")});
    QCOMPARE(e.dialogs.requests.value(0).title, QStringLiteral("错误："));
    QVERIFY(lookup->text().isEmpty());
    QVERIFY(Edit(w, QStringLiteral("编号后缀"))->text().isEmpty());
    // The counter stays 0 because 开始 was never clicked. lookupBarcode still holds the refused
    // barcode, and the catalogue is untouched.
    QCOMPARE(e.state.numberCounter, 0);
    QCOMPARE(e.state.lookupBarcode, kNumbered);
    QCOMPARE(e.fixture.Codes(kNumbered), QStringList{QStringLiteral("A0001")});
}

// The rows expect the suffix to be incremented as a number and left-padded with zeros to the
// length, but never cut. For example, "7" with length 3 gives "008", and "999" with length 2 gives
// "1000" with all four digits kept.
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
    // 0009 plus one is 10, and padding to four digits gives 0010, so the carry stays inside the
    // width.
    QTest::newRow("carry") << "B"
                           << "0009"
                           << "4"
                           << "0010"
                           << "B0010";
    // Length 0 asks for no padding, so 5 becomes 6 with no zeros.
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
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();

    // After a successful start the prefix field is locked. An unknown barcode then gives a
    // Warning, fills 图书编号框 with prefix plus the new suffix, copies the barcode to 条形码框, shows
    // 录入保存, and empties and disables the lookup.
    StartNumbering(w, prefix, suffix, length);
    QVERIFY(e.dialogs.requests.isEmpty());
    QVERIFY(!Edit(w, QStringLiteral("编号前缀"))->isEnabled());
    Position(w, kNew);

    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("该图书还没有入库，是否马上入库！")});
    QCOMPARE(e.dialogs.requests.value(0).icon, QMessageBox::Warning);
    QCOMPARE(Edit(w, QStringLiteral("编号后缀"))->text(), newSuffix);
    QCOMPARE(Edit(w, QStringLiteral("图书编号框"))->text(), code);
    QCOMPARE(Edit(w, QStringLiteral("条形码框"))->text(), kNew);
    QVERIFY(Find<QPushButton>(w, QStringLiteral("录入保存"))->isVisible());
    QVERIFY(!Edit(w, QStringLiteral("条码定位"))->isEnabled());
    QVERIFY(Edit(w, QStringLiteral("条码定位"))->text().isEmpty());
}

void TestFastEntry::startNeedsAllThreeFields() {
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();
    auto* start = Find<QCheckBox>(w, QStringLiteral("选择框1"));

    // An empty suffix is refused under the title 图书提示. The box stays unchecked and the fields stay
    // editable.
    StartNumbering(w, QStringLiteral("A"), QString(), QStringLiteral("4"));
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("请输入自动编号内容！")});
    QCOMPARE(e.dialogs.requests.value(0).title, QStringLiteral("图书提示"));
    QVERIFY(!start->isChecked());
    QVERIFY(Edit(w, QStringLiteral("编号前缀"))->isEnabled());

    // Unchecking gives the fields back, empty, and the counter with them.
    e.dialogs.clear();
    StartNumbering(w, QStringLiteral("A"), QStringLiteral("0007"), QStringLiteral("4"));
    QVERIFY(start->isChecked());
    // The counter holds the suffix as an integer, so "0007" gives 7.
    QCOMPARE(e.state.numberCounter, 7);
    QTest::mouseClick(start, Qt::LeftButton);
    QVERIFY(!start->isChecked());
    QVERIFY(Edit(w, QStringLiteral("编号后缀"))->isEnabled());
    QVERIFY(Edit(w, QStringLiteral("编号后缀"))->text().isEmpty());
    QCOMPARE(e.state.numberCounter, 0);
    QVERIFY(e.dialogs.requests.isEmpty());
}

// Both rows start at A/0007/4 and look up kNumbered. They differ only in the Yes or No answer to
// the set question and in what that answer leaves behind.
void TestFastEntry::seriesQuestion_data() {
    QTest::addColumn<bool>("series");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("remark");
    QTest::addColumn<bool>("keepNumber");
    QTest::addColumn<QString>("nextSuffix");
    QTest::addColumn<QString>("nextCode");
    const QString question = QStringLiteral("该条形码图书已经编号,是否为套书系列？");
    // No: nothing is written and the number is offered again.
    QTest::newRow("declined") << false << QStringList{question} << QStringList{"A0001"} << QStringLiteral("<none>")
                              << true << QStringLiteral("0008") << QStringLiteral("A0008");
    // Yes: a copy with the number, marked as part of a set; the next lookup
    // moves on to the next number.
    QTest::newRow("accepted") << true << QStringList{question, QStringLiteral("成功增加套系图书！")}
                              << QStringList{"A0001", "A0008"} << QStringLiteral("套书系列") << false
                              << QStringLiteral("0009") << QStringLiteral("A0009");
}

// A numbered barcode asks whether the book belongs to a set; its record is
// shown whatever the answer.
void TestFastEntry::seriesQuestion() {
    QFETCH(bool, series);
    QFETCH(QStringList, messages);
    QFETCH(QStringList, codes);
    QFETCH(QString, remark);
    QFETCH(bool, keepNumber);
    QFETCH(QString, nextSuffix);
    QFETCH(QString, nextCode);
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();
    // The answer must be queued before the lookup, because the question is asked inside Position.
    e.dialogs.queueButton(series ? QMessageBox::Yes : QMessageBox::No);

    StartNumbering(w, QStringLiteral("A"), QStringLiteral("0007"), QStringLiteral("4"));
    Position(w, kNumbered);
    QCOMPARE(e.dialogs.messages(), messages);
    QCOMPARE(e.dialogs.requests.value(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(Edit(w, QStringLiteral("书籍名称框"))->text(), QStringLiteral("红楼梦"));
    QCOMPARE(Edit(w, QStringLiteral("定价框"))->text(), QStringLiteral("35.5"));
    QCOMPARE(Edit(w, QStringLiteral("拥有数量框"))->text(), QStringLiteral("2"));
    QCOMPARE(Find<QComboBox>(w, QStringLiteral("书籍类型框"))->currentText(), QStringLiteral("小说"));
    // Whatever the answer, the record's details are shown, 条形码框 is left empty and 图书编号框 offers
    // A0008, which is 7 plus one padded to four digits.
    QCOMPARE(Edit(w, QStringLiteral("条形码框"))->text(), QString());
    QCOMPARE(Edit(w, QStringLiteral("图书编号框"))->text(), QStringLiteral("A0008"));
    // Declining writes nothing and sets keepNumber, so A0008 is not used up. Accepting inserts a
    // copy numbered A0008 with the remark 套书系列 and leaves keepNumber clear.
    QCOMPARE(e.state.keepNumber, keepNumber);
    QCOMPARE(e.fixture.Codes(kNumbered), codes);
    QCOMPARE(e.fixture.Remark(kNumbered, QStringLiteral("A0008")), remark);

    e.dialogs.clear();
    // The next unknown barcode gets 0008 again after a decline, or 0009 after an accept. Either
    // way keepNumber is cleared afterwards and no further kNumbered record appears.
    Position(w, kNew);
    QCOMPARE(Edit(w, QStringLiteral("编号后缀"))->text(), nextSuffix);
    QCOMPARE(Edit(w, QStringLiteral("图书编号框"))->text(), nextCode);
    QVERIFY(!e.state.keepNumber);
    QCOMPARE(e.fixture.Codes(kNumbered), codes);
}

// kUnnumbered has two records with no number. The lookup numbers only the later one by 自动编号
// (西游记下), as X042, which is 41 plus one padded to three digits. The earlier record keeps its empty
// code, and the shown record is 西游记下.
void TestFastEntry::onlyTheLastUnnumberedRecordIsNumbered() {
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();

    StartNumbering(w, QStringLiteral("X"), QStringLiteral("41"), QStringLiteral("3"));
    Position(w, kUnnumbered);
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("已经成功修改该图书条形码！")});
    QCOMPARE(e.dialogs.requests.value(0).title, QStringLiteral("成功："));
    QCOMPARE(e.fixture.Codes(kUnnumbered), (QStringList{QString(), QStringLiteral("X042")}));
    QCOMPARE(Edit(w, QStringLiteral("书籍名称框"))->text(), QStringLiteral("西游记下"));

    // Now numbered: the same barcode asks the series question.
    e.dialogs.clear();
    // With no answer queued for the set question, no copy is added and the codes are as before.
    Position(w, kUnnumbered);
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("该条形码图书已经编号,是否为套书系列？")});
    QCOMPARE(e.fixture.Codes(kUnnumbered), (QStringList{QString(), QStringLiteral("X042")}));
}

// The number given to an unnumbered book that is out reaches its open
// rentals in the same transaction: the copy can still be returned. The
// other record's rental and a returned one stay as they were.
void TestFastEntry::numberingCarriesOpenRentals() {
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();
    // Each rental starts with an empty 图书编号. The third bound value is 是否归还: 否 for a book still
    // out, 是 for one returned.
    const QString rental = QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,"
                                          "借书日期,日租金,是否归还) values('0000000000001','张三',?,'',?,27,"
                                          "'2024-7-1',0.5,?)");
    // The rows are inserted in this order: an open rental of 西游记下, a returned one of 西游记下, then an
    // open one of 西游记上. They are read back by 自动编号 in the same order.
    QCOMPARE(e.fixture.connection.Execute(rental, {kUnnumbered, QStringLiteral("西游记下"), QStringLiteral("否")}), 1);
    QCOMPARE(e.fixture.connection.Execute(rental, {kUnnumbered, QStringLiteral("西游记下"), QStringLiteral("是")}), 1);
    QCOMPARE(e.fixture.connection.Execute(rental, {kUnnumbered, QStringLiteral("西游记上"), QStringLiteral("否")}), 1);

    StartNumbering(w, QStringLiteral("X"), QStringLiteral("41"), QStringLiteral("3"));
    Position(w, kUnnumbered);
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("已经成功修改该图书条形码！")});
    QCOMPARE(e.fixture.Codes(kUnnumbered), (QStringList{QString(), QStringLiteral("X042")}));
    DbRecordset rows;
    rows.Bind(&e.fixture.connection);
    QVERIFY(rows.OpenSql(QStringLiteral("select 图书名称,图书编号,是否归还 from 租借表 order by 自动编号")));
    QStringList rentals;
    // MoveNext sits in the loop header, so each row is read once and the cursor moves on even
    // though the body has no early exit.
    for (int i = 0; i < rows.RecordCount(); ++i, rows.MoveNext()) {
        QString title;
        QString code;
        QString back;
        rows.ReadText(QStringLiteral("图书名称"), title);
        rows.ReadText(QStringLiteral("图书编号"), code);
        rows.ReadText(QStringLiteral("是否归还"), back);
        rentals.append(title + u'/' + code + u'/' + back);
    }
    // Only the open rental whose title matches the numbered record receives X042. The returned
    // rental and the other title's rental keep their empty codes.
    QCOMPARE(rentals, (QStringList{QStringLiteral("西游记下/X042/否"), QStringLiteral("西游记下//是"),
                                   QStringLiteral("西游记上//否")}));
}

void TestFastEntry::entryOfANewBook() {
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();

    // Suffix 0099 with length 4 means the new book is numbered N0100.
    StartNumbering(w, QStringLiteral("N"), QStringLiteral("0099"), QStringLiteral("4"));
    Position(w, kNew);
    // The date is set directly because Type only handles line edits.
    Find<QDateEdit>(w, QStringLiteral("入库日期框"))->setDate(QDate(2013, 2, 25));
    Type(w, QStringLiteral("书籍名称框"), QStringLiteral("水浒传"));
    Type(w, QStringLiteral("书名拼音框"), QStringLiteral("SHZ"));
    Type(w, QStringLiteral("作者框"), QStringLiteral("施耐庵"));
    Type(w, QStringLiteral("拥有数量框"), QStringLiteral("3"));
    Type(w, QStringLiteral("定价框"), QStringLiteral("42.8"));
    Type(w, QStringLiteral("进货价框"), QStringLiteral("30"));
    auto* type = Find<QComboBox>(w, QStringLiteral("书籍类型框"));
    // Index 0 is chosen so the type is filled; the count check makes sure such an item exists.
    QVERIFY(type->count() > 0);
    type->setCurrentIndex(0);
    // The boxes from positioning are dropped, so only the save's own message is compared.
    e.dialogs.clear();
    QTest::mouseClick(Find<QPushButton>(w, QStringLiteral("录入保存")), Qt::LeftButton);

    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("已经添加！")});
    QCOMPARE(e.fixture.Codes(kNew), QStringList{QStringLiteral("N0100")});
    // A successful save empties every entry field, including 备注框, which was never typed into.
    for (const QString& name : {QStringLiteral("条形码框"), QStringLiteral("图书编号框"), QStringLiteral("书籍名称框"),
                                QStringLiteral("书名拼音框"), QStringLiteral("作者框"), QStringLiteral("拥有数量框"),
                                QStringLiteral("定价框"), QStringLiteral("进货价框"), QStringLiteral("备注框")})
        QVERIFY2(Edit(w, name)->text().isEmpty(), qPrintable(name));
    QVERIFY(type->currentText().isEmpty());
    QVERIFY(!Find<QPushButton>(w, QStringLiteral("录入保存"))->isVisible());
    QLineEdit* lookup = Edit(w, QStringLiteral("条码定位"));
    QVERIFY(lookup->isEnabled());
    // Focus returns to the re-enabled lookup, ready for the next scan.
    QCOMPARE(QApplication::focusWidget(), lookup);
    // Numbering goes on from the book just entered.
    QCOMPARE(Edit(w, QStringLiteral("编号后缀"))->text(), QStringLiteral("0100"));
}

void TestFastEntry::entryRefusals() {
    Entry e;
    QVERIFY(e.ready());
    FastEntryWindow* w = e.window.get();

    StartNumbering(w, QStringLiteral("N"), QStringLiteral("1"), QStringLiteral("4"));
    // This barcode is one digit shorter than kNew and is not in the catalogue, so the entry opens
    // with it in 条形码框.
    Position(w, QStringLiteral("978700000009"));
    Type(w, QStringLiteral("书籍名称框"), QStringLiteral("水浒传"));
    Type(w, QStringLiteral("作者框"), QStringLiteral("施耐庵"));
    Type(w, QStringLiteral("拥有数量框"), QStringLiteral("3"));
    Type(w, QStringLiteral("定价框"), QStringLiteral("42.8"));
    Type(w, QStringLiteral("进货价框"), QStringLiteral("30"));
    Find<QComboBox>(w, QStringLiteral("书籍类型框"))->setCurrentIndex(0);
    auto* save = Find<QPushButton>(w, QStringLiteral("录入保存"));

    // Twelve digits are too few.
    e.dialogs.clear();
    QTest::mouseClick(save, Qt::LeftButton);
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("[条形码] 不能不填或少于3位数")});

    // Thirteen with a space inside pass; the empty pinyin does not.
    Type(w, QStringLiteral("条形码框"), QStringLiteral("978700 0000099"));
    e.dialogs.clear();
    QTest::mouseClick(save, Qt::LeftButton);
    // The message carries twenty trailing spaces and is compared exactly. The entry stays open and
    // nothing is written under the spaced barcode.
    QCOMPARE(e.dialogs.messages(), QStringList{QStringLiteral("信息不全！") + QString(20, u' ')});
    QVERIFY(save->isVisible());
    QCOMPARE(e.fixture.Codes(QStringLiteral("978700 0000099")), QStringList{});
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot in the
// order they are declared.
QTEST_MAIN(TestFastEntry)
#include "tst_fastentry.moc"

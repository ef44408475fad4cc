// The book record window through its real widgets on a real encrypted
// database: opening over the book list, the pinyin, the add through the
// catalogue's checks with the set-book question, modify and delete
// ("删除当前记录" on the lists: tst_recordcommands).

#include "recordfixture.h"
#include "records/bookwindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace recordtest;
using vx::records::BookWindow;

namespace {
const QString kIncomplete = QStringLiteral("信息不全！                    ");
}

class TestBookWindow : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void opensOverChosenRow();
    void opensEmptyWithoutRow();
    void pinyin();
    void barcodeRule_data();
    void barcodeRule();
    void addChecksAndNumbers_data();
    void addChecksAndNumbers();
    void existingBarcode();
    void busyWhileAsking();
    void modify();
    void modifyCancelledOrVanished();
    void deleteFromWindow();
    void secondOpening();
    void modifyCarriesOpenRentals_data();
    void modifyCarriesOpenRentals();
    void deleteChecksStoredRecord();

private:
    BookWindow* Open(int row);
    void Click(const QString& name) { QTest::mouseClick(Find<QPushButton>(m_window, name), Qt::LeftButton); }
    QLineEdit* E(const QString& name) { return Edit(m_window, name); }
    QString Label(const QString& name) { return Find<QLabel>(m_window, name)->text(); }
    // Fills every field of a new book.
    void TypeBook(const QString& barcode);
    vx::DialogRequest LastBox() const { return m_dialogs->requests.value(m_dialogs->requests.size() - 1); }

    std::unique_ptr<Fixture> m_fixture;
    std::unique_ptr<vxtest::DialogRecorder> m_dialogs;
    QPointer<BookWindow> m_window;
};

void TestBookWindow::init() {
    m_fixture = std::make_unique<Fixture>();
    QVERIFY(m_fixture->valid);
    m_dialogs = std::make_unique<vxtest::DialogRecorder>();
}

void TestBookWindow::cleanup() {
    m_fixture.reset(); // closes the windows with their host
    m_dialogs.reset();
}

BookWindow* TestBookWindow::Open(int row) {
    if (row >= 0)
        Fixture::Choose(m_fixture->bookView, row);
    m_window = m_fixture->windows->OpenBookWindow();
    return m_window;
}

void TestBookWindow::TypeBook(const QString& barcode) {
    Type(E(QStringLiteral("条形码框")), barcode);
    Type(E(QStringLiteral("图书编号框")), QStringLiteral("B0100"));
    Type(E(QStringLiteral("书籍名称框")), QStringLiteral("三国演义"));
    Find<QComboBox>(m_window, QStringLiteral("书籍类型框"))->setCurrentIndex(0);
    Type(E(QStringLiteral("作者框")), QStringLiteral("罗贯中"));
    Type(E(QStringLiteral("拥有数量框")), QStringLiteral("2"));
    Type(E(QStringLiteral("定价框")), QStringLiteral("45.5"));
    Type(E(QStringLiteral("进货价框")), QStringLiteral("30"));
    Find<QPlainTextEdit>(m_window, QStringLiteral("备注框"))->setPlainText(QStringLiteral("新书"));
    Find<QDateEdit>(m_window, QStringLiteral("入库日期框"))->setDate(QDate(2024, 6, 1));
}

void TestBookWindow::opensOverChosenRow() {
    QVERIFY(Open(0));
    QCOMPARE(m_window->objectName(), QStringLiteral("BookWindow"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("图书管理"));
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_window->currentRecordId(), QStringLiteral("1"));
    const QStringList fields = {"条形码框", "图书编号框", "书籍名称框", "书名拼音框", "作者框",
                                "出版社框", "定价框",     "进货价框",   "拥有数量框"};
    QStringList shown;
    for (const QString& name : fields)
        shown.append(E(name)->text());
    QCOMPARE(shown, QStringList({kRedBarcode, "A0001", "红楼梦", "HLM", "曹雪芹", "人民文学", "59.7", "41.5", "3"}));
    auto* type = Find<QComboBox>(m_window, QStringLiteral("书籍类型框"));
    QCOMPARE(type->currentText(), QStringLiteral("小说"));
    QCOMPARE(type->count(), 2);
    QCOMPARE(Find<QDateEdit>(m_window, QStringLiteral("入库日期框"))->date(), QDate(2013, 2, 25));
    QCOMPARE(Find<QPlainTextEdit>(m_window, QStringLiteral("备注框"))->toPlainText(), QStringLiteral("精装"));
    QCOMPARE(Label(QStringLiteral("借出数量签")), QStringLiteral("2"));
    QCOMPARE(Label(QStringLiteral("被借次数签")), QStringLiteral("9"));
    QCOMPARE(Label(QStringLiteral("在库情况签")), QStringLiteral("有库存"));
    QVERIFY(m_dialogs->requests.isEmpty());

    // Every copy out: none in stock.
    m_window->close();
    QTRY_VERIFY(!m_window);
    QVERIFY(Exec(m_fixture->connection, QStringLiteral("update 图书表 set 是否借出=3 where 自动编号=1")) == 1);
    m_fixture->Reload();
    QVERIFY(Open(0));
    QCOMPARE(Label(QStringLiteral("在库情况签")), QStringLiteral("无库存"));
}

void TestBookWindow::opensEmptyWithoutRow() {
    // The list has a current row, but it is not selected.
    Fixture::Choose(m_fixture->bookView, 0);
    Fixture::Unchoose(m_fixture->bookView);
    QVERIFY(Open(-1));
    QVERIFY(m_window->currentRecordId().isEmpty());
    QVERIFY(E(QStringLiteral("条形码框"))->text().isEmpty());
    QVERIFY(Find<QComboBox>(m_window, QStringLiteral("书籍类型框"))->currentText().isEmpty());
    QCOMPARE(Find<QDateEdit>(m_window, QStringLiteral("入库日期框"))->date(), QDate::currentDate());
    QCOMPARE(Label(QStringLiteral("借出数量签")), QStringLiteral("0"));
    // Only an add can work.
    Click(QStringLiteral("修改保存"));
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({kIncomplete, kIncomplete}));
}

void TestBookWindow::pinyin() {
    QVERIFY(Open(-1));
    QVERIFY(ShowActive(m_window));
    Type(E(QStringLiteral("书籍名称框")), QStringLiteral("安徒生童话abc"));
    QCOMPARE(E(QStringLiteral("书名拼音框"))->text(), QStringLiteral("安TSTHABC"));
    Type(E(QStringLiteral("书籍名称框")), QStringLiteral("长城"));
    QCOMPARE(E(QStringLiteral("书名拼音框"))->text(), QStringLiteral("CC"));
    // Letters typed into the pinyin field itself become capitals.
    QLineEdit* pinyin = E(QStringLiteral("书名拼音框"));
    pinyin->setFocus();
    pinyin->end(false);
    QTest::keyClicks(pinyin, QStringLiteral("xy"));
    QCOMPARE(pinyin->text(), QStringLiteral("CCXY"));
}

// The window goes through the catalogue's checks (tst_catalogue holds every
// case of them): one barcode refused, one taken as typed.
void TestBookWindow::barcodeRule_data() {
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("12 digits") << "978702000220" << false;
    QTest::newRow("13 digits with inner spaces") << "978 7020 00 2207" << true;
}

void TestBookWindow::barcodeRule() {
    QFETCH(QString, barcode);
    QFETCH(bool, accepted);
    QVERIFY(Open(-1));
    QVERIFY(ShowActive(m_window));
    TypeBook(barcode);
    const int before = m_fixture->Count(QStringLiteral("select count(*) as n from 图书表"));
    Click(QStringLiteral("录入保存"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    const vx::DialogRequest box = m_dialogs->requests.first();
    if (!accepted) {
        QCOMPARE(box.text, QStringLiteral("[条形码] 不能不填或少于3位数"));
        QCOMPARE(box.title, QStringLiteral("提示"));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表")), before);
        QCOMPARE(E(QStringLiteral("条形码框"))->text(), barcode); // nothing cleared
        return;
    }
    QCOMPARE(box.text, QStringLiteral("已经添加！"));
    QCOMPARE(box.title, QStringLiteral("成功："));
    // Stored as typed, spaces included, each field from its box.
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 条形码=? and 图书编号='B0100' "
                                             "and 图书名称='三国演义' and 书名拼音='SGYY' and 作者='罗贯中' and "
                                             "入库日期='2024-06-01 00:00:00' and 定价=45.5 and 进货价=30 and "
                                             "拥有数量=2 and 是否借出=0 and 被借次数=0 and 备注='新书'"),
                              {barcode}),
             1);
    // The list is not changed by an add; the window stays open, empty.
    QCOMPARE(m_fixture->bookView.model()->rowCount(), 2);
    QVERIFY(m_window->isVisible());
    QVERIFY(E(QStringLiteral("条形码框"))->text().isEmpty());
    QVERIFY(E(QStringLiteral("书名拼音框"))->text().isEmpty());
    QVERIFY(Label(QStringLiteral("在库情况签")).isEmpty());
    QCOMPARE(Find<QDateEdit>(m_window, QStringLiteral("入库日期框"))->date(), QDate(2024, 6, 1));
}

// One row per kind of outcome of the catalogue's checks, through the boxes
// (every case of the checks is in tst_catalogue).
void TestBookWindow::addChecksAndNumbers_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("message");
    QTest::newRow("book code") << "图书编号框" << kIncomplete;
    QTest::newRow("publisher may stay empty") << "出版社框"
                                              << "已经添加！";
    QTest::newRow("price of a point only") << "定价框=."
                                           << "[图书定价] 必须是数字";
}

void TestBookWindow::addChecksAndNumbers() {
    QFETCH(QString, field);
    QFETCH(QString, message);
    QVERIFY(Open(-1));
    QVERIFY(ShowActive(m_window));
    TypeBook(QStringLiteral("9787101003048"));
    const QStringList assignment = field.split(u'=');
    Type(E(assignment.first()), assignment.value(1));
    Click(QStringLiteral("录入保存"));
    QCOMPARE(m_dialogs->messages(), QStringList({message}));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表")), message == "已经添加！" ? 3 : 2);

    // The number boxes take what their kind allows.
    QLineEdit* count = E(QStringLiteral("拥有数量框"));
    Type(count, QStringLiteral("1.5-x2"));
    QCOMPARE(count->text(), QStringLiteral("152"));
    QLineEdit* price = E(QStringLiteral("定价框"));
    Type(price, QStringLiteral("-12.5.0a"));
    QCOMPARE(price->text(), QStringLiteral("12.50"));
}

void TestBookWindow::existingBarcode() {
    QVERIFY(Open(-1));
    QVERIFY(ShowActive(m_window));
    // No: every field is cleared, the date kept, the barcode field focused.
    TypeBook(kRedBarcode);
    m_dialogs->queueButton(QMessageBox::No);
    Click(QStringLiteral("录入保存"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_dialogs->requests.first().text, QStringLiteral("该条形码图书已经存在,是否为套书系列？"));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("提示"));
    QCOMPARE(m_dialogs->requests.first().buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_dialogs->requests.first().icon, QMessageBox::Question);
    for (const char* name : {"条形码框", "图书编号框", "书籍名称框", "书名拼音框", "作者框", "出版社框", "拥有数量框",
                             "定价框", "进货价框"})
        QVERIFY2(E(QString::fromUtf8(name))->text().isEmpty(), name);
    QVERIFY(Find<QComboBox>(m_window, QStringLiteral("书籍类型框"))->currentText().isEmpty());
    QVERIFY(Find<QPlainTextEdit>(m_window, QStringLiteral("备注框"))->toPlainText().isEmpty());
    QCOMPARE(Find<QDateEdit>(m_window, QStringLiteral("入库日期框"))->date(), QDate(2024, 6, 1));
    QVERIFY(E(QStringLiteral("条形码框"))->hasFocus());
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 条形码=?"), {kRedBarcode}), 1);

    // Yes: a second record with the series remark, whatever was typed.
    m_dialogs->clear();
    TypeBook(kRedBarcode);
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("录入保存"));
    QCOMPARE(m_dialogs->messages(), QStringList({"该条形码图书已经存在,是否为套书系列？", "已经添加！"}));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 条形码=?"), {kRedBarcode}), 2);
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 3, QStringLiteral("备注")), QStringLiteral("套系图书"));
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 3, QStringLiteral("图书名称")), QStringLiteral("三国演义"));
}

void TestBookWindow::busyWhileAsking() {
    QVERIFY(Open(-1));
    QVERIFY(ShowActive(m_window));
    TypeBook(kRedBarcode);
    // While the set-book question is open, another click on 录入 or 修改
    // does nothing.
    int nested = 0;
    vx::SetDialogResponder([&](const vx::DialogRequest& request) {
        m_dialogs->requests.append(request);
        vx::DialogAnswer answer;
        if (request.text.startsWith(QStringLiteral("该条形码"))) {
            ++nested;
            m_window->Add();
            m_window->Modify();
            answer.button = QMessageBox::Yes;
        }
        return answer;
    });
    Click(QStringLiteral("录入保存"));
    QCOMPARE(nested, 1);
    QCOMPARE(m_dialogs->messages(), QStringList({"该条形码图书已经存在,是否为套书系列？", "已经添加！"}));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 条形码=?"), {kRedBarcode}), 2);
}

void TestBookWindow::modify() {
    QVERIFY(Open(0));
    QVERIFY(ShowActive(m_window));
    Type(E(QStringLiteral("书籍名称框")), QStringLiteral("红楼梦新版"));
    Type(E(QStringLiteral("拥有数量框")), QString());
    Type(E(QStringLiteral("定价框")), QStringLiteral("88.8"));
    Find<QComboBox>(m_window, QStringLiteral("书籍类型框"))->setEditText(QStringLiteral("文集"));
    Find<QDateEdit>(m_window, QStringLiteral("入库日期框"))->setDate(QDate(2020, 1, 2));
    // The list has moved on meanwhile: the row is found by its number.
    Fixture::Choose(m_fixture->bookView, 1);
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("修改保存"));
    QCOMPARE(m_dialogs->requests.size(), 2);
    QCOMPARE(m_dialogs->requests.at(0).text, QStringLiteral("确认要保存修改吗？"));
    QCOMPARE(m_dialogs->requests.at(0).title, QStringLiteral("询问"));
    QCOMPARE(m_dialogs->requests.at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
    QCOMPARE(m_dialogs->requests.at(0).icon, QMessageBox::Question);
    QCOMPARE(m_dialogs->requests.at(1).text, QStringLiteral("已经修改！"));
    QCOMPARE(m_dialogs->requests.at(1).title, QStringLiteral("成功："));

    // An empty count is stored as 0; the counters are not written.
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("拥有数量")), QStringLiteral("0"));
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("图书名称")), QStringLiteral("红楼梦新版"));
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("书名拼音")), QStringLiteral("HLMXB"));
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("是否借出")), QStringLiteral("2"));
    // The list row shows the fields as typed: column 12 empty, 13 and 14 kept.
    QCOMPARE(Fixture::RowTexts(m_fixture->bookView, 0),
             QStringList({"1", kRedBarcode, "A0001", "红楼梦新版", "HLMXB", "文集", "曹雪芹", "人民文学",
                          "2020年1月2日", "88.8", "41.5", "精装", "", "2", "9"}));
    QCOMPARE(Fixture::RowTexts(m_fixture->bookView, 1).at(3), QStringLiteral("西游记"));

    // The window is empty and holds no record any more.
    QVERIFY(E(QStringLiteral("书籍名称框"))->text().isEmpty());
    QVERIFY(Label(QStringLiteral("在库情况签")).isEmpty());
    m_dialogs->clear();
    Click(QStringLiteral("修改保存"));
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({kIncomplete, kIncomplete}));
    QCOMPARE(m_dialogs->requests.first().title, QStringLiteral("提示："));
}

void TestBookWindow::modifyCancelledOrVanished() {
    QVERIFY(Open(0));
    QVERIFY(ShowActive(m_window));
    Type(E(QStringLiteral("作者框")), QStringLiteral("高鹗"));
    m_dialogs->queueButton(QMessageBox::Cancel);
    Click(QStringLiteral("修改保存"));
    QCOMPARE(m_dialogs->requests.size(), 1);
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("作者")), QStringLiteral("曹雪芹"));
    QCOMPARE(m_window->currentRecordId(), QStringLiteral("1"));

    // Removed at another workstation: said so, nothing stored, the list row
    // and the fields stay.
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QCOMPARE(other.Execute(QStringLiteral("delete from 图书表 where 自动编号=1")), 1);
    m_dialogs->clear();
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("修改保存"));
    QCOMPARE(m_dialogs->messages(), QStringList({"确认要保存修改吗？", "该图书记录已经不存在！"}));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表")), 1);
    QCOMPARE(Fixture::RowTexts(m_fixture->bookView, 0).at(6), QStringLiteral("曹雪芹"));
    QCOMPARE(E(QStringLiteral("作者框"))->text(), QStringLiteral("高鹗"));
}

void TestBookWindow::deleteFromWindow() {
    // 红楼梦 has rentals out under its title and barcode: refused.
    QVERIFY(Open(0));
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"是否删除图书编号为：A0001图书名为：红楼梦的记录?",
                                                 "该书籍还有已借出但未归还的记录,不能删除!"}));
    QCOMPARE(m_dialogs->requests.at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(m_dialogs->requests.at(0).title, QStringLiteral("提示："));
    QCOMPARE(m_dialogs->requests.at(1).title, QStringLiteral("提示"));
    QCOMPARE(m_dialogs->requests.at(1).icon, QMessageBox::Warning);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表")), 2);
    QCOMPARE(E(QStringLiteral("书籍名称框"))->text(), QStringLiteral("红楼梦"));

    // 西游记's barcode is out under another title only: deleted, and its row
    // leaves the list.
    m_window->close();
    m_dialogs->clear();
    QVERIFY(Open(1));
    m_dialogs->queueButton(QMessageBox::No);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表")), 2);
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"是否删除图书编号为：A0002图书名为：西游记的记录?",
                                                 "是否删除图书编号为：A0002图书名为：西游记的记录?", "已经删除！"}));
    QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("提示："));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 自动编号=2")), 0);
    QCOMPARE(m_fixture->bookView.model()->rowCount(), 1);
    QCOMPARE(Fixture::RowTexts(m_fixture->bookView, 0).at(0), QStringLiteral("1"));
    QVERIFY(E(QStringLiteral("条形码框"))->text().isEmpty());
    m_dialogs->clear();
    Click(QStringLiteral("修改保存"));
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({kIncomplete, kIncomplete}));

    // A window holding a record, while the list has no chosen row.
    m_window->close();
    QVERIFY(Open(0));
    Fixture::Unchoose(m_fixture->bookView);
    m_dialogs->clear();
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages(), QStringList({"请选择要删除的图书记录！"}));
}

void TestBookWindow::secondOpening() {
    BookWindow* first = Open(0);
    QVERIFY(first);
    // The same record again: the open window, with what was typed into it.
    Type(Edit(first, QStringLiteral("作者框")), QStringLiteral("曹雪芹 著"));
    QCOMPARE(Open(0), first);
    QCOMPARE(Edit(first, QStringLiteral("作者框"))->text(), QStringLiteral("曹雪芹 著"));
    // Another record: another window.
    BookWindow* second = Open(1);
    QVERIFY(second && second != first);
    QCOMPARE(second->currentRecordId(), QStringLiteral("2"));
    QCOMPARE(m_fixture->windows->bookWindows().size(), 2);
    // Closing ("取消") destroys the window and saves nothing.
    QTest::mouseClick(Find<QPushButton>(second, QStringLiteral("取消按钮")), Qt::LeftButton);
    QTRY_COMPARE(m_fixture->windows->bookWindows().size(), 1);
    QCOMPARE(m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("作者")), QStringLiteral("曹雪芹"));
}

void TestBookWindow::modifyCarriesOpenRentals_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::newRow("title") << "书籍名称框"
                           << "红楼梦（精装）";
    QTest::newRow("book number") << "图书编号框"
                                 << "A0009";
    QTest::newRow("barcode") << "条形码框"
                             << "9787020002999";
}

// A rental finds its book by barcode, number and title: when one of them
// changes, the copies out follow the record, so they can still be returned
// and still keep it from being deleted. Returned rentals are history and
// stay as they were.
void TestBookWindow::modifyCarriesOpenRentals() {
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QVERIFY(Open(0));
    Type(E(field), typed);
    m_dialogs->queueButton(QMessageBox::Ok);
    Click(QStringLiteral("修改保存"));
    QCOMPARE(m_dialogs->messages(), QStringList({"确认要保存修改吗？", "已经修改！"}));
    const QString barcode = m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("条形码"));
    const QString code = m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("图书编号"));
    const QString title = m_fixture->Value(QStringLiteral("图书表"), 1, QStringLiteral("图书名称"));
    const QString rentalsOf =
        QStringLiteral("select count(*) as n from 租借表 where 条形码=? and 图书编号=? and 图书名称=? and 是否归还=?");
    QCOMPARE(m_fixture->Count(rentalsOf, {barcode, code, title, QStringLiteral("否")}), 2);
    QCOMPARE(m_fixture->Count(rentalsOf,
                              {kRedBarcode, QStringLiteral("A0001"), QStringLiteral("红楼梦"), QStringLiteral("是")}),
             1);
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 租借表 where 是否归还='否'")), 3);

    m_window->close();
    m_fixture->Reload();
    m_dialogs->clear();
    QVERIFY(Open(0));
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("该书籍还有已借出但未归还的记录,不能删除!"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表")), 2);
}

// 删除 looks for rentals of the record as stored, not of what the fields
// show: a title typed over does not let a book that is out be deleted.
void TestBookWindow::deleteChecksStoredRecord() {
    QVERIFY(Open(0));
    Type(E(QStringLiteral("书籍名称框")), QStringLiteral("别的书"));
    Type(E(QStringLiteral("条形码框")), QStringLiteral("9787111111111"));
    m_dialogs->queueButton(QMessageBox::Yes);
    Click(QStringLiteral("删除按钮"));
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("该书籍还有已借出但未归还的记录,不能删除!"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 自动编号=1")), 1);

    // The list's row, stale after a change at another workstation, is not
    // what counts either.
    // There 西游记 gets a new title and is lent under it.
    DbConnection other;
    QVERIFY(other.Connect(m_fixture->db.path(), m_fixture->db.password()));
    QCOMPARE(other.Execute(QStringLiteral("update 图书表 set 图书名称='西游记（新版）' where 自动编号=2")), 1);
    QCOMPARE(other.Execute(QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,"
                                          "借书日期,日租金) values(?,'张三',?,'A0002','西游记（新版）',27,"
                                          "'2024-7-1',0.5)"),
                           {kZhang, kWestBarcode}),
             1);
    QCOMPARE(Fixture::RowTexts(m_fixture->bookView, 1).at(3), QStringLiteral("西游记"));
    m_dialogs->clear();
    Fixture::Choose(m_fixture->bookView, 1);
    m_dialogs->queueButton(QMessageBox::Yes);
    m_fixture->windows->DeleteForPage(vx::records::RecordWindows::kBookPage);
    QCOMPARE(m_dialogs->messages().last(), QStringLiteral("该书籍还有已借出但未归还的记录,不能删除!"));
    QCOMPARE(m_fixture->Count(QStringLiteral("select count(*) as n from 图书表 where 自动编号=2")), 1);
}

QTEST_MAIN(TestBookWindow)
#include "tst_bookwindow.moc"

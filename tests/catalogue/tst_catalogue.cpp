// The catalogue's rules without a window: the checks of a new book, the add
// with its set-book question, the change and the removal of a record, on a
// real encrypted database (and, as tst_catalogue_server, on a server). The
// checks' table holds every case of the rules; the book window and fast
// entry test only that they go through them.

#include "catalogue/catalogue.h"
#include "common/errorsink.h"
#include "store/db.h"
#include "testsupport.h"

#include <QTest>

using namespace vx::catalogue;

namespace {

// Records what the rules tell and ask; answers questions from a queue.
class RecordingPrompter : public vx::Prompter {
public:
    // Every notice given without a question is kept in order, so a test can check that a clean add
    // told nothing.
    void Tell(const vx::Notice& notice) override { told.append(notice); }
    // Each question is recorded, then answered from the front of the queue; an empty queue answers
    // no, so a test that queues nothing declines every set-book question.
    bool Ask(const vx::Notice& notice) override {
        asked.append(notice);
        return answers.isEmpty() ? false : answers.takeFirst();
    }
    QList<vx::Notice> told;
    QList<vx::Notice> asked;
    QList<bool> answers;
};

// Every check passes for this book, so each row of checks_data changes one field and its expected
// message comes from that field alone. Its barcode has 13 digits, the fewest the barcode rule lets
// through.
BookFields SampleBook() {
    BookFields book;
    book.barcode = QStringLiteral("9787020002207");
    book.bookCode = QStringLiteral("A0001");
    book.title = QStringLiteral("红楼梦");
    book.pinyin = QStringLiteral("HLM");
    book.type = QStringLiteral("小说");
    book.author = QStringLiteral("曹雪芹");
    book.publisher = QStringLiteral("人民文学");
    book.stockDate = QDate(2024, 3, 5);
    book.listPrice = QStringLiteral("59.7");
    book.costPrice = QStringLiteral("41.5");
    book.remark = QStringLiteral("精装");
    book.copies = QStringLiteral("3");
    return book;
}

// The trailing spaces belong to the expected text, because notices are compared exactly; checks
// also uses this value to pick the expected title.
const QString kIncomplete = QStringLiteral("信息不全！                    ");

} // namespace

class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    // The whole class is skipped when ServerUnavailable gives a reason; an empty reason lets the
    // tests run.
    void initTestCase() {
        if (const QString why = vxtest::ServerUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void init();
    void cleanup();

    void checks_data();
    void checks();
    void addStoresAsTyped();
    void addExistingBarcode();
    void updateAndMissing();
    void removeOnlyWithoutOpenRental();
    void renamedRowCarriesItsOwnLoans();
    void schemaKeepsTheValueRules_data();
    void schemaKeepsTheValueRules();

private:
    // Returns the comma-separated columns of one 图书表 row as text, in the order named, or an empty
    // list when the id does not match exactly one row.
    QVariantList Row(qint64 id, const QString& fields);
    // Returns the column named n from the query's result, or -1 when the statement does not open,
    // so a failed query never passes as a count of 0.
    int Count(const QString& sql, const QVariantList& params = {});

    std::unique_ptr<vxtest::TestDatabase> m_db;
    std::unique_ptr<DbConnection> m_connection;
};

// Every test gets a new database and connection, so the tests share no rows and each count starts
// at zero.
void TestCatalogue::init() {
    m_db = std::make_unique<vxtest::TestDatabase>();
    QVERIFY(m_db->isValid());
    m_connection = std::make_unique<DbConnection>();
    QVERIFY(m_connection->Connect(m_db->path(), m_db->password()));
}

void TestCatalogue::cleanup() {
    // The connection goes before the database it was opened on.
    m_connection.reset();
    m_db.reset();
}

QVariantList TestCatalogue::Row(qint64 id, const QString& fields) {
    DbRecordset rows;
    rows.Bind(m_connection.get());
    // An empty list compares unequal to any expected row, so a lost or duplicated record fails the
    // caller's QCOMPARE.
    if (!rows.OpenSql(QStringLiteral("select * from 图书表 where 自动编号=?"), {id}) || rows.RecordCount() != 1)
        return {};
    QVariantList values;
    for (const QString& field : fields.split(u',')) {
        QString text;
        // The result of ReadText is not checked; a field that cannot be read adds the empty text.
        rows.ReadText(field, text);
        values.append(text);
    }
    return values;
}

int TestCatalogue::Count(const QString& sql, const QVariantList& params) {
    DbRecordset rows;
    rows.Bind(m_connection.get());
    qint64 n = -1;
    if (rows.OpenSql(sql, params))
        rows.ReadInt(QStringLiteral("n"), n);
    return static_cast<int>(n);
}

// An empty field leaves the sample book unchanged; an empty message means the book must pass and
// be added.
void TestCatalogue::checks_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");

    // The cases show that the barcode length is counted in GBK bytes once the spaces are gone, and
    // that 13 is the least that passes: 12 digits fail whether or not spaces are mixed in, while
    // 13 digits with inner spaces pass.
    const QString tooShort = QStringLiteral("[条形码] 不能不填或少于3位数");
    QTest::newRow("complete") << QString() << QString() << QString();
    QTest::newRow("barcode of 12 digits") << "barcode"
                                          << "978702000220" << tooShort;
    QTest::newRow("barcode empty") << "barcode"
                                   << "" << tooShort;
    QTest::newRow("12 digits and spaces") << "barcode"
                                          << "9787 0200 0220 " << tooShort;
    QTest::newRow("14 digits") << "barcode"
                               << "97870200022071" << QString();
    QTest::newRow("13 digits with inner spaces") << "barcode"
                                                 << "978 7020 002207" << QString();
    // The full-width space adds no length either: 12 digits remain, and the row fails.
    QTest::newRow("13 digits with a full-width space") << "barcode"
                                                       << "978702\u3000000220" << tooShort;
    // Five hanzi at two bytes each and one digit give 11 bytes and fail; the next row's six hanzi
    // and one digit give 13 and pass.
    QTest::newRow("hanzi count two bytes") << "barcode"
                                           << "图书一二三4" << tooShort;
    QTest::newRow("six hanzi and a digit") << "barcode"
                                           << "图书一二三四5" << QString();
    // Book code, title, author, pinyin, type, copies and both prices are required; each row
    // empties one of them and expects the incomplete notice.
    QTest::newRow("book code empty") << "bookCode"
                                     << "" << kIncomplete;
    QTest::newRow("title empty") << "title"
                                 << "" << kIncomplete;
    QTest::newRow("author empty") << "author"
                                  << "" << kIncomplete;
    QTest::newRow("pinyin empty") << "pinyin"
                                  << "" << kIncomplete;
    QTest::newRow("type empty") << "type"
                                << "" << kIncomplete;
    QTest::newRow("copies empty") << "copies"
                                  << "" << kIncomplete;
    QTest::newRow("list price empty") << "listPrice"
                                      << "" << kIncomplete;
    QTest::newRow("cost empty") << "costPrice"
                                << "" << kIncomplete;
    // Two spaces count as filled, so the required-field test does not trim the text.
    QTest::newRow("title of spaces is filled") << "title"
                                               << "  " << QString();
    QTest::newRow("publisher may be empty") << "publisher"
                                            << "" << QString();
    QTest::newRow("remark may be empty") << "remark"
                                         << "" << QString();
    // The whole text has to be a number, so a trailing unit or a lone point is refused.
    QTest::newRow("price not a number") << "listPrice"
                                        << "12元"
                                        << "[图书定价] 必须是数字";
    QTest::newRow("cost not a number") << "costPrice"
                                       << "."
                                       << "[图书进价] 必须是数字";
    QTest::newRow("price of a point only") << "listPrice"
                                           << "."
                                           << "[图书定价] 必须是数字";
    // Full-width digits with an ASCII point are taken as the number 12.5 and pass.
    QTest::newRow("full-width price") << "listPrice"
                                      << "１２.５" << QString();
    QTest::newRow("copies not whole") << "copies"
                                      << "2.5"
                                      << "[图书数量] 必须是整数";
    // Both limits are inclusive: a price of 0 and of 1000000 pass, while 1000000.01 and -5 fail
    // with the range message; the copies limits behave the same.
    const QString priceRange = QStringLiteral("[图书定价] 必须在0到1000000之间");
    const QString costRange = QStringLiteral("[图书进价] 必须在0到1000000之间");
    const QString copiesRange = QStringLiteral("[图书数量] 必须在0到1000000之间");
    QTest::newRow("copies beyond range") << "copies"
                                         << "99999999999" << copiesRange;
    QTest::newRow("negative price") << "listPrice"
                                    << "-5" << priceRange;
    // 1e308 is still a finite double, so it fails on the range, while 1e309 overflows and is
    // reported as no number, the same as NaN and inf.
    QTest::newRow("huge price") << "listPrice"
                                << "1e308" << priceRange;
    QTest::newRow("price just above the highest") << "listPrice"
                                                  << "1000000.01" << priceRange;
    QTest::newRow("highest price") << "listPrice"
                                   << "1000000" << QString();
    QTest::newRow("free book") << "listPrice"
                               << "0" << QString();
    QTest::newRow("price NaN") << "listPrice"
                               << "NaN"
                               << "[图书定价] 必须是数字";
    QTest::newRow("price inf") << "listPrice"
                               << "inf"
                               << "[图书定价] 必须是数字";
    QTest::newRow("price overflowing") << "listPrice"
                                       << "1e309"
                                       << "[图书定价] 必须是数字";
    QTest::newRow("negative cost") << "costPrice"
                                   << "-0.01" << costRange;
    QTest::newRow("negative copies") << "copies"
                                     << "-1" << copiesRange;
    QTest::newRow("copies one above the highest") << "copies"
                                                  << "1000001" << copiesRange;
    // 1e30 as copies is read as a number and gets the range message, not the message for a value
    // that is not whole.
    QTest::newRow("copies 1e30") << "copies"
                                 << "1e30" << copiesRange;
    QTest::newRow("highest copies") << "copies"
                                    << "1000000" << QString();
}

// Each row goes through CheckNewBook and then through AddBook, which must refuse exactly the books
// the check refuses and add the others.
void TestCatalogue::checks() {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    BookFields book = SampleBook();
    // Maps each field name used in checks_data to its member of book; a row naming a key missing
    // here would write through the null pointer that value returns, so new rows must use these
    // keys.
    QHash<QString, QString*> fields = {
        {"barcode", &book.barcode},     {"bookCode", &book.bookCode},   {"title", &book.title},
        {"author", &book.author},       {"pinyin", &book.pinyin},       {"type", &book.type},
        {"copies", &book.copies},       {"listPrice", &book.listPrice}, {"costPrice", &book.costPrice},
        {"publisher", &book.publisher}, {"remark", &book.remark}};
    if (!field.isEmpty())
        *fields.value(field) = value;
    const vx::Notice notice = CheckNewBook(book);
    QCOMPARE(notice.text, message);
    if (!message.isEmpty()) {
        // Only the incomplete notice has a title ending in a full-width colon; every other refusal
        // is titled 提示, and all of them offer just an OK button.
        QCOMPARE(notice.title, message == kIncomplete ? QStringLiteral("提示：") : QStringLiteral("提示"));
        QCOMPARE(notice.buttons, vx::Notice::Buttons::Ok);
    }

    // A refused book reaches no statement.
    RecordingPrompter prompter;
    const AddResult result = AddBook(*m_connection, prompter, book);
    QCOMPARE(result, message.isEmpty() ? AddResult::Added : AddResult::Refused);
    // No row after a refusal shows that the refused book reached no insert.
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表")), message.isEmpty() ? 1 : 0);
}

// The barcode keeps its spaces, the title with quotes, a semicolon and statement text is stored as
// typed, and 12.345 is not rounded to cents.
void TestCatalogue::addStoresAsTyped() {
    BookFields book = SampleBook();
    book.barcode = QStringLiteral("978 702 000 2207");
    book.title = QStringLiteral("O'Brien's \"Tales\"; drop table 图书表");
    book.listPrice = QStringLiteral("12.345");
    RecordingPrompter prompter;
    qint64 id = 0;
    QCOMPARE(AddBook(*m_connection, prompter, book, &id), AddResult::Added);
    // A barcode not yet in the table raises neither a notice nor the set-book question.
    QVERIFY(prompter.told.isEmpty() && prompter.asked.isEmpty());
    // The stock date reads back in the 年月日 form, and the lent flag and the times lent both start
    // at 0.
    QCOMPARE(Row(id, QStringLiteral("条形码,图书名称,入库日期,定价,进货价,备注,拥有数量,是否借出,被借次数")),
             QVariantList({"978 702 000 2207", book.title, "2024年3月5日", "12.345", "41.5", "精装", "3", "0", "0"}));
    // Numbers are stored as numbers (a server's columns hold nothing else).
    if (!vxtest::ServerMode())
        QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表 where typeof(定价)='real' and "
                                      "typeof(拥有数量)='integer'")),
                 1);
}

// Checks that the set-book question is raised only by an exact barcode match, that no declines and
// yes adds a second row marked as part of a set.
void TestCatalogue::addExistingBarcode() {
    BookFields first = SampleBook();
    RecordingPrompter prompter;
    QCOMPARE(AddBook(*m_connection, prompter, first), AddResult::Added);

    // Found by the barcode exactly as typed: with spaces it is another code.
    BookFields spaced = SampleBook();
    spaced.barcode = QStringLiteral("97870200 02207");
    // A barcode that differs from the first only by a space is added without any question.
    QCOMPARE(AddBook(*m_connection, prompter, spaced), AddResult::Added);
    QVERIFY(prompter.asked.isEmpty());

    BookFields again = SampleBook();
    // One queued no makes AddBook return Declined and write nothing.
    prompter.answers = {false};
    QCOMPARE(AddBook(*m_connection, prompter, again), AddResult::Declined);
    QCOMPARE(prompter.asked.size(), 1);
    QCOMPARE(prompter.asked.first().text, QStringLiteral("该条形码图书已经存在,是否为套书系列？"));
    QCOMPARE(prompter.asked.first().title, QStringLiteral("提示"));
    QCOMPARE(prompter.asked.first().buttons, vx::Notice::Buttons::YesNo);
    QCOMPARE(prompter.asked.first().icon, vx::Notice::Icon::Question);

    prompter.answers = {true};
    qint64 id = 0;
    // With yes queued the same book is added again, and its id is reported.
    QCOMPARE(AddBook(*m_connection, prompter, again, &id), AddResult::Added);
    // AddBook writes the set remark back into the caller's fields as well as into the row.
    QCOMPARE(again.remark, QStringLiteral("套系图书"));
    QCOMPARE(Row(id, QStringLiteral("条形码,备注")), QVariantList({"9787020002207", "套系图书"}));
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表 where 条形码=?"), {"9787020002207"}), 2);
}

// Checks that UpdateBook applies none of the add rules, refuses bad numbers before writing, keeps
// the loan counters and reports a row deleted elsewhere as Missing.
void TestCatalogue::updateAndMissing() {
    BookFields book = SampleBook();
    RecordingPrompter prompter;
    qint64 id = 0;
    QCOMPARE(AddBook(*m_connection, prompter, book, &id), AddResult::Added);
    // The counters are set by hand to 2 and 7 so the update can show that it leaves them alone.
    QVERIFY(m_connection->Execute(QStringLiteral("update 图书表 set 是否借出=2,被借次数=7 where 自动编号=?"), {id}) ==
            1);

    // No field has to be filled, the barcode rule does not apply, an empty
    // count stores 0; the counters stay.
    BookFields changed;
    // Twelve digits would fail CheckNewBook, yet the update stores them.
    changed.barcode = QStringLiteral("12");
    changed.stockDate = QDate(2020, 1, 2);
    changed.listPrice = QStringLiteral("0");
    changed.costPrice = QStringLiteral("1.25");
    vx::Notice refusal;
    QCOMPARE(UpdateBook(*m_connection, id, changed, refusal), ChangeResult::Changed);
    // The empty title stays empty and the empty copies field is stored as 0.
    QCOMPARE(Row(id, QStringLiteral("条形码,图书名称,入库日期,定价,进货价,拥有数量,是否借出,被借次数")),
             QVariantList({"12", "", "2020年1月2日", "0", "1.25", "0", "2", "7"}));

    // A price that is no number is refused before the statement.
    changed.listPrice = QStringLiteral("abc");
    QCOMPARE(UpdateBook(*m_connection, id, changed, refusal), ChangeResult::Refused);
    QCOMPARE(refusal.text, QStringLiteral("[图书定价] 必须是数字"));
    // The refused update left the price at 0.
    QCOMPARE(Row(id, QStringLiteral("定价")), QVariantList({"0"}));

    // So is a negative price, or a count out of range.
    changed.listPrice = QStringLiteral("-5");
    QCOMPARE(UpdateBook(*m_connection, id, changed, refusal), ChangeResult::Refused);
    QCOMPARE(refusal.text, QStringLiteral("[图书定价] 必须在0到1000000之间"));
    changed.listPrice = QStringLiteral("5");
    changed.copies = QStringLiteral("-2");
    QCOMPARE(UpdateBook(*m_connection, id, changed, refusal), ChangeResult::Refused);
    QCOMPARE(refusal.text, QStringLiteral("[图书数量] 必须在0到1000000之间"));
    // Copies are cleared so that the next update only fails on the missing row; the row check
    // shows that neither refused update wrote anything.
    changed.copies.clear();
    QCOMPARE(Row(id, QStringLiteral("定价,拥有数量")), QVariantList({"0", "0"}));

    // Removed at another workstation meanwhile.
    DbConnection other;
    QVERIFY(other.Connect(m_db->path(), m_db->password()));
    QCOMPARE(other.Execute(QStringLiteral("delete from 图书表 where 自动编号=?"), {id}), 1);
    changed.listPrice = QStringLiteral("5");
    QCOMPARE(UpdateBook(*m_connection, id, changed, refusal), ChangeResult::Missing);
    // Zero rows shows that the update of a deleted id did not insert a new one.
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表")), 0);
}

// Checks that RemoveBook refuses while this book has an unreturned rental, whichever connection
// posted it, and that it leaves no transaction open.
void TestCatalogue::removeOnlyWithoutOpenRental() {
    BookFields book = SampleBook();
    RecordingPrompter prompter;
    qint64 id = 0;
    QCOMPARE(AddBook(*m_connection, prompter, book, &id), AddResult::Added);
    // Three bound values follow: barcode, title and the returned flag, 是 for returned and 否 for
    // open.
    const QString rental =
        QStringLiteral("insert into 租借表(会员编号,会员姓名,条形码,图书编号,图书名称,本书押金,借书日期,"
                       "日租金,是否归还) values('0000000000001','张三',?,'A0001',?,30,'2024-3-5',0.5,?)");
    // A returned rental and an open one of the same barcode under another
    // title do not block the removal ...
    QCOMPARE(m_connection->Execute(rental, {book.barcode, book.title, "是"}), 1);
    QCOMPARE(m_connection->Execute(rental, {book.barcode, QStringLiteral("红楼梦（下）"), "否"}), 1);
    // The blocking loan is written on another connection, so RemoveBook has to see rows committed
    // outside its own.
    DbConnection other;
    QVERIFY(other.Connect(m_db->path(), m_db->password()));
    // ... but a loan of this book posted at another workstation does.
    QCOMPARE(other.Execute(rental, {book.barcode, book.title, "否"}), 1);
    // OnLoan must leave the book in place and no transaction open.
    QCOMPARE(RemoveBook(*m_connection, id), RemoveResult::OnLoan);
    QVERIFY(!m_connection->InTransaction());
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表")), 1);

    // All three rentals become returned, so the next removal goes through.
    QCOMPARE(other.Execute(QStringLiteral("update 租借表 set 是否归还='是'")), 3);
    QCOMPARE(RemoveBook(*m_connection, id), RemoveResult::Removed);
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表")), 0);
    // Removing an id that no longer exists gives Missing, again without an open transaction.
    QCOMPARE(RemoveBook(*m_connection, id), RemoveResult::Missing);
    QVERIFY(!m_connection->InTransaction());
}

// A set entered twice: two rows alike in barcode, number and title. A
// rental lent from one of them follows that row when it is renamed; one
// written before rentals kept their row stays while the other row still
// answers to the old fields, and follows the last of them.
void TestCatalogue::renamedRowCarriesItsOwnLoans() {
    BookFields book = SampleBook();
    RecordingPrompter prompter;
    qint64 first = 0;
    QCOMPARE(AddBook(*m_connection, prompter, book, &first), AddResult::Added);
    // Only one row exists, so the copy adds exactly one row that shares barcode, book code and
    // title and has every other column at its default.
    QCOMPARE(m_connection->Execute(QStringLiteral("insert into 图书表(条形码,图书编号,图书名称) "
                                                  "select 条形码,图书编号,图书名称 from 图书表")),
             1);
    // This takes the fresh database to number the copy right after the first row.
    const qint64 second = first + 1;
    const QString rental = QStringLiteral("insert into 租借表(会员编号,条形码,图书编号,图书名称,图书自动编号) "
                                          "values('0000000000001',?,?,?,?)");
    // Three rentals are written: one lent from the first row, one from the second, and one with no
    // row number.
    for (const QVariant& lentFrom : {QVariant(first), QVariant(second), QVariant()})
        QCOMPARE(m_connection->Execute(rental, {book.barcode, book.bookCode, book.title, lentFrom}), 1);
    // Lists the rental titles in the order they were written, so each position stands for one
    // rental.
    const auto titles = [this] {
        DbRecordset rows;
        rows.Bind(m_connection.get());
        QStringList out;
        if (rows.OpenSql(QStringLiteral("select 图书名称 from 租借表 order by 自动编号")))
            for (; !rows.AtEnd(); rows.MoveNext())
                out << rows.TextOf(QStringLiteral("图书名称"));
        return out.join(u',');
    };
    vx::Notice refusal;
    book.title = QStringLiteral("红楼梦（上）");
    QCOMPARE(UpdateBook(*m_connection, first, book, refusal), ChangeResult::Changed);
    // Only the rental of the first row follows the rename; the one without a row keeps the old
    // title because the second row still has the old fields.
    QCOMPARE(titles(), QStringLiteral("红楼梦（上）,红楼梦,红楼梦"));
    book.title = QStringLiteral("红楼梦（下）");
    QCOMPARE(UpdateBook(*m_connection, second, book, refusal), ChangeResult::Changed);
    // Renaming the second row moves its own rental and, since no row keeps the old fields now, the
    // rental without a row as well.
    QCOMPARE(titles(), QStringLiteral("红楼梦（上）,红楼梦（下）,红楼梦（下）"));
}

// stored tells whether the database must accept the value; a refusal must come from the constraint
// named after the field.
void TestCatalogue::schemaKeepsTheValueRules_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("stored");
    QTest::newRow("price 0") << QStringLiteral("定价") << QVariant(0.0) << true;
    QTest::newRow("price 1000000") << QStringLiteral("定价") << QVariant(1000000.0) << true;
    // Quoted numbers are checked by their value: the quoted 12.5 is stored and the quoted -5
    // refused.
    QTest::newRow("price as a quoted number") << QStringLiteral("定价") << QVariant(QStringLiteral("12.5")) << true;
    QTest::newRow("price -5") << QStringLiteral("定价") << QVariant(-5.0) << false;
    QTest::newRow("price -5 quoted") << QStringLiteral("定价") << QVariant(QStringLiteral("-5")) << false;
    QTest::newRow("price 1e7") << QStringLiteral("定价") << QVariant(1e7) << false;
    QTest::newRow("cost -0.5") << QStringLiteral("进货价") << QVariant(-0.5) << false;
    QTest::newRow("copies 1000000") << QStringLiteral("拥有数量") << QVariant(qint64(1000000)) << true;
    QTest::newRow("copies -1") << QStringLiteral("拥有数量") << QVariant(qint64(-1)) << false;
    QTest::newRow("copies 1000001 quoted")
        << QStringLiteral("拥有数量") << QVariant(QStringLiteral("1000001")) << false;
    // The largest int64 is refused by the range, not by overflow.
    QTest::newRow("copies int64 max") << QStringLiteral("拥有数量") << QVariant(qint64(9223372036854775807LL)) << false;
    QTest::newRow("lent -1") << QStringLiteral("是否借出") << QVariant(qint64(-1)) << false;
    QTest::newRow("times lent 2000000") << QStringLiteral("被借次数") << QVariant(qint64(2000000)) << false;
}

void TestCatalogue::schemaKeepsTheValueRules() {
    // Whatever writes the table, a database made now keeps the rules, by
    // checks named after their fields.
    QFETCH(QString, field);
    QFETCH(QVariant, value);
    QFETCH(bool, stored);
    // The refused insert's error text is read from errors afterwards and must contain the
    // constraint's name.
    vx::ErrorCollector errors;
    const qint64 changed = m_connection->Execute(
        QStringLiteral("insert into 图书表(条形码,%1) values('9787020002207',?)").arg(field), {value});
    // Execute reports one changed row on success and -1 when the statement fails.
    QCOMPARE(changed, stored ? 1 : -1);
    if (!stored)
        QVERIFY2(errors.text().contains(QStringLiteral("ck_图书表_%1_范围").arg(field)), qPrintable(errors.text()));
    // A refused insert must leave the table empty.
    QCOMPARE(Count(QStringLiteral("select count(*) as n from 图书表")), stored ? 1 : 0);
}

QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"

// A book list exported by the lists' export and imported again adds the
// same books once more: every field the import knows comes back as it was.

#include "import/bookimport.h"
#include "importfixture.h"
#include "lists/listdefs.h"
#include "lists/listexport.h"
#include "lists/listfill.h"
#include "lists/rowstore.h"

#include <QtTest>

#include <memory>
#include <mutex>

using namespace vx::bookimport;

class TestImportRoundTrip : public QObject {
    Q_OBJECT
private slots:
    void exportedListImportsAgain();
};

void TestImportRoundTrip::exportedListImportsAgain() {
    // Each step below stops the test at its first failed check, and the database and temporary
    // directory exist only for this test.
    vxtest::TestDatabase db;
    QVERIFY(db.isValid());
    DbConnection connection;
    QVERIFY(connection.Connect(db.path(), db.password()));
    const QString insert =
        QStringLiteral("insert into 图书表 (条形码,图书编号,图书名称,书名拼音,类型,作者,出版社,入库日期,"
                       "定价,进货价,备注,拥有数量,是否借出,被借次数) "
                       "values (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    // The first book fills all fourteen columns, including the purchase price that the import does
    // not write back.
    QVERIFY(connection.Execute(insert, {QStringLiteral("9787020002207"), QStringLiteral("B0001"),
                                        QStringLiteral("红楼梦"), QStringLiteral("HLM"), QStringLiteral("小说"),
                                        QStringLiteral("曹雪芹"), QStringLiteral("人民文学出版社"), QDate(2013, 2, 25),
                                        59.7, 41.5, QStringLiteral("套系图书"), 3, 1, 7}) == 1);
    // The second book leaves author, publisher, date, purchase price and remarks null, so the
    // round trip must keep nulls as nulls, not turn them into empty text or zero.
    QVERIFY(connection.Execute(insert, {QStringLiteral("0000000000123"), QStringLiteral("B0002"),
                                        QStringLiteral("Qt编程"), QStringLiteral("QTBC"), QStringLiteral("计算机"),
                                        QVariant(), QVariant(), QVariant(), 33.33, QVariant(), QVariant(), 1, 0, 0}) ==
            1);
    // The third book has a small fractional price and a three-digit borrow count.
    QVERIFY(connection.Execute(insert, {QStringLiteral("9787111111111"), QStringLiteral("B0003"),
                                        QStringLiteral("西游记"), QStringLiteral("XYJ"), QStringLiteral("小说"),
                                        QStringLiteral("吴承恩"), QStringLiteral("中华书局"), QDate(2024, 12, 1), 0.5,
                                        0.3, QVariant(), 12, 0, 130}) == 1);

    // The list's rows as the book page's 显示全部 fills them, exported.
    vx::lists::RowStore rows(static_cast<int>(vx::lists::Headers(vx::lists::ListKind::Books).size()));
    {
        // The mutex guards rows, fillError and finished, which the callback writes and the test
        // body reads after the wait.
        std::mutex mutex;
        bool finished = false;
        QString fillError;
        vx::lists::ListFill fill(db.path(), db.password(), vx::lists::ListKind::Books,
                                 vx::lists::TableQuery(vx::lists::ListKind::Books), vx::lists::ListFill::kUnlimited,
                                 [&](std::shared_ptr<vx::lists::FillBatch> batch) {
                                     const std::lock_guard lock(mutex);
                                     const qsizetype count = batch->rows.rowCount();
                                     // The count is read before the rows are moved out of the
                                     // batch, because the batch's own row store is left empty
                                     // afterwards.
                                     rows.adopt(std::move(batch->rows), count);
                                     fillError += batch->error;
                                     // Once set, finished stays true, and a batch carrying an
                                     // error also sets it, so the wait can end with the error
                                     // reported below.
                                     finished = finished || batch->finished || !batch->error.isEmpty();
                                 });
        // The wait polls for up to twenty seconds.
        QTRY_VERIFY_WITH_TIMEOUT(fill.done(), 20000);
        const std::lock_guard lock(mutex);
        QVERIFY2(fillError.isEmpty(), qPrintable(fillError));
        QVERIFY(finished);
    }
    QCOMPARE(rows.rowCount(), 3);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("图书列表.xls"));
    QString error;
    QVERIFY2(vx::lists::ExportList(path, vx::lists::Headers(vx::lists::ListKind::Books), rows, &error),
             qPrintable(error));

    ImportSession session;
    // The workbook is first chosen and then read, each step showing the session's error text if it
    // fails.
    QVERIFY2(session.ChooseWorkbook(path), qPrintable(session.errorString()));
    QVERIFY2(session.ReadWorkbook(path), qPrintable(session.errorString()));
    const ImportResult result = session.WriteBooks(connection);
    // On failure the message joins the rejection text and the stop reason.
    QVERIFY2(result.complete(), qPrintable(result.rejection + result.stopReason));
    QCOMPARE(result.stored, 3);

    const importtest::Books books = importtest::ReadBooks(db.path(), db.password(), true);
    // The table should now hold the three original rows followed by the three imported ones.
    QCOMPARE(books.size(), 6);
    for (int i = 0; i < 3; ++i) {
        for (const ImportField& field : ImportFields()) {
            // Book i is compared with book i + 3 on every field the import knows, by value and
            // then by nullness.
            QCOMPARE(books.at(i + 3, field.name), books.at(i, field.name));
            QCOMPARE(books.null(i + 3, field.name), books.null(i, field.name));
        }
        // The purchase price is not among the fields an import writes.
        QVERIFY(books.null(i + 3, QStringLiteral("进货价")));
    }
}

QTEST_GUILESS_MAIN(TestImportRoundTrip)
#include "tst_importroundtrip.moc"

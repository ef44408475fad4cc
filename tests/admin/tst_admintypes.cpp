// Book and member types: the checks of a new type, the in-use rule of a
// delete, and the two pages of the administration window that show them.

#include "admin/typesdata.h"
#include "adminfixture.h"
#include "common/conversions.h"

#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <thread>

using vx::records::TypeKind;
using vx::records::TypesPage;
using namespace admintest;

// Registers both enums with QMetaType so QTest::addColumn and QFETCH can carry them as data
// columns in the data-driven tests below.
Q_DECLARE_METATYPE(vx::records::TypeKind)
Q_DECLARE_METATYPE(vx::records::TypesPage::AddResult)

namespace {

// The controls of one type page.
struct PageNames {
    // One object name for each control, in this order: list, code box, name box, rate box, add
    // button, delete button and cancel button; Find looks each control up by these names.
    QString list, code, name, rate, add, remove, clear;
};

// Any kind other than Book gets the member page's names.
PageNames NamesOf(TypeKind kind) {
    if (kind == TypeKind::Book)
        return {QStringLiteral("图书类型表"),   QStringLiteral("图书类型编号"), QStringLiteral("图书类型名称"),
                QStringLiteral("图书类型租金"), QStringLiteral("分类添加"),     QStringLiteral("分类删除"),
                QStringLiteral("分类取消")};
    return {QStringLiteral("会员类型表"), QStringLiteral("会员类型编号"), QStringLiteral("会员类型名称"),
            QStringLiteral("会员折率"),   QStringLiteral("会员添加"),     QStringLiteral("会员删除"),
            QStringLiteral("会员取消")};
}

// Returns the index of the first row whose name equals the text exactly, or -1 when no row does;
// CheckDelete answers NoRowChosen for -1.
int RowOf(const TypesPage& page, const QString& name) {
    for (int i = 0; i < page.rows().size(); ++i) {
        if (page.rows().at(i).name == name)
            return i;
    }
    return -1;
}

// Types into a box as the operator does: focus, keys.
void Type(QWidget* window, const QString& box, const QString& text) {
    // Selecting all and deleting first makes the new text replace whatever the box held instead of
    // being appended to it; each character is then sent as its own key event.
    auto* edit = Find<QLineEdit>(window, box);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    // Hanzi come from the input method as key events carrying their text.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

} // namespace

// Each test builds its own Fixture and checks f.valid before touching the database or opening the
// window.
class TestAdminTypes : public QObject {
    Q_OBJECT

private slots:
    // Each row holds a kind, the code, name and rate as typed, the expected AddResult and the
    // message AddMessage gives for that result; the message is empty for Added.
    void add_data() {
        QTest::addColumn<TypeKind>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("rate");
        QTest::addColumn<TypesPage::AddResult>("result");
        QTest::addColumn<QString>("message");
        using R = TypesPage::AddResult;
        const TypeKind b = TypeKind::Book;
        const TypeKind m = TypeKind::Member;
        QTest::newRow("new book type") << b << "07"
                                       << "传记"
                                       << "0.6" << R::Added << "";
        // The code is ASCII spaces around an ideographic space (U+3000), and it is still refused
        // as empty, so blanks of both widths count as nothing.
        QTest::newRow("code of spaces") << b << " \u3000 "
                                        << "传记"
                                        << "0.6" << R::EmptyCode << "[图书类型编号]不能不填";
        QTest::newRow("name empty") << b << "07"
                                    << ""
                                    << "0.6" << R::EmptyName << "[图书类型名称]不能不填";
        QTest::newRow("rent of spaces") << b << "07"
                                        << "传记"
                                        << "  " << R::EmptyRate << "[图书类型租金]不能不填";
        QTest::newRow("member rate empty") << m << "04"
                                           << "钻石会员"
                                           << "" << R::EmptyRate << "[会员类型租金率]不能不填";
        // Both this row and the next are refused as not numbers, so a Chinese numeral or a
        // trailing unit is not read as a rent.
        QTest::newRow("rent no number") << b << "07"
                                        << "传记"
                                        << "五角" << R::RateNotNumber << "[图书类型租金]必须是一个数字，例如 0.5";
        QTest::newRow("rent with a unit") << b << "07"
                                          << "传记"
                                          << "0.5元" << R::RateNotNumber << "[图书类型租金]必须是一个数字，例如 0.5";
        // A rate with text after the digits is refused whole rather than read up to the first
        // non-digit.
        QTest::newRow("rate no number") << m << "04"
                                        << "钻石会员"
                                        << "0.7';drop" << R::RateNotNumber
                                        << "[会员类型租金率]必须是一个数字，例如 0.5";
        // "01" is already a book type code: the window tests show it on the first row.
        QTest::newRow("code taken") << b << "01"
                                    << "传记"
                                    << "0.6" << R::DuplicateCode << "该[编号]已经存在,不能重复添加";
        QTest::newRow("name taken") << m << "04"
                                    << "金卡会员"
                                    << "0.7" << R::DuplicateName << "该[名称]已经存在,不能重复添加";
        // The duplicate test compares the texts exactly.
        QTest::newRow("code differs by a space") << b << "01 "
                                                 << "传记"
                                                 << "0.6" << R::Added << "";
        QTest::newRow("name differs by a space") << m << "04"
                                                 << " 金卡会员"
                                                 << "0.7" << R::Added << "";
        // Quotes in a name are accepted, and add() then checks that the stored name matches the
        // typed text exactly.
        QTest::newRow("quote in name") << b << "07"
                                       << "O'Brien's"
                                       << "1" << R::Added << "";
        // Full-width digits and a full-width point are accepted; add() compares the rates through
        // vx::ReadNumber, so the stored text need not be the typed one.
        QTest::newRow("full-width rent") << b << "07"
                                         << "传记"
                                         << "０．６" << R::Added << "";
        // 51 characters, one over the limit of 50 that the message names for code and name
        // together.
        QTest::newRow("name too long") << b << "07" << QString(51, u'长') << "1" << R::TooLong
                                       << "[图书类型编号]和[图书类型名称]不能超过50个字符";
    }
    // Through the session: a refused type writes nothing and leaves the
    // cached names; an added one is stored as typed and offered.
    void add() {
        QFETCH(TypeKind, kind);
        QFETCH(QString, code);
        QFETCH(QString, name);
        QFETCH(QString, rate);
        QFETCH(TypesPage::AddResult, result);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY(f.valid);
        // A reference, so the names the page adds to its list land in the fixture's own list,
        // which is then compared with the copy taken before.
        QStringList& cached = kind == TypeKind::Book ? f.bookTypeNames : f.memberTypeNames;
        const QStringList cachedBefore = cached;
        TypesPage page(f.connection, kind, &cached);
        // Refill reads the rows; their count before the add is the baseline for both outcomes.
        QVERIFY(page.Refill());
        const int before = page.rows().size();
        QCOMPARE(page.Add(code, name, rate), result);
        // AddMessage maps a result to its text by itself, without needing an add to have run.
        QCOMPARE(page.AddMessage(result), message);
        // Reading the rows again makes the checks below look at what the database holds, not only
        // at what Add changed in memory.
        QVERIFY(page.Refill());
        if (result != TypesPage::AddResult::Added) {
            QCOMPARE(page.rows().size(), before);
            QCOMPARE(cached, cachedBefore);
            return;
        }
        QCOMPARE(page.rows().size(), before + 1);
        // After a refill the new type is expected as the last row.
        const vx::records::TypeRow& added = page.rows().last();
        QCOMPARE(added.code, code);
        QCOMPARE(added.name, name);
        QCOMPARE(vx::ReadNumber(added.rate), vx::ReadNumber(rate));
        // The time the type was added is filled in by the add itself, since the data gives none.
        QVERIFY(!added.added.isEmpty());
        // Exactly the new name is appended at the end of the cached names.
        QCOMPARE(cached, cachedBefore + QStringList{name});
    }

    // used is a type some record carries and unused one that none carries; freeUpdate moves every
    // record off the used type, and emptyUpdate gives at least one record an empty type. The
    // member updates have no where clause, so they change every member.
    void deleteRule_data() {
        QTest::addColumn<TypeKind>("kind");
        QTest::addColumn<QString>("used");
        QTest::addColumn<QString>("unused");
        QTest::addColumn<QString>("freeUpdate");
        QTest::addColumn<QString>("emptyUpdate");
        QTest::newRow("book") << TypeKind::Book << "小说"
                              << "期刊"
                              << "update 图书表 set 类型='文学' where 类型='小说'"
                              << "update 图书表 set 类型='' where 图书编号='B002'";
        QTest::newRow("member") << TypeKind::Member << "普通会员"
                                << "银卡会员"
                                << "update 会员表 set 会员类型='金卡会员'"
                                << "update 会员表 set 会员类型=''";
    }
    // A type some record carries cannot go; once none carries it, it can.
    // With no row chosen the answer is "choose one", unless some record
    // carries an empty type: then the in-use answer comes first.
    void deleteRule() {
        QFETCH(TypeKind, kind);
        QFETCH(QString, used);
        QFETCH(QString, unused);
        QFETCH(QString, freeUpdate);
        QFETCH(QString, emptyUpdate);
        Fixture f;
        QVERIFY(f.valid);
        QStringList& cached = kind == TypeKind::Book ? f.bookTypeNames : f.memberTypeNames;
        const QStringList cachedBefore = cached;
        TypesPage page(f.connection, kind, &cached);
        QVERIFY(page.Refill());
        const int before = page.rows().size();
        // CheckDelete only asks; nothing is removed until Delete.
        QCOMPARE(page.CheckDelete(RowOf(page, used)), TypesPage::DeleteCheck::InUse);
        QCOMPARE(page.CheckDelete(RowOf(page, unused)), TypesPage::DeleteCheck::Ok);
        QCOMPARE(page.CheckDelete(-1), TypesPage::DeleteCheck::NoRowChosen);

        // Delete is called without a CheckDelete first, so it decides by itself that the type may
        // go.
        QCOMPARE(page.Delete(RowOf(page, unused)), TypesPage::DeleteResult::Deleted);
        QVERIFY(page.Refill());
        QCOMPARE(page.rows().size(), before - 1);
        QCOMPARE(RowOf(page, unused), -1);
        QCOMPARE(cached, cachedBefore); // still offered until the next start

        // Execute must report at least one changed record, otherwise the following check would
        // prove nothing.
        QVERIFY(f.connection.Execute(freeUpdate) >= 1);
        // The rows are not read again, yet the answer changes from InUse to Ok, so CheckDelete
        // asks the database each time it is called.
        QCOMPARE(page.CheckDelete(RowOf(page, used)), TypesPage::DeleteCheck::Ok);

        QVERIFY(f.connection.Execute(emptyUpdate) >= 1);
        // -1 now yields InUse instead of NoRowChosen: the in-use test runs before the no-row
        // answer.
        QCOMPARE(page.CheckDelete(-1), TypesPage::DeleteCheck::InUse);
    }

    // A book given the type by another workstation between the question and
    // the delete keeps its type.
    void deleteRechecksInItsTransaction() {
        Fixture f;
        QVERIFY(f.valid);
        TypesPage page(f.connection, TypeKind::Book, &f.bookTypeNames);
        QVERIFY(page.Refill());
        // 期刊 is the book type no book carries, so the check just below answers Ok.
        const int row = RowOf(page, QStringLiteral("期刊"));
        QCOMPARE(page.CheckDelete(row), TypesPage::DeleteCheck::Ok);
        // A second connection on its own thread gives the type to book B002, standing in for
        // another workstation; if it fails to connect, no update happens and the Delete below
        // returns Deleted, failing the test.
        std::thread other([&] {
            DbConnection second;
            if (second.Connect(f.db.path(), f.db.password()))
                second.Execute(QStringLiteral("update 图书表 set 类型='期刊' where 图书编号='B002'"));
        });
        // Joining makes the other update finish before Delete runs, so the race is fixed in one
        // order.
        other.join();
        // Delete does not rely on the earlier Ok: it checks for use again and refuses.
        QCOMPARE(page.Delete(row), TypesPage::DeleteResult::InUse);
        QVERIFY(page.Refill());
        QVERIFY(RowOf(page, QStringLiteral("期刊")) >= 0);
    }

    // ---- the window ------------------------------------------------------------

    // Choosing a page presses its button alone, titles the frame after it,
    // and fills that page's list off the GUI thread.
    void pages() {
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        QCOMPARE(w->objectName(), QStringLiteral("AdminWindow"));
        QCOMPARE(w->windowTitle(), QStringLiteral("高级管理"));
        // Before any page is chosen, the frame's first tab is titled after the backup page.
        auto* frame = Find<QTabWidget>(w, QStringLiteral("选择夹1"));
        QCOMPARE(frame->tabText(0), QStringLiteral("数 据 备 份"));
        // Each button text starts with a space and spaces its characters, and the tooltip repeats
        // it exactly.
        const QStringList texts = {" 书 籍 分 类", " 会 员 分 类", " 初 始 数 据", " 系 统 设 置", " 数 据 导 入"};
        for (int i = 0; i < texts.size(); ++i) {
            QCOMPARE(ToolButton(w, i)->text(), texts.at(i));
            QCOMPARE(ToolButton(w, i)->toolTip(), texts.at(i));
        }

        // Choosing the last page and then the first checks that choosing a page unchecks the one
        // chosen before.
        ChoosePage(w, 4);
        ChoosePage(w, 0);
        for (int i = 0; i < texts.size(); ++i)
            QCOMPARE(ToolButton(w, i)->isChecked(), i == 0);
        QCOMPARE(frame->tabText(0), texts.at(0));
        QCOMPARE(w->currentPage(), 0);
        auto* books = Find<QTreeWidget>(w, QStringLiteral("图书类型表"));
        // QTRY waits because the list is filled off the GUI thread; the fixture holds six book
        // types.
        QTRY_COMPARE(books->topLevelItemCount(), 6);
        QCOMPARE(books->headerItem()->text(2), QStringLiteral("租金"));
        QCOMPARE(books->headerItem()->text(4), QStringLiteral("附加码"));
        QCOMPARE(books->topLevelItem(0)->text(0), QStringLiteral("01"));
        QCOMPARE(books->topLevelItem(0)->text(1), QStringLiteral("小说"));
        QCOMPARE(books->topLevelItem(0)->text(2), QStringLiteral("0.5"));
        // The date column is written with 年 rather than as a bare number.
        QVERIFY(books->topLevelItem(0)->text(3).contains(u'年'));
        QVERIFY(!books->topLevelItem(0)->text(4).isEmpty());

        ChoosePage(w, 1);
        QCOMPARE(frame->tabText(0), texts.at(1));
        auto* members = Find<QTreeWidget>(w, QStringLiteral("会员类型表"));
        QTRY_COMPARE(members->topLevelItemCount(), 3);
        QCOMPARE(members->headerItem()->text(2), QStringLiteral("折率"));
        // The third member type has the rate 0.8.
        QCOMPARE(members->topLevelItem(2)->text(2), QStringLiteral("0.8"));
    }

    // The type lists as the window opens: codes, rates, the time each type
    // was added and the extra code are shown whole, rates right-aligned.
    void listsShowWholeTexts_data() {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("list");
        QTest::newRow("book types") << 0 << QStringLiteral("图书类型表");
        QTest::newRow("member types") << 1 << QStringLiteral("会员类型表");
    }
    void listsShowWholeTexts() {
        QFETCH(int, page);
        QFETCH(QString, list);
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        // Waiting until the window is exposed lets the columns take their laid-out widths before
        // they are measured.
        QVERIFY(QTest::qWaitForWindowExposed(w));
        ChoosePage(w, page);
        auto* types = Find<QTreeWidget>(w, list);
        QTRY_VERIFY(types->topLevelItemCount() > 0);
        QVERIFY(vxtest::SettleEvents());
        // Each side gets the style's horizontal focus-frame margin plus one pixel: with a metric
        // of 2 the margin is 3, so a text 18 px wide needs a column of at least 24 px.
        const int margin = types->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, types) + 1;
        for (int r = 0; r < types->topLevelItemCount(); ++r) {
            const QTreeWidgetItem* item = types->topLevelItem(r);
            // Column 1, the name, is not measured; only codes, rates, the time added and the extra
            // code must show whole.
            for (int c : {0, 2, 3, 4}) {
                const int needed = types->fontMetrics().horizontalAdvance(item->text(c)) + 2 * margin;
                QVERIFY2(types->columnWidth(c) >= needed,
                         qPrintable(QStringLiteral("%1 cut in %2 px").arg(item->text(c)).arg(types->columnWidth(c))));
            }
            // Rates are right-aligned and the time added is not.
            QVERIFY(item->textAlignment(2) & Qt::AlignRight);
            QVERIFY(!(item->textAlignment(3) & Qt::AlignRight));
        }
        vxtest::SaveScreenshot(w->grab().toImage(), QStringLiteral("admin-") + list);
    }

    void addInWindow_data() {
        QTest::addColumn<TypeKind>("kind");
        QTest::addColumn<int>("page");
        QTest::newRow("book") << TypeKind::Book << 0;
        QTest::newRow("member") << TypeKind::Member << 1;
    }
    // The operator types a new type and adds it: the success message, the
    // list read again with it, the boxes cleared with the focus in the
    // number box, the name offered by the record windows. The same again is
    // refused.
    void addInWindow() {
        QFETCH(TypeKind, kind);
        QFETCH(int, page);
        Fixture f;
        QVERIFY(f.valid);
        const PageNames n = NamesOf(kind);
        auto* w = f.Open();
        // An active window is needed so the focus checks further down can pass.
        QVERIFY(QTest::qWaitForWindowActive(w));
        ChoosePage(w, page);
        auto* list = Find<QTreeWidget>(w, n.list);
        // The add button is enabled only once the page's rows are shown, so the count taken next
        // is the real baseline.
        QTRY_VERIFY(Find<QPushButton>(w, n.add)->isEnabled());
        const int before = list->topLevelItemCount();

        // The recorder keeps every message box request, with its text, title, icon and buttons,
        // for the checks below.
        vxtest::DialogRecorder dialogs;
        Type(w, n.code, QStringLiteral("T9"));
        Type(w, n.name, QStringLiteral("新类型"));
        Type(w, n.rate, QStringLiteral("0.75"));
        Click(w, n.add);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("添加成功！")});
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("成功"));
        QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::Information);
        QCOMPARE(list->topLevelItemCount(), before + 1);
        // The new type is read back into the list as its last row, at index before.
        QTreeWidgetItem* last = list->topLevelItem(before);
        QCOMPARE(last->text(0), QStringLiteral("T9"));
        QCOMPARE(last->text(1), QStringLiteral("新类型"));
        QCOMPARE(last->text(2), QStringLiteral("0.75"));
        for (const QString& box : {n.code, n.name, n.rate})
            QVERIFY2(Find<QLineEdit>(w, box)->text().isEmpty(), qPrintable(box));
        // QTRY, since the focus returns to the code box after the success message.
        QTRY_COMPARE(QApplication::focusWidget(), Find<QLineEdit>(w, n.code));
        const QStringList& cached = kind == TypeKind::Book ? f.bookTypeNames : f.memberTypeNames;
        // The record windows are offered the new name through the fixture's cached list.
        QCOMPARE(cached.last(), QStringLiteral("新类型"));

        dialogs.clear();
        // New code, same name: refused as a duplicate name, under the 信息： title rather than 成功.
        Type(w, n.code, QStringLiteral("T10"));
        Type(w, n.name, QStringLiteral("新类型"));
        Type(w, n.rate, QStringLiteral("1"));
        Click(w, n.add);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该[名称]已经存在,不能重复添加")});
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("信息："));
        QCOMPARE(list->topLevelItemCount(), before + 1);

        // A rent that is no number is refused in words, and nothing stored.
        dialogs.clear();
        // Only name and rate are typed; the code box keeps whatever the refused add left in it.
        Type(w, n.name, QStringLiteral("另一类型"));
        Type(w, n.rate, QStringLiteral("abc"));
        Click(w, n.add);
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("提示"));
        QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::Warning);
        QVERIFY(dialogs.requests.at(0).text.contains(QStringLiteral("必须是一个数字")));
        // The table's row count, read straight from the database, is unchanged, so the refused add
        // stored nothing.
        QCOMPARE(f.Count(vx::records::TypeTableOf(kind).table), static_cast<qint64>(before + 1));

        // 取消 empties the three boxes.
        Click(w, n.clear);
        for (const QString& box : {n.code, n.name, n.rate})
            QVERIFY2(Find<QLineEdit>(w, box)->text().isEmpty(), qPrintable(box));
    }

    // Choosing a row copies it into the boxes; 删除 asks, deletes and reads
    // the list again; a type in use is refused; nothing chosen is told.
    void deleteInWindow() {
        Fixture f;
        QVERIFY(f.valid);
        const PageNames n = NamesOf(TypeKind::Book);
        auto* w = f.Open();
        ChoosePage(w, 0);
        auto* list = Find<QTreeWidget>(w, n.list);
        QTRY_COMPARE(list->topLevelItemCount(), 6);
        vxtest::DialogRecorder dialogs;

        // No row is chosen yet, so 删除 only asks the operator to choose one.
        Click(w, n.remove);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("请选择要删除的记录")});
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("提示"));

        dialogs.clear();
        // Choosing a row fills the three boxes from it, the rent as its text 0.5.
        list->setCurrentItem(list->topLevelItem(0)); // 小说, carried by a book
        QCOMPARE(Find<QLineEdit>(w, n.code)->text(), QStringLiteral("01"));
        QCOMPARE(Find<QLineEdit>(w, n.name)->text(), QStringLiteral("小说"));
        QCOMPARE(Find<QLineEdit>(w, n.rate)->text(), QStringLiteral("0.5"));
        Click(w, n.remove);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该图书类型正在启用中,无法删除！")});
        QCOMPARE(list->topLevelItemCount(), 6);

        dialogs.clear();
        list->setCurrentItem(list->topLevelItem(5)); // 期刊, carried by none
        // Answering the confirmation with Cancel must leave all six rows in the table.
        dialogs.queueButton(QMessageBox::Cancel);
        Click(w, n.remove);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("确认删除该记录[期刊]?")});
        QCOMPARE(dialogs.requests.at(0).buttons, QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(f.Count(QStringLiteral("图书类型表")), 6);

        dialogs.clear();
        // This time no Cancel is queued, and the test expects the confirmation to lead to the
        // delete and then a message that it is done.
        list->setCurrentItem(list->topLevelItem(5));
        Click(w, n.remove);
        QCOMPARE(dialogs.messages(),
                 (QStringList{QStringLiteral("确认删除该记录[期刊]?"), QStringLiteral("记录已经删除")}));
        QCOMPARE(list->topLevelItemCount(), 5);
        QCOMPARE(f.Count(QStringLiteral("图书类型表")), 5);

        // A book with an empty type answers for "no row" first.
        dialogs.clear();
        // Exactly one book is left with an empty type.
        QVERIFY(f.connection.Execute(QStringLiteral("update 图书表 set 类型='' where 图书编号='B002'")) == 1);
        // With nothing chosen, the in-use refusal still comes before the request to choose a row.
        list->setCurrentItem(nullptr);
        Click(w, n.remove);
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("该图书类型正在启用中,无法删除！")});
    }

    // An add right after a page is chosen is checked against the rows of
    // that page: the add waits (disabled) until they are shown.
    void addWaitsForTheRows() {
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 0);
        auto* list = Find<QTreeWidget>(w, QStringLiteral("图书类型表"));
        auto* add = Find<QPushButton>(w, QStringLiteral("分类添加"));
        // Right after the page is chosen, either the add is still disabled or the rows are already
        // shown; both are allowed, as the filling runs off the GUI thread.
        QVERIFY(!add->isEnabled() || list->topLevelItemCount() == 6);
        QTRY_VERIFY(add->isEnabled());
        QCOMPARE(list->topLevelItemCount(), 6);
    }
};

// QTEST_MAIN creates the application object and runs each private slot as a test; the moc include
// supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_MAIN(TestAdminTypes)
#include "tst_admintypes.moc"

#pragma once
// Fast entry of books without widgets: the automatic book numbers, the
// lookup of a scanned barcode and its three outcomes, and the save of a new
// book through the catalogue's check-and-write.
//
// The numbering state belongs to the loaded library, not to one window: it
// survives closing and reopening the window (EntryState). The session owns
// the window's connection to the database.

#include "catalogue/catalogue.h"
#include "common/notice.h"
#include "fastentry/fastentry_export.h"
#include "store/db.h"

#include <QString>
#include <QStringList>

namespace vx::fastentry {

// What the library remembers between openings of its window.
struct EntryState {
    QString lookupBarcode;    // the barcode last entered for positioning
    qint64 numberCounter = 0; // the last number used for the suffix
    bool keepNumber = false;  // the last number was not used: offer it again
    qint64 lastBookId = 0;    // 自动编号 of the last record a lookup read
};

// The remark of a set-book copy added from a lookup.
inline const QString kLookupSeriesRemark = QStringLiteral("套书系列");

// `t` without spaces, with zeros in front up to `length` characters; a
// longer number is never cut, a length of 0 adds nothing.
VX_FASTENTRY_EXPORT QString PadNumber(const QString& t, int length);

// The integer value of a numbering field (0 when it holds no number).
VX_FASTENTRY_EXPORT qint64 FieldNumber(const QString& text);

VX_FASTENTRY_EXPORT Notice EmptyLookupNotice();    // "请输入要查询的内容！"
VX_FASTENTRY_EXPORT Notice NumberingOffNotice();   // "请打开自动编号功能！"
VX_FASTENTRY_EXPORT Notice NumberingEmptyNotice(); // "请输入自动编号内容！"
VX_FASTENTRY_EXPORT Notice NotInCatalogueNotice(); // "该图书还没有入库，是否马上入库！"
VX_FASTENTRY_EXPORT Notice NumberedQuestion();     // "该条形码图书已经编号,是否为套书系列？"
VX_FASTENTRY_EXPORT Notice RenumberedNotice();     // "已经成功修改该图书条形码！"
VX_FASTENTRY_EXPORT Notice SeriesAddedNotice();    // "成功增加套系图书！"

struct Numbering {
    bool on = false;      // 开始 checked
    QString prefix;       // 编号前缀
    QString suffixLength; // 后缀长度 as typed
};

struct LookupResult {
    enum class Outcome {
        NumberingOff,   // nothing numbered, nothing read
        Failed,         // the engine refused; the number stays advanced
        NotFound,       // entry mode: the operator completes the form
        Renumbered,     // the last unnumbered record received the number
        NotRenumbered,  // the record vanished before it could be numbered
        SeriesDeclined, // numbered already; the number is offered again
        SeriesAdded,    // numbered already; a set-book copy was added
    };
    Outcome outcome = Outcome::NumberingOff;
    QString suffix;               // the new 编号后缀
    QString bookCode;             // the new book number: prefix + suffix
    catalogue::BookFields record; // the last record found (outcomes from Renumbered on)
};

class VX_FASTENTRY_EXPORT EntrySession {
public:
    explicit EntrySession(EntryState& state);

    enum class OpenResult { Opened, NoDatabase };
    OpenResult Open(const QString& dbPath, const QString& dbPassword);
    // The book type names in table order (empty when they cannot be read).
    QStringList BookTypeNames();

    EntryState& state() { return m_state; }
    DbConnection& connection() { return m_connection; }

    // 编号后缀 changed: the counter follows its value.
    void SuffixChanged(const QString& text);
    // The check of a click on 开始: a refusal, or empty when it may go on.
    static Notice CheckNumberingFields(const QString& prefix, const QString& suffix, const QString& length);

    // The lookup of `barcode` with automatic numbering. Messages and the
    // series question go to `prompter`.
    LookupResult Lookup(const QString& barcode, const Numbering& numbering, Prompter& prompter);

    // The save of the entry form: the catalogue's check-and-write of a new
    // book. A call while another save waits for its question does nothing.
    catalogue::AddResult Save(catalogue::BookFields& book, Prompter& prompter);

private:
    enum class Found { Failed, None, Some };
    Found ReadLast(const QString& barcode, catalogue::BookFields& record);
    // Inside the numbering's transaction: moves the counter (and `result`'s
    // suffix and number) past every number a book holds already.
    bool SkipHeldNumbers(const QString& prefix, int suffixLength, LookupResult& result);

    EntryState& m_state;
    DbConnection m_connection;
    bool m_saving = false;
};

} // namespace vx::fastentry

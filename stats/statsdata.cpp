#include "stats/statsdata.h"

#include "common/conversions.h"
#include "store/db.h"

namespace vx::stats {

namespace {

// One row per distinct 类型 (the types in use) in the order of the slices,
// with its number of records and the times its books were lent; the copies
// owned and on loan are the sums over every group. One pass over the
// table's type index (which holds these fields) gives every figure.
const QString kTypeFiguresSql =
    QStringLiteral("select 类型 as 类型名,count(类型) as 数量,类型 is null as 无类型,sum(被借次数) as 被借次数,"
                   "sum(拥有数量) as 拥有数量,sum(是否借出) as 是否借出 from 图书表 group by 类型");

// A sum over no value (an empty group, or only empty fields) reads as 0.
qint64 ReadSum(const DbRecordset& recordset, const QString& field) {
    qint64 value = 0;
    recordset.ReadInt(field, value);
    return value;
}

} // namespace

ColourSequence::ColourSequence() : m_engine(kColourSeed) {}

int ColourSequence::Draw() {
    // The engine gives 2^32 values, one more than a multiple of 255: the
    // last value would favour the residue 0, so it is drawn again.
    constexpr std::uint32_t kRange = 255;
    constexpr std::uint32_t kLimit = 0xFFFFFFFFu;
    static_assert(kLimit % kRange == 0);
    std::uint32_t value = 0;
    do {
        value = static_cast<std::uint32_t>(m_engine());
    } while (value >= kLimit);
    return 1 + static_cast<int>(value % kRange);
}

Rgb ColourSequence::Next() {
    Rgb colour;
    colour.red = Draw();
    colour.green = Draw();
    colour.blue = Draw();
    return colour;
}

bool ReadBookStats(DbRecordset& recordset, BookStats& out) {
    if (!recordset.OpenSql(kTypeFiguresSql))
        return false;
    BookStats stats;
    ColourSequence colours;
    const int typeCount = recordset.RecordCount();
    stats.types.reserve(typeCount);
    int untypedGroup = -1;
    int emptyNameGroup = -1;
    for (int i = 0; i < typeCount; ++i) {
        TypeFigure figure;
        figure.colour = colours.Next();
        recordset.ReadText(QStringLiteral("类型名"), figure.name);
        recordset.ReadInt(QStringLiteral("数量"), figure.records);
        figure.timesLent = ReadSum(recordset, QStringLiteral("被借次数"));
        qint64 untyped = 0;
        recordset.ReadInt(QStringLiteral("无类型"), untyped);
        if (untyped)
            untypedGroup = i;
        else if (figure.name.isEmpty())
            emptyNameGroup = i;
        stats.copiesOwned += ReadSum(recordset, QStringLiteral("拥有数量"));
        stats.copiesOnLoan += ReadSum(recordset, QStringLiteral("是否借出"));
        stats.types.append(figure);
        recordset.MoveNext();
    }
    recordset.Close();

    // Books without a type show as a slice with an empty name, and a slice
    // counts the times lent of the books whose 类型 equals its name: those
    // typed "" (none when there are none), never the untyped books.
    if (untypedGroup >= 0)
        stats.types[untypedGroup].timesLent = emptyNameGroup >= 0 ? stats.types[emptyNameGroup].timesLent : 0;

    out = std::move(stats);
    return true;
}

std::array<QString, 4> StatusTexts(const BookStats& stats) {
    return {
        QStringLiteral("共有书籍：") + vx::CountText(stats.copiesOwned) + QStringLiteral(" 本"),
        QStringLiteral("共分成：") + vx::CountText(static_cast<qint64>(stats.types.size())) + QStringLiteral(" 类"),
        QStringLiteral("在库书籍：") + vx::CountText(stats.copiesInStock()) + QStringLiteral(" 本"),
        QStringLiteral("在借书籍：") + vx::CountText(stats.copiesOnLoan) + QStringLiteral(" 本"),
    };
}

QString SliceText(const QString& name, qint64 value) {
    return name.toHtmlEscaped() + QStringLiteral("<br>") + vx::CountText(value) + QStringLiteral(" 本");
}

} // namespace vx::stats

#pragma once
// The figures of the statistics window, read from the book table without
// any widget: per book type the number of book records and the number of
// times its books were lent, the copies owned and on loan, and the slice
// colours. The window only draws what this module computes.

#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <random>

class DbRecordset;

namespace vx::stats {

// A slice colour, each component 1 to 255.
struct Rgb {
    int red = 0;
    int green = 0;
    int blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The colours of the slices, one per type in slice order. The sequence is
// fixed: the same list of types gets the same colours at every opening, on
// every machine. A Mersenne Twister (std::mt19937, whose output the C++
// standard defines) seeded with kColourSeed draws three numbers per slice in
// the order red, green, blue, each uniform over 1 to 255. The range is cut
// here rather than by std::uniform_int_distribution, whose mapping differs
// between standard libraries.
class ColourSequence {
public:
    static constexpr std::uint32_t kColourSeed = 666;

    ColourSequence();
    // One draw, 1 to 255.
    int Draw();
    // The next slice's colour: three draws, red, green, blue.
    Rgb Next();

private:
    std::mt19937 m_engine;
};

// One slice of both charts.
struct TypeFigure {
    QString name;         // the type as the books carry it
    qint64 records = 0;   // book records of the type (right chart)
    qint64 timesLent = 0; // times its books were lent (left chart)
    Rgb colour;
};

struct BookStats {
    // In the order the database returns the groups of the book table's 类型.
    QList<TypeFigure> types;
    qint64 copiesOwned = 0;
    qint64 copiesOnLoan = 0;
    // Negative when more copies are marked as lent than are owned.
    qint64 copiesInStock() const { return copiesOwned - copiesOnLoan; }
};

// Reads every figure through the given recordset (which ends closed) and
// gives each type its colour. False when the engine rejected a statement:
// its text has gone to the error sink and `out` is left as it was.
bool ReadBookStats(DbRecordset& recordset, BookStats& out);

// The four status bar texts, parts 0 to 3: copies owned, number of types,
// copies in stock, copies on loan; large counts with thousands separators.
std::array<QString, 4> StatusTexts(const BookStats& stats);

// The label of a slice, shown when pointing at it: the type name over its
// value in 本 with thousands separators, as the chart's rich text (two
// lines; a name is never read as markup).
QString SliceText(const QString& name, qint64 value);

} // namespace vx::stats

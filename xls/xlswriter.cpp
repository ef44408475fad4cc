/*
 * Builds a BIFF8 workbook of text cells in memory and passes it to WriteCompoundFile as the
 * "Workbook" stream. Each added row is encoded at once into its sheet's ROW, LABELSST and BLANK
 * records. Every text goes through SharedStrings, which keeps one copy of each distinct text and
 * lays out the SST, CONTINUE and EXTSST data as it goes. Only at write() does stream() build the
 * globals records and the sheet heads and tails, because BOUNDSHEET offsets depend on the final
 * sizes of everything before each sheet. A refused row sets a sticky error that makes later
 * addRow, write and save calls fail; I/O failures are kept apart in ioError.
 */
#include "xls/xlswriter.h"

#include "xls/compoundfile.h"

#include <QHashFunctions>
#include <QIODevice>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace vx {

namespace {

// Record types of BIFF8 used here.
enum : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kInterfaceHdr = 0x00E1,
    kMms = 0x00C1,
    kInterfaceEnd = 0x00E2,
    kWriteAccess = 0x005C,
    kCodePage = 0x0042,
    kDsf = 0x0161,
    kTabId = 0x013D,
    kFnGroupCount = 0x009C,
    kWindowProtect = 0x0019,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kProt4Rev = 0x01AF,
    kProt4RevPass = 0x01BC,
    kWindow1 = 0x003D,
    kBackup = 0x0040,
    kHideObj = 0x008D,
    kDateMode = 0x0022,
    kPrecision = 0x000E,
    kRefreshAll = 0x01B7,
    kBookBool = 0x00DA,
    kFont = 0x0031,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kBoundSheet = 0x0085,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kCalcMode = 0x000D,
    kCalcCount = 0x000C,
    kRefMode = 0x000F,
    kIteration = 0x0011,
    kDelta = 0x0010,
    kSaveRecalc = 0x005F,
    kPrintHeaders = 0x002A,
    kPrintGridlines = 0x002B,
    kGridSet = 0x0082,
    kGuts = 0x0080,
    kDefaultRowHeight = 0x0225,
    kWsBool = 0x0081,
    kDefColWidth = 0x0055,
    kDimensions = 0x0200,
    kLabelSst = 0x00FD,
    kBlank = 0x0201,
    kRow = 0x0208,
    kWindow2 = 0x023E,
};

// Longer data has to continue in CONTINUE records; SharedStrings measures its free room against
// this limit.
constexpr int kMaxRecordData = 8224; // BIFF8 limit of one record's data
constexpr quint16 kUnicodeCodePage = 0x04B0;
constexpr quint16 kTextFormat = 49;   // built-in number format "@"
constexpr quint16 kStyleXfCount = 15; // XF 0-14 are the cell styles' formats
constexpr quint16 kTextXf = 16;       // XF 15 is the default cell format, 16 ours

// Both helpers write little-endian, as BIFF8 requires, whatever the host's byte order. `at` must
// have room for 2 or 4 bytes.
inline void put16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}
inline void put32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

// True when every UTF-16 code unit is at most 0xFF, so the text can be stored one byte per
// character. An empty text counts as Latin-1.
bool isLatin1(QStringView text) {
    for (const QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
    }
    return true;
}

// Characters of a BIFF8 string: one byte each when every code unit fits
// ("compressed"), otherwise UTF-16LE.
void appendChars(QByteArray& out, QStringView text, bool compressed) {
    // Grows `out` once and fills the new bytes in place. A compressed character is its code unit's
    // low byte, which loses nothing only because callers take `compressed` from isLatin1().
    const qsizetype at = out.size();
    if (compressed) {
        out.resize(at + text.size());
        char* p = out.data() + at;
        for (const QChar c : text)
            *p++ = static_cast<char>(c.unicode());
        return;
    }
    out.resize(at + 2 * text.size());
    char* p = out.data() + at;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    // On a little-endian host the QString's UTF-16 memory already is UTF-16LE, so it is copied as
    // one block; otherwise each code unit goes through put16.
    std::memcpy(p, text.utf16(), static_cast<size_t>(2 * text.size()));
#else
    for (const QChar c : text) {
        put16(p, c.unicode());
        p += 2;
    }
#endif
}

// Builds the data of one record.
class Body {
public:
    // Each writer appends little-endian and returns *this, so the fields chain in record order.
    Body& u8(quint8 v) {
        m_data.append(static_cast<char>(v));
        return *this;
    }
    Body& u16(quint16 v) {
        char b[2];
        put16(b, v);
        m_data.append(b, 2);
        return *this;
    }
    Body& u32(quint32 v) {
        char b[4];
        put32(b, v);
        m_data.append(b, 4);
        return *this;
    }
    Body& f64(double v) {
        // The double's bits are copied out with memcpy rather than read through a cast pointer,
        // then stored as a little-endian IEEE 754 value.
        quint64 bits;
        std::memcpy(&bits, &v, sizeof bits);
        char b[8];
        qToLittleEndian(bits, b);
        m_data.append(b, 8);
        return *this;
    }
    Body& zeros(int count) {
        m_data.append(count, '\0');
        return *this;
    }
    // ShortXLUnicodeString: 8-bit length, flags, characters.
    Body& shortString(QStringView text) {
        const bool compressed = isLatin1(text);
        // The length is cast to 8 bits, so callers keep these texts to at most 255 code units. The
        // flag byte is 0 for one-byte characters and 1 for UTF-16LE.
        u8(static_cast<quint8>(text.size())).u8(compressed ? 0 : 1);
        appendChars(m_data, text, compressed);
        return *this;
    }
    // XLUnicodeString: 16-bit length, flags, characters.
    Body& string(QStringView text) {
        const bool compressed = isLatin1(text);
        // The length counts code units and is cast to 16 bits, so it is at most 65535.
        u16(static_cast<quint16>(text.size())).u8(compressed ? 0 : 1);
        appendChars(m_data, text, compressed);
        return *this;
    }
    qsizetype size() const { return m_data.size(); }
    const QByteArray& data() const { return m_data; }

private:
    QByteArray m_data;
};

// Writes the 4-byte header (type, then data length) followed by the data. The length is cast to 16
// bits, so a body must stay within kMaxRecordData; the shared string table is split by
// SharedStrings instead.
void appendRecord(QByteArray& out, quint16 type, const Body& body) {
    char head[4];
    put16(head, type);
    put16(head + 2, static_cast<quint16>(body.size()));
    out.append(head, 4);
    out.append(body.data());
}

// Used for the many records whose data is one 16-bit value.
void appendRecord(QByteArray& out, quint16 type, quint16 value) {
    appendRecord(out, type, Body().u16(value));
}

Body bof(quint16 substreamType) {
    // BIFF8, build and year of the format's reference version, no history flags.
    Body b;
    b.u16(0x0600).u16(substreamType).u16(0x0DBB).u16(0x07CC).u32(0).u32(0x06);
    return b;
}

// Builds one 20-byte XF record: font and format indexes, protection and parent, alignment, then
// `usedAttributes`. Borders and pattern are left off.
Body xf(quint16 font, quint16 format, bool style, quint8 usedAttributes) {
    Body b;
    b.u16(font).u16(format);
    b.u16(style ? 0xFFF5 : 0x0001); // locked; a style XF has parent 0xFFF
    b.u8(0x20);                     // general alignment, bottom
    b.u8(0).u8(0).u8(usedAttributes);
    b.u32(0).u32(0); // no borders, no pattern
    b.u16(0x20C0);   // pattern colours: system foreground and background
    return b;
}

// The shared string table: every distinct text once, split into CONTINUE
// records as BIFF8 requires, with the bucket offsets of EXTSST.
class SharedStrings {
public:
    // The table opens with the SST header and an 8-byte placeholder for the two counts, which
    // records() fills in. The 1024 slots are a power of two, as the hash mask in indexOf() and
    // grow() requires.
    SharedStrings() {
        startRecord(kSst);
        m_data.append(8, '\0'); // total and unique counts, filled in by finish()
        m_slots.assign(1024, 0);
    }

    // The index of `text` in the table, adding it when new.
    quint32 indexOf(QStringView text) {
        // Every call counts as one reference, whether the text is found or new. The SST's total
        // count is therefore the number of text cells, and the unique count is the number of
        // entries.
        ++m_references;
        const size_t full = qHash(text, size_t(0));
        // The hash is folded to 32 bits to fit Entry::hash. With a 32-bit size_t the shift yields
        // 0 and the hash is unchanged.
        const quint32 hash = static_cast<quint32>(full ^ (quint64(full) >> 32));
        // Grows before inserting so that at most half the slots are taken; linear probing then
        // always finds a free slot. Example: with 1024 slots and 512 entries, the next call
        // doubles the table to 2048.
        if ((m_entries.size() + 1) * 2 > m_slots.size())
            grow();
        const size_t mask = m_slots.size() - 1;
        size_t slot = hash & mask;
        // Linear probing: a slot holds entry index + 1, so 0 ends the chain. A match needs equal
        // hash, equal length and equal code units, compared with the copy kept in m_pool.
        while (const quint32 taken = m_slots[slot]) {
            const Entry& e = m_entries[taken - 1];
            if (e.hash == hash && e.length == quint32(text.size()) &&
                std::memcmp(m_pool.data() + e.offset, text.utf16(), sizeof(char16_t) * size_t(text.size())) == 0)
                return taken - 1;
            slot = (slot + 1) & mask;
        }
        // For a new text, its code units are copied into m_pool for later comparisons, and its
        // encoded form is appended to the records at once, so SST order equals index order.
        const quint32 index = static_cast<quint32>(m_entries.size());
        m_entries.push_back({m_pool.size(), quint32(text.size()), hash});
        m_pool.insert(m_pool.end(), text.utf16(), text.utf16() + text.size());
        m_slots[slot] = index + 1;
        append(text, index);
        return index;
    }

    quint32 uniqueCount() const { return static_cast<quint32>(m_entries.size()); }

    // The SST and CONTINUE records, complete; the EXTSST record for a table
    // that starts at `streamOffset` in the workbook stream.
    QByteArray records() {
        // Closes the open SST or CONTINUE record. It then writes the reference count and the
        // unique count after the SST header, at bytes 4 and 8 of m_data.
        closeRecord();
        put32(m_data.data() + 4, m_references);
        put32(m_data.data() + 8, uniqueCount());
        return m_data;
    }
    QByteArray extSst(quint32 streamOffset) const {
        // Works on a copy so the table stays unchanged. Halving the buckets and doubling the
        // stride until at most 128 remain keeps the record small. Example: 200 buckets at stride 8
        // become 100 at stride 16.
        std::vector<Bucket> buckets = m_buckets;
        quint32 stride = m_stride;
        while (buckets.size() > 128) {
            thin(buckets);
            stride *= 2;
        }
        Body b;
        b.u16(static_cast<quint16>(stride));
        for (const Bucket& bucket : buckets)
            b.u32(streamOffset + bucket.position).u16(bucket.offsetInRecord).u16(0);
        QByteArray out;
        appendRecord(out, kExtSst, b);
        return out;
    }

private:
    struct Entry {
        size_t offset;
        quint32 length;
        quint32 hash;
    };
    struct Bucket {
        quint32 position;       // of the string in the table's records
        quint16 offsetInRecord; // from the start of the record holding it
    };

    // Keeps the buckets at positions 0, 2, 4, …, which are exactly the strings at the doubled
    // stride.
    static void thin(std::vector<Bucket>& buckets) {
        size_t kept = 0;
        for (size_t i = 0; i < buckets.size(); i += 2)
            buckets[kept++] = buckets[i];
        buckets.resize(kept);
    }

    // Rehashes every entry from its stored hash into a table twice as large; as in indexOf, a slot
    // stores index + 1.
    void grow() {
        std::vector<quint32> table(m_slots.size() * 2, 0);
        const size_t mask = table.size() - 1;
        for (size_t i = 0; i < m_entries.size(); ++i) {
            size_t slot = m_entries[i].hash & mask;
            while (table[slot])
                slot = (slot + 1) & mask;
            table[slot] = static_cast<quint32>(i + 1);
        }
        m_slots.swap(table);
    }

    // Bytes still free in the current record's data, which is everything written since the
    // record's start minus its 4-byte header.
    int room() const { return kMaxRecordData - static_cast<int>(m_data.size() - m_recordStart - 4); }

    // Writes a header with length 0; closeRecord() patches in the length once the record's data is
    // complete.
    void startRecord(quint16 type) {
        m_recordStart = m_data.size();
        char head[4];
        put16(head, type);
        put16(head + 2, 0);
        m_data.append(head, 4);
    }
    void closeRecord() {
        put16(m_data.data() + m_recordStart + 2, static_cast<quint16>(m_data.size() - m_recordStart - 4));
    }
    void continueRecord() {
        closeRecord();
        startRecord(kContinue);
    }

    // Encodes one string as the SST expects: 16-bit length, flag byte, then the characters.
    void append(QStringView text, quint32 index) {
        const bool compressed = isLatin1(text);
        const int charSize = compressed ? 1 : 2;
        // The length and flags never split from the first character.
        if (room() < 3 + (text.isEmpty() ? 0 : charSize))
            continueRecord();
        // Every m_stride-th string by index gets an EXTSST bucket at the start of its header, both
        // absolute in m_data and relative to its record. At 256 buckets every second one is
        // dropped and the stride doubles, so the kept buckets and all later ones share the wider
        // spacing.
        if (index % m_stride == 0) {
            m_buckets.push_back(
                {static_cast<quint32>(m_data.size()), static_cast<quint16>(m_data.size() - m_recordStart)});
            if (m_buckets.size() >= 256) {
                thin(m_buckets);
                m_stride *= 2;
            }
        }
        char head[3];
        put16(head, static_cast<quint16>(text.size()));
        head[2] = compressed ? 0 : 1;
        m_data.append(head, 3);
        qsizetype done = 0;
        while (done < text.size()) {
            // The number of whole characters that still fit, so a UTF-16 character is never split
            // across records.
            const int fits = room() / charSize;
            if (fits == 0) {
                // A string that goes on in the next record restates its flags there.
                continueRecord();
                // Example: with 100 bytes of room, a 300-character Latin-1 text puts 100
                // characters here. The CONTINUE record then gets the flag byte and the other 200.
                m_data.append(static_cast<char>(compressed ? 0 : 1));
                continue;
            }
            const qsizetype part = qMin<qsizetype>(fits, text.size() - done);
            appendChars(m_data, text.mid(done, part), compressed);
            done += part;
        }
    }

    QByteArray m_data;
    // Offset in m_data of the open record's header.
    qsizetype m_recordStart = 0;
    quint32 m_references = 0;
    std::vector<Entry> m_entries;
    // The code units of every entry, stored back to back, each starting at Entry::offset.
    std::vector<char16_t> m_pool;
    std::vector<quint32> m_slots; // entry index + 1, 0 when free
    std::vector<Bucket> m_buckets;
    // Distance in string index between EXTSST buckets; it doubles whenever the buckets are
    // thinned.
    quint32 m_stride = 8;
};

// One worksheet's encoded cells. `rows` also gives the number of the next row written, counting
// header rows and rows with no cells.
struct Sheet {
    QByteArray cells; // ROW, LABELSST and BLANK records, row by row
    int rows = 0;     // rows used, from the top
    int columns = 0;  // widest row
};

} // namespace

// Holds one shared string table for all sheets plus the sheets' encoded cells. Rows always go to
// the last sheet in `sheets`.
struct XlsWriter::Private {
    QStringList headers;
    SharedStrings strings;
    std::vector<Sheet> sheets;
    // Rows accepted by addRow, header rows not counted.
    qint64 dataRows = 0;
    QString error;   // a row that could not be taken: the workbook cannot be written
    QString ioError; // the last write or save that failed

    // Keeps only the first error, so errorString() reports the row that stopped the writer.
    void fail(const QString& text) {
        if (error.isEmpty())
            error = text;
    }

    // Encodes one row at the sheet's next row number. Example: on a fresh sheet with headers, the
    // header row is row 0 and the first data row is row 1.
    void writeRow(Sheet& sheet, const QStringList& cells) {
        const quint16 row = static_cast<quint16>(sheet.rows);
        const int count = static_cast<int>(cells.size());
        char record[20];
        // A row with no cells writes no records but still uses up a row number, which leaves an
        // empty row.
        if (count > 0) {
            // ROW: its columns, default height, the default cell format.
            put16(record, kRow);
            put16(record + 2, 16);
            put16(record + 4, row);
            put16(record + 6, 0);
            put16(record + 8, static_cast<quint16>(count));
            put16(record + 10, 0x00FF);
            put32(record + 12, 0);
            put32(record + 16, 0x000F0100);
            sheet.cells.append(record, 20);
        }
        for (int column = 0; column < count; ++column) {
            // Every cell refers to kTextXf, the XF with number format "@", so readers keep the
            // text as given.
            QStringView text = cells.at(column);
            if (text.isEmpty()) {
                // An empty cell still carries the text format.
                put16(record, kBlank);
                put16(record + 2, 6);
                put16(record + 4, row);
                put16(record + 6, static_cast<quint16>(column));
                put16(record + 8, kTextXf);
                sheet.cells.append(record, 10);
                continue;
            }
            if (text.size() > kMaxTextLength) {
                // Cuts to kMaxTextLength code units but never between the two halves of a
                // surrogate pair. Example: if units 32766 and 32767 form one character, the cut
                // falls at 32766 and that character is dropped whole.
                qsizetype cut = kMaxTextLength;
                if (text.at(cut - 1).isHighSurrogate())
                    --cut;
                text = text.left(cut);
            }
            put16(record, kLabelSst);
            put16(record + 2, 10);
            put16(record + 4, row);
            put16(record + 6, static_cast<quint16>(column));
            put16(record + 8, kTextXf);
            // Equal texts share one SST index, so a repeated text costs 14 bytes per cell and a
            // single table entry.
            put32(record + 10, strings.indexOf(text));
            sheet.cells.append(record, 14);
        }
        ++sheet.rows;
        // `columns` sets the width written to the DIMENSIONS record.
        sheet.columns = qMax(sheet.columns, count);
    }

    void startSheet() {
        sheets.emplace_back();
        if (!headers.isEmpty())
            writeRow(sheets.back(), headers);
    }

    QByteArray globalsHead() const;
    QByteArray sheetHead(const Sheet& sheet) const;
    QByteArray sheetTail(bool first) const;
    QByteArrayList stream();
};

// Builds the workbook globals up to the last STYLE record. BOUNDSHEET, SST and EXTSST are added in
// stream(), because they depend on sizes known only there.
QByteArray XlsWriter::Private::globalsHead() const {
    QByteArray out;
    appendRecord(out, kBof, bof(0x0005));
    appendRecord(out, kInterfaceHdr, kUnicodeCodePage);
    appendRecord(out, kMms, 0);
    appendRecord(out, kInterfaceEnd, Body());
    {
        Body b;
        // The name is stored as an XLUnicodeString, and the record's data is padded to 112 bytes.
        b.string(u"Vornlex");
        while (b.size() < 112) // the user name field is padded with spaces
            b.u8(' ');
        appendRecord(out, kWriteAccess, b);
    }
    appendRecord(out, kCodePage, kUnicodeCodePage);
    appendRecord(out, kDsf, 0);
    {
        Body b;
        // TABID holds one 16-bit id per sheet, numbered from 1 in tab order; with at most
        // kMaxSheets sheets this stays under kMaxRecordData.
        for (size_t i = 0; i < sheets.size(); ++i)
            b.u16(static_cast<quint16>(i + 1));
        appendRecord(out, kTabId, b);
    }
    appendRecord(out, kFnGroupCount, 0x000E);
    appendRecord(out, kWindowProtect, 0);
    appendRecord(out, kProtect, 0);
    appendRecord(out, kPassword, 0);
    appendRecord(out, kProt4Rev, 0);
    appendRecord(out, kProt4RevPass, 0);
    // Window position and size, first tab active and selected.
    appendRecord(out, kWindow1,
                 Body().u16(0x01E0).u16(0x005A).u16(0x3FCF).u16(0x2A4E).u16(0x0038).u16(0).u16(0).u16(1).u16(0x0258));
    appendRecord(out, kBackup, 0);
    appendRecord(out, kHideObj, 0);
    appendRecord(out, kDateMode, 0);
    appendRecord(out, kPrecision, 1);
    appendRecord(out, kRefreshAll, 0);
    appendRecord(out, kBookBool, 0);
    // Four fonts (font index 4 does not exist in BIFF): 10 point 宋体, GB2312 charset.
    for (int i = 0; i < 4; ++i) {
        Body b;
        b.u16(200).u16(0).u16(0x7FFF).u16(400).u16(0).u8(0).u8(0).u8(0x86).u8(0);
        b.shortString(u"宋体");
        appendRecord(out, kFont, b);
    }
    // Fifteen style XFs (0-14) come first, then the default cell XF 15 and the text XF 16, in the
    // order kTextXf assumes.
    appendRecord(out, kXf, xf(0, 0, true, 0x00));
    for (quint16 i = 1; i < kStyleXfCount; ++i)
        appendRecord(out, kXf, xf(0, 0, true, 0xF4));
    appendRecord(out, kXf, xf(0, 0, false, 0x00));
    appendRecord(out, kXf, xf(0, kTextFormat, false, 0x04)); // kTextXf: its own number format
    // The built-in "Normal" style on XF 0.
    appendRecord(out, kStyle, Body().u16(0x8000).u8(0).u8(0xFF));
    return out;
}

// The worksheet's records that come before its cells, ending with DIMENSIONS.
QByteArray XlsWriter::Private::sheetHead(const Sheet& sheet) const {
    QByteArray out;
    appendRecord(out, kBof, bof(0x0010));
    appendRecord(out, kCalcMode, 1);
    appendRecord(out, kCalcCount, 100);
    appendRecord(out, kRefMode, 1);
    appendRecord(out, kIteration, 0);
    appendRecord(out, kDelta, Body().f64(0.001));
    appendRecord(out, kSaveRecalc, 1);
    appendRecord(out, kPrintHeaders, 0);
    appendRecord(out, kPrintGridlines, 0);
    appendRecord(out, kGridSet, 1);
    appendRecord(out, kGuts, Body().zeros(8));
    appendRecord(out, kDefaultRowHeight, Body().u16(0).u16(0x00FF));
    appendRecord(out, kWsBool, 0x04C1);
    appendRecord(out, kDefColWidth, 8);
    // DIMENSIONS holds the first used row and column and one past the last. Example: 3 rows whose
    // widest has 5 cells give rows 0 to 3 and columns 0 to 5; a sheet without cells gives zeros.
    const bool empty = sheet.rows == 0 || sheet.columns == 0;
    appendRecord(
        out, kDimensions,
        Body().u32(0).u32(empty ? 0 : quint32(sheet.rows)).u16(0).u16(empty ? 0 : quint16(sheet.columns)).u16(0));
    return out;
}

QByteArray XlsWriter::Private::sheetTail(bool first) const {
    QByteArray out;
    // Grid lines, headings, zeros, outline symbols; the first tab selected and shown.
    const quint16 options = first ? 0x06B6 : 0x00B6;
    appendRecord(out, kWindow2, Body().u16(options).u16(0).u16(0).u16(0x40).u16(0).u16(0).u16(0).u32(0));
    appendRecord(out, kEof, Body());
    return out;
}

// Assembles the Workbook stream as chunks in this order: globals head, BOUNDSHEETs, SST with
// CONTINUEs, EXTSST, the globals EOF, then each sheet's head, cells and tail. Returns an empty
// list when a sheet would start beyond xlsdetail::kMaxStreamSize.
QByteArrayList XlsWriter::Private::stream() {
    QByteArrayList chunks;
    const QByteArray head = globalsHead();
    // records() closes the open string record, so every text must already be in the table at this
    // point.
    const QByteArray sst = strings.records();

    // BOUNDSHEET records point at the sheets' BOF by stream offset, so the
    // sizes of everything in front of each sheet are needed first.
    std::vector<QByteArray> sheetHeads;
    std::vector<QByteArray> sheetTails;
    qint64 boundSheetSize = 0;
    for (size_t i = 0; i < sheets.size(); ++i) {
        sheetHeads.push_back(sheetHead(sheets[i]));
        sheetTails.push_back(sheetTail(i == 0));
        // A BOUNDSHEET is its 4-byte header, the 32-bit offset, two option bytes and the name;
        // only its size is needed here.
        boundSheetSize += 4 + 6 + Body().shortString(QStringLiteral("Sheet%1").arg(i + 1)).size();
    }
    const qint64 sstOffset = head.size() + boundSheetSize;
    // The EXTSST offsets are absolute, so the SST's start in the stream has to be known first.
    const QByteArray extSst = strings.extSst(static_cast<quint32>(sstOffset));
    // The 4 bytes are the globals EOF record, a header with empty data.
    qint64 offset = sstOffset + sst.size() + extSst.size() + 4;

    QByteArray boundSheets;
    for (size_t i = 0; i < sheets.size(); ++i) {
        // BOUNDSHEET offsets are 32-bit and the stream is bounded; past the limit the whole stream
        // is refused.
        if (offset > xlsdetail::kMaxStreamSize)
            return {};
        Body b;
        b.u32(static_cast<quint32>(offset)).u8(0).u8(0).shortString(QStringLiteral("Sheet%1").arg(i + 1));
        appendRecord(boundSheets, kBoundSheet, b);
        offset += sheetHeads[i].size() + sheets[i].cells.size() + sheetTails[i].size();
    }
    QByteArray eof;
    appendRecord(eof, kEof, Body());

    chunks << head << boundSheets << sst << extSst << eof;
    for (size_t i = 0; i < sheets.size(); ++i)
        chunks << sheetHeads[i] << sheets[i].cells << sheetTails[i];
    return chunks;
}

// With too many headers no sheet is started. The error set here makes addRow return before it
// touches sheets.back().
XlsWriter::XlsWriter(const QStringList& headers) : d(std::make_unique<Private>()) {
    d->headers = headers;
    if (headers.size() > kMaxColumns)
        d->fail(QStringLiteral("列数超过%1列，无法写入.xls文件。").arg(kMaxColumns));
    else
        d->startSheet();
}

XlsWriter::~XlsWriter() = default;

bool XlsWriter::addRow(const QStringList& cells) {
    // The error is sticky: once it is set, every later row is refused.
    if (!d->error.isEmpty())
        return false;
    if (cells.size() > kMaxColumns) {
        d->fail(QStringLiteral("列数超过%1列，无法写入.xls文件。").arg(kMaxColumns));
        return false;
    }
    // kMaxRowsPerSheet counts the header row, so with headers a sheet takes 65,535 data rows
    // before the next sheet is started.
    if (d->sheets.back().rows >= kMaxRowsPerSheet) {
        if (static_cast<int>(d->sheets.size()) >= kMaxSheets) {
            d->fail(QStringLiteral("行数超过.xls文件的上限。"));
            return false;
        }
        d->startSheet();
    }
    d->writeRow(d->sheets.back(), cells);
    ++d->dataRows;
    return true;
}

bool XlsWriter::addRows(const QList<QStringList>& rows) {
    for (const QStringList& row : rows) {
        if (!addRow(row))
            return false;
    }
    return true;
}

qint64 XlsWriter::rowCount() const {
    return d->dataRows;
}

int XlsWriter::sheetCount() const {
    return static_cast<int>(d->sheets.size());
}

bool XlsWriter::write(QIODevice* device) {
    d->ioError.clear();
    if (!d->error.isEmpty())
        return false;
    // ioError was cleared above, so errorString() reports only this call's failure unless a row
    // error is held.
    if (!device || !device->isWritable()) {
        d->ioError = QStringLiteral("写入文件失败：设备不可写。");
        return false;
    }
    const QByteArrayList chunks = d->stream();
    if (chunks.isEmpty()) {
        d->ioError = QStringLiteral("数据量超过.xls文件的大小上限。");
        return false;
    }
    // The chunks are written as the compound file's "Workbook" stream, and ioError is passed to
    // receive the failure message.
    return xlsdetail::WriteCompoundFile(device, QStringLiteral("Workbook"), chunks, &d->ioError);
}

bool XlsWriter::save(const QString& path) {
    d->ioError.clear();
    if (!d->error.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        d->ioError = QStringLiteral("无法创建文件%1：%2").arg(path, file.errorString());
        return false;
    }
    // cancelWriting() drops the temporary file, so any file already at `path` stays as it was.
    if (!write(&file)) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        d->ioError = QStringLiteral("无法保存文件%1：%2").arg(path, file.errorString());
        return false;
    }
    return true;
}

// A row error comes first because it stops every write. Otherwise this returns the last I/O error,
// or an empty string after a success.
QString XlsWriter::errorString() const {
    return d->error.isEmpty() ? d->ioError : d->error;
}

// addRows stops at the first refused row, and then save is not tried.
bool SaveXls(const QString& path, const QStringList& headers, const QList<QStringList>& rows, QString* error) {
    XlsWriter writer(headers);
    const bool ok = writer.addRows(rows) && writer.save(path);
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

} // namespace vx

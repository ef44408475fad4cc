// vornlex-xlsread: reads one .xls workbook with FreeXL and prints it on
// standard output for XlsReader. It runs as a child process because FreeXL
// can crash on a damaged file; a crash then ends only this process.
//
//   vornlex-xlsread sheets <file>          the worksheets and their sizes
//   vornlex-xlsread sheet <index> <file> [<columns>]
//                                          one worksheet with its cells, of
//                                          the first <columns> columns only
//                                          when given
//
// Output, one record per line, fields separated by tabs:
//   VXLS 1                                  first line
//   S <index> <rows> <columns> <name>       a worksheet
//   C <row> <column> <type> <value>         a cell that is not empty; type is
//       i (integer), d (real, 17 digits), s (text), D (date), T (date and
//       time), H (time); dates are FreeXL's texts ("2013-02-25"); f (a
//       formula whose stored result is no number or text, or cannot be
//       read: the value says what it holds, "#DIV/0!", "TRUE", "?")
//
// FreeXL gives no value for a formula cell, as if it were empty, and garbles
// a shared string that goes on in a CONTINUE record (a cell of some 8,000
// bytes and more), putting other bytes into the cells after it. So the
// worksheet's records are also read here from the workbook stream itself:
// a formula's stored result as d (a number) or s (a text), anything else as
// f; the texts of the shared string table whole. A file whose stream cannot
// be followed for this gives "X formula 0": nothing is passed on that might
// be a formula taken for an empty cell, or a text with other bytes in it.
//   E                                       last line of a complete answer
//   X <what> <code>                         failure (exit code 2); what is one
//       of open, password, sheet, cell; code is FreeXL's error number
// Texts are UTF-8 with backslash, tab, line feed and carriage return
// written as \\, \t, \n and \r.

#include <freexl.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFailed = 2;
constexpr int kUsage = 64;

void putEscaped(const char* text) {
    if (!text)
        return;
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '\\':
            std::fputs("\\\\", stdout);
            break;
        case '\t':
            std::fputs("\\t", stdout);
            break;
        case '\n':
            std::fputs("\\n", stdout);
            break;
        case '\r':
            std::fputs("\\r", stdout);
            break;
        default:
            std::fputc(*p, stdout);
        }
    }
}

int fail(const void* handle, const char* what, int code) {
    std::fflush(stdout);
    std::printf("X\t%s\t%d\n", what, code);
    std::fflush(stdout);
    if (handle)
        freexl_close(handle);
    return kFailed;
}

// ------------------------------------------------------------ formulas

std::uint16_t get16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

std::uint32_t get32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(get16(b, at)) | (static_cast<std::uint32_t>(get16(b, at + 2)) << 16);
}

// The stored result of a formula cell, as printed.
struct FormulaResult {
    char type = 'f';
    std::string value = "?";
};

void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The one stream of an OLE2 compound file named "Workbook" (BIFF8) or
// "Book" (BIFF5). Every sector chain is followed with a bound on its length,
// so a damaged file ends in false, never in a loop.
class CompoundFile {
public:
    bool load(const char* path) {
        FILE* file = std::fopen(path, "rb");
        if (!file)
            return false;
        char chunk[65536];
        std::size_t n = 0;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0)
            m_file.append(chunk, n);
        std::fclose(file);
        return true;
    }
    bool isCompound() const {
        return m_file.size() >= 512 && std::memcmp(m_file.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0;
    }
    const std::string& bytes() const { return m_file; }

    bool workbook(std::string& stream, bool& biff8) {
        if (!isCompound())
            return false;
        const unsigned shift = get16(m_file, 0x1E);
        const unsigned miniShift = get16(m_file, 0x20);
        if (shift < 7 || shift > 16 || miniShift > shift)
            return false;
        m_sectorSize = std::size_t(1) << shift;
        m_sectors = (m_file.size() + m_sectorSize - 1) / m_sectorSize;
        // The FAT's own sectors: 109 in the header, the rest in DIFAT sectors.
        std::vector<std::uint32_t> fatSectors;
        const std::uint32_t fatCount = get32(m_file, 0x2C);
        for (std::size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(get32(m_file, 0x4C + 4 * i));
        std::uint32_t difat = get32(m_file, 0x44);
        for (std::size_t guard = 0; fatSectors.size() < fatCount; ++guard) {
            if (guard > m_sectors || !sectorOk(difat))
                return false;
            const std::size_t at = offset(difat);
            for (std::size_t i = 0; i + 1 < m_sectorSize / 4 && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(get32(m_file, at + 4 * i));
            difat = get32(m_file, at + m_sectorSize - 4);
        }
        for (const std::uint32_t sector : fatSectors) {
            if (!sectorOk(sector))
                return false;
            const std::size_t at = offset(sector);
            for (std::size_t i = 0; i < m_sectorSize / 4; ++i)
                m_fat.push_back(get32(m_file, at + 4 * i));
        }
        std::string directory;
        if (!chain(m_fat, get32(m_file, 0x30), directory, m_file, m_sectorSize, 0))
            return false;
        std::uint32_t start = 0, size = 0, rootStart = 0, rootSize = 0;
        bool found = false;
        for (std::size_t at = 0; at + 128 <= directory.size(); at += 128) {
            const unsigned type = static_cast<unsigned char>(directory[at + 0x42]);
            const unsigned nameBytes = get16(directory, at + 0x40);
            std::string name;
            for (unsigned i = 0; i + 2 < nameBytes && i < 64; i += 2)
                name.push_back(static_cast<char>(get16(directory, at + i) & 0x7F));
            if (type == 5) {
                rootStart = get32(directory, at + 0x74);
                rootSize = get32(directory, at + 0x78);
            } else if (type == 2 && !found && (name == "Workbook" || name == "Book")) {
                found = true;
                biff8 = name == "Workbook";
                start = get32(directory, at + 0x74);
                size = get32(directory, at + 0x78);
            }
        }
        if (!found)
            return false;
        if (size >= get32(m_file, 0x38))
            return chain(m_fat, start, stream, m_file, m_sectorSize, size);
        // A small stream lies in the mini stream, in sectors of its own.
        std::vector<std::uint32_t> miniFat;
        std::string miniFatBytes;
        if (!chain(m_fat, get32(m_file, 0x3C), miniFatBytes, m_file, m_sectorSize, 0))
            return false;
        for (std::size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
            miniFat.push_back(get32(miniFatBytes, i));
        std::string ministream;
        if (!chain(m_fat, rootStart, ministream, m_file, m_sectorSize, rootSize))
            return false;
        return chain(miniFat, start, stream, ministream, std::size_t(1) << miniShift, size);
    }

private:
    bool sectorOk(std::uint32_t sector) const {
        return sector < m_sectors && offset(sector) + m_sectorSize <= m_file.size();
    }
    std::size_t offset(std::uint32_t sector) const { return (std::size_t(sector) + 1) * m_sectorSize; }

    // Follows a chain of `table` through `source` cut in `unit`-byte sectors
    // (the file's sectors start one sector in). `size` 0: the whole chain.
    bool chain(const std::vector<std::uint32_t>& table, std::uint32_t sector, std::string& out,
               const std::string& source, std::size_t unit, std::uint32_t size) const {
        const bool fileSectors = &source == &m_file;
        const std::size_t limit = source.size() / unit + 1;
        for (std::size_t guard = 0; sector != 0xFFFFFFFE; ++guard) {
            if (guard > limit || sector >= table.size())
                return false;
            const std::size_t at = fileSectors ? offset(sector) : std::size_t(sector) * unit;
            if (at + unit > source.size())
                return false;
            out.append(source, at, unit);
            if (size != 0 && out.size() >= size)
                break;
            sector = table[sector];
        }
        if (size != 0) {
            if (out.size() < size)
                return false;
            out.resize(size);
        }
        return true;
    }

    std::string m_file;
    std::size_t m_sectorSize = 512;
    std::size_t m_sectors = 0;
    std::vector<std::uint32_t> m_fat;
};

// The text of a STRING record (BIFF8) with its CONTINUE records: a flag byte
// tells whether the characters are 16-bit, again at each continuation.
bool formulaText(const std::string& stream, std::size_t at, std::string& text) {
    std::size_t length = get16(stream, at + 2);
    std::size_t end = at + 4 + length;
    if (length < 3 || end > stream.size())
        return false;
    std::size_t chars = get16(stream, at + 4);
    bool wide = (static_cast<unsigned char>(stream[at + 6]) & 1) != 0;
    std::size_t p = at + 7;
    while (chars > 0) {
        if (p >= end) {
            // The text goes on in a CONTINUE record, which starts with a new flag byte.
            if (end + 5 > stream.size() || get16(stream, end) != 0x003C)
                return false;
            const std::size_t next = get16(stream, end + 2);
            p = end + 4;
            end = p + next;
            if (next < 1 || end > stream.size())
                return false;
            wide = (static_cast<unsigned char>(stream[p++]) & 1) != 0;
            continue;
        }
        std::uint32_t c = 0;
        if (wide) {
            if (p + 2 > end)
                return false;
            c = get16(stream, p);
            p += 2;
            // A pair of surrogates is one character.
            if (c >= 0xD800 && c < 0xDC00 && chars > 1 && p + 2 <= end) {
                const std::uint32_t low = get16(stream, p);
                if (low >= 0xDC00 && low < 0xE000) {
                    p += 2;
                    --chars;
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    std::string four;
                    four.push_back(static_cast<char>(0xF0 | (c >> 18)));
                    four.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                    four.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                    four.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                    text += four;
                    --chars;
                    continue;
                }
            }
            if (c >= 0xD800 && c < 0xE000)
                return false;
        } else {
            c = static_cast<unsigned char>(stream[p++]);
        }
        appendUtf8(text, c);
        --chars;
    }
    return true;
}

const char* errorText(unsigned code) {
    switch (code) {
    case 0x00:
        return "#NULL!";
    case 0x07:
        return "#DIV/0!";
    case 0x0F:
        return "#VALUE!";
    case 0x17:
        return "#REF!";
    case 0x1D:
        return "#NAME?";
    case 0x24:
        return "#NUM!";
    case 0x2A:
        return "#N/A";
    default:
        return "#?";
    }
}

// Reads the shared string table of a BIFF8 stream: the SST record and the
// CONTINUE records after it, as one run of bytes cut into segments. Where a
// string's characters go on in the next segment, that segment starts with a
// new flag byte (8- or 16-bit characters); everything else runs on as it is.
class SharedStrings {
public:
    bool read(const std::string& stream, std::size_t sst) {
        for (std::size_t at = sst; at + 4 <= stream.size();) {
            const unsigned type = get16(stream, at);
            const std::size_t length = get16(stream, at + 2);
            if (at + 4 + length > stream.size())
                return false;
            if (at != sst && type != 0x003C)
                break;
            m_segments.push_back({at + 4, at + 4 + length});
            at += 4 + length;
        }
        m_stream = &stream;
        std::string counts;
        if (!bytes(8, counts))
            return false;
        const std::uint32_t unique = get32(counts, 4);
        for (std::uint32_t i = 0; i < unique; ++i) {
            std::string head;
            if (!bytes(3, head))
                return false;
            std::size_t chars = get16(head, 0);
            const unsigned flags = static_cast<unsigned char>(head[2]);
            std::string extra;
            std::size_t runs = 0, ext = 0;
            if (flags & 0x08) {
                if (!bytes(2, extra))
                    return false;
                runs = get16(extra, 0);
            }
            if (flags & 0x04) {
                if (!bytes(4, extra))
                    return false;
                ext = get32(extra, 0);
            }
            std::string text;
            bool wide = (flags & 0x01) != 0;
            std::vector<std::uint32_t> units;
            while (chars > 0) {
                if (m_pos >= m_segments[m_segment].second) {
                    // The characters go on in the next record, after a flag byte.
                    if (++m_segment >= m_segments.size())
                        return false;
                    m_pos = m_segments[m_segment].first;
                    if (m_pos >= m_segments[m_segment].second)
                        return false;
                    wide = (static_cast<unsigned char>(stream[m_pos++]) & 1) != 0;
                    m_continued = true;
                    continue;
                }
                const std::size_t width = wide ? 2 : 1;
                if (m_pos + width > m_segments[m_segment].second)
                    return false;
                units.push_back(wide ? get16(stream, m_pos) : static_cast<unsigned char>(stream[m_pos]));
                m_pos += width;
                --chars;
            }
            if (!toUtf8(units, text) || !skip(runs * 4 + ext))
                return false;
            m_strings.push_back(std::move(text));
        }
        return true;
    }
    const std::vector<std::string>& strings() const { return m_strings; }
    // Some string's characters go on in a CONTINUE record.
    bool continued() const { return m_continued; }

    // UTF-16 code units as UTF-8; false for a lone surrogate.
    static bool toUtf8(const std::vector<std::uint32_t>& units, std::string& text) {
        for (std::size_t i = 0; i < units.size(); ++i) {
            std::uint32_t c = units[i];
            if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
                text.push_back(static_cast<char>(0xF0 | (c >> 18)));
                text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
                continue;
            }
            if (c >= 0xD800 && c < 0xE000)
                return false;
            appendUtf8(text, c);
        }
        return true;
    }

private:
    // Raw bytes, running on over segment ends.
    bool bytes(std::size_t n, std::string& out) {
        out.clear();
        while (out.size() < n) {
            if (m_segment >= m_segments.size())
                return false;
            if (m_pos < m_segments[m_segment].first)
                m_pos = m_segments[m_segment].first;
            if (m_pos >= m_segments[m_segment].second) {
                ++m_segment;
                continue;
            }
            const std::size_t take = std::min(n - out.size(), m_segments[m_segment].second - m_pos);
            out.append(*m_stream, m_pos, take);
            m_pos += take;
        }
        return true;
    }
    bool skip(std::size_t n) {
        std::string ignored;
        while (n > 0) {
            const std::size_t part = std::min<std::size_t>(n, 65536);
            if (!bytes(part, ignored))
                return false;
            n -= part;
        }
        return true;
    }

    const std::string* m_stream = nullptr;
    std::vector<std::pair<std::size_t, std::size_t>> m_segments;
    std::size_t m_segment = 0;
    std::size_t m_pos = 0;
    std::vector<std::string> m_strings;
    bool m_continued = false;
};

// What the worksheet's records say that FreeXL does not give right: the
// formula cells with their stored results, and the texts of the cells that
// refer to the shared string table (FreeXL garbles a string that goes on in
// a CONTINUE record), both by row << 16 | column.
struct SheetExtras {
    std::map<std::uint64_t, FormulaResult> formulas;
    std::vector<std::string> strings; // the shared string table
    // The cells that refer to it and the entries they name, sorted by cell.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> sharedCells;
    bool sharedTextsKnown = false; // a BIFF8 stream whose table was read

    const std::string* sharedText(std::uint64_t cell) const {
        // The last record of a cell counts, as a later one replaces it.
        const auto it = std::upper_bound(sharedCells.begin(), sharedCells.end(), cell,
                                         [](std::uint64_t key, const auto& entry) { return key < entry.first; });
        return it != sharedCells.begin() && std::prev(it)->first == cell ? &strings[std::prev(it)->second] : nullptr;
    }
};

// Reads them for worksheet `index` (from 0). False when the stream cannot
// be followed.
bool readSheetExtras(const char* path, unsigned index, SheetExtras& extras) {
    std::map<std::uint64_t, FormulaResult>& formulas = extras.formulas;
    CompoundFile file;
    if (!file.load(path))
        return false;
    std::string stream;
    bool biff8 = false;
    std::size_t start = 0;
    const std::vector<std::string>& sharedStrings = extras.strings;
    if (file.isCompound()) {
        if (!file.workbook(stream, biff8))
            return false;
        // The worksheets' BOF offsets, in the order of their BOUNDSHEET
        // records, and the shared string table.
        std::vector<std::uint32_t> sheets;
        SharedStrings shared;
        bool sharedRead = false;
        for (std::size_t at = 0; at + 4 <= stream.size();) {
            const unsigned type = get16(stream, at);
            const std::size_t length = get16(stream, at + 2);
            if (at + 4 + length > stream.size())
                return false;
            if (type == 0x0085 && length >= 4)
                sheets.push_back(get32(stream, at + 4));
            if (type == 0x00FC && biff8 && !sharedRead) {
                if (!shared.read(stream, at))
                    return false;
                sharedRead = true;
            }
            if (type == 0x000A)
                break;
            at += 4 + length;
        }
        extras.sharedTextsKnown = biff8;
        extras.strings = shared.strings();
        if (index >= sheets.size())
            return false;
        start = sheets[index];
    } else {
        // A BIFF2 to BIFF4 file is its stream, one worksheet.
        if (index != 0)
            return false;
        stream = file.bytes();
    }
    bool open = false;
    for (std::size_t at = start; at + 4 <= stream.size();) {
        const unsigned type = get16(stream, at);
        const std::size_t length = get16(stream, at + 2);
        if (at + 4 + length > stream.size())
            return false;
        const std::size_t data = at + 4;
        at = data + length;
        if ((type & 0xFF) == 0x09) { // BOF of any version
            if (open)
                return false;
            open = true;
            continue;
        }
        if (type == 0x000A) { // EOF of the worksheet
            // In cell order; records of one cell keep their order.
            std::stable_sort(extras.sharedCells.begin(), extras.sharedCells.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            return true;
        }
        if (type == 0x00FD && biff8 && length >= 10) { // LABELSST
            const std::uint32_t item = get32(stream, data + 6);
            if (item >= sharedStrings.size())
                return false;
            extras.sharedCells.emplace_back((std::uint64_t(get16(stream, data)) << 16) | get16(stream, data + 2), item);
            continue;
        }
        const bool formula = type == 0x0006 || type == 0x0206 || type == 0x0406;
        if (!formula || length < 4)
            continue;
        FormulaResult result;
        const std::uint64_t key = (std::uint64_t(get16(stream, data)) << 16) | get16(stream, data + 2);
        // BIFF5 and BIFF8 keep the result at offset 6: a number, or a marker
        // 0xFFFF in its last two bytes with the kind in its first.
        if (type == 0x0006 && file.isCompound() && length >= 14) {
            const std::size_t value = data + 6;
            if (get16(stream, value + 6) != 0xFFFF) {
                double number = 0;
                std::memcpy(&number, stream.data() + value, sizeof number);
                char buffer[40];
                std::snprintf(buffer, sizeof buffer, "%.17g", number);
                result.type = 'd';
                result.value = buffer;
            } else {
                const unsigned kind = static_cast<unsigned char>(stream[value]);
                const unsigned code = static_cast<unsigned char>(stream[value + 2]);
                if (kind == 0 && biff8) {
                    // The text follows in the next STRING record.
                    for (std::size_t next = at; next + 4 <= stream.size();) {
                        const unsigned nextType = get16(stream, next);
                        if (nextType == 0x0207) {
                            std::string text;
                            if (formulaText(stream, next, text)) {
                                result.type = 's';
                                result.value = text;
                            }
                            break;
                        }
                        if (nextType != 0x04BC && nextType != 0x0221) // SHRFMLA, ARRAY
                            break;
                        next += 4 + get16(stream, next + 2);
                    }
                } else if (kind == 1) {
                    result.value = code ? "TRUE" : "FALSE";
                } else if (kind == 2) {
                    result.value = errorText(code);
                }
                // An empty result (kind 3) stays "?": a formula cell is
                // never taken for an empty one.
            }
        }
        formulas[key] = result;
    }
    return false;
}

// ------------------------------------------------- a copy FreeXL can open

// FreeXL misreads a shared string that goes on over CONTINUE records (the
// longest cells): it cuts the text, reads past its buffer, puts other bytes
// into later cells or refuses the file. Every text of that table is read by
// our own reader above, so FreeXL is given a copy of such a BIFF8 workbook
// whose table holds as many one-letter texts instead, in a plain compound file
// (version 4, 4,096-byte sectors), for the rest of what it reads (numbers,
// dates, the sheets). False when no such copy can be made.
bool writeCopyWithoutTexts(const char* path, const char* copyPath) {
    CompoundFile file;
    std::string stream;
    bool biff8 = false;
    if (!file.load(path) || !file.workbook(stream, biff8) || !biff8)
        return false;
    std::string globals;
    std::size_t at = 0;
    long delta = 0;
    std::size_t tableAt = std::string::npos;
    std::vector<std::size_t> boundSheets; // offsets in `globals` of their BOF fields
    auto put16 = [](std::string& out, unsigned value) {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    };
    auto put32 = [&](std::string& out, std::uint32_t value) {
        put16(out, value & 0xFFFF);
        put16(out, value >> 16);
    };
    for (;;) {
        if (at + 4 > stream.size())
            return false;
        const unsigned type = get16(stream, at);
        const std::size_t length = get16(stream, at + 2);
        if (at + 4 + length > stream.size())
            return false;
        const std::size_t next = at + 4 + length;
        if (type == 0x00FC && tableAt == std::string::npos && length >= 8) {
            // Only a table with a string that goes on in a CONTINUE record
            // needs the copy; FreeXL reads any other as it is.
            SharedStrings shared;
            if (!shared.read(stream, at) || !shared.continued())
                return false;
            tableAt = at;
            std::size_t end = next;
            while (end + 4 <= stream.size() && get16(stream, end) == 0x003C)
                end += 4 + get16(stream, end + 2);
            const std::uint32_t unique = get32(stream, at + 8);
            if (unique > 0x3FFFFFFF)
                return false;
            // The same number of one-letter texts, 4 bytes each, in records
            // of at most 8,224 bytes.
            std::string table;
            put32(table, get32(stream, at + 4));
            put32(table, unique);
            std::string records;
            std::size_t written = 0;
            bool first = true;
            while (first || written < unique) {
                std::string body = first ? table : std::string();
                while (written < unique && body.size() + 4 <= 8224) {
                    body.append("\x01\x00\x00?", 4);
                    ++written;
                }
                put16(records, first ? 0x00FC : 0x003C);
                put16(records, static_cast<unsigned>(body.size()));
                records += body;
                first = false;
            }
            globals += records;
            delta += static_cast<long>(records.size()) - static_cast<long>(end - at);
            at = end;
            continue;
        }
        if (type == 0x00FF) { // EXTSST: offsets into the old table
            delta -= static_cast<long>(next - at);
            at = next;
            continue;
        }
        if (type == 0x0085 && length >= 4)
            boundSheets.push_back(globals.size() + 4);
        globals.append(stream, at, next - at);
        at = next;
        if (type == 0x000A)
            break;
    }
    if (tableAt == std::string::npos)
        return false;
    for (const std::size_t field : boundSheets) {
        const long offset = static_cast<long>(get32(globals, field)) + delta;
        if (offset < 0)
            return false;
        std::string value;
        put32(value, static_cast<std::uint32_t>(offset));
        globals.replace(field, 4, value);
    }
    std::string copy = globals + stream.substr(at);
    // A plain version 3 compound file: the FAT, one directory sector, then
    // the stream (at least 4,096 bytes, so that it is no mini stream).
    constexpr std::size_t kSector = 4096;
    constexpr std::size_t kEntries = kSector / 4;
    copy.resize((copy.size() + kSector - 1) / kSector * kSector, '\0');
    const std::size_t sectors = copy.size() / kSector;
    std::size_t fatSectors = 1;
    while (fatSectors * kEntries < sectors + 1 + fatSectors)
        ++fatSectors;
    if (fatSectors > 109)
        return false;
    std::string header;
    header.append("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    header.append(16, '\0');
    put16(header, 0x003E);
    put16(header, 4);
    put16(header, 0xFFFE);
    put16(header, 12);
    put16(header, 6);
    header.append(6, '\0');
    put32(header, 1); // directory sectors
    put32(header, static_cast<std::uint32_t>(fatSectors));
    put32(header, static_cast<std::uint32_t>(fatSectors)); // the directory
    put32(header, 0);
    put32(header, 4096);
    put32(header, 0xFFFFFFFE);
    put32(header, 0);
    put32(header, 0xFFFFFFFE);
    put32(header, 0);
    for (std::size_t i = 0; i < 109; ++i)
        put32(header, i < fatSectors ? static_cast<std::uint32_t>(i) : 0xFFFFFFFF);
    header.resize(kSector, '\0');
    std::string fat;
    for (std::size_t i = 0; i < fatSectors; ++i)
        put32(fat, 0xFFFFFFFD);
    put32(fat, 0xFFFFFFFE);
    const std::size_t first = fatSectors + 1;
    for (std::size_t i = 0; i < sectors; ++i)
        put32(fat, i + 1 < sectors ? static_cast<std::uint32_t>(first + i + 1) : 0xFFFFFFFE);
    while (fat.size() < fatSectors * kSector)
        put32(fat, 0xFFFFFFFF);
    auto entry = [&](const char* name, unsigned type, std::uint32_t child, std::uint32_t start, std::uint32_t size) {
        std::string e;
        std::size_t n = 0;
        for (; name[n]; ++n)
            put16(e, static_cast<unsigned char>(name[n]));
        if (n > 0)
            put16(e, 0);
        e.resize(64, '\0');
        put16(e, n > 0 ? static_cast<unsigned>(2 * (n + 1)) : 0);
        e.push_back(static_cast<char>(type));
        e.push_back(static_cast<char>(n > 0 ? 1 : 0));
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(16 + 4 + 16, '\0');
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        return e;
    };
    std::string directory = entry("Root Entry", 5, 1, 0xFFFFFFFE, 0);
    directory +=
        entry("Workbook", 2, 0xFFFFFFFF, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(copy.size()));
    while (directory.size() < kSector)
        directory += entry("", 0, 0xFFFFFFFF, 0, 0);
    FILE* out = std::fopen(copyPath, "wb");
    if (!out)
        return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size() &&
              std::fwrite(fat.data(), 1, fat.size(), out) == fat.size() &&
              std::fwrite(directory.data(), 1, directory.size(), out) == directory.size() &&
              std::fwrite(copy.data(), 1, copy.size(), out) == copy.size();
    ok = std::fclose(out) == 0 && ok;
    return ok;
}

// Opens a BIFF8 workbook whose shared strings go on over CONTINUE records
// through the copy above, any other file as it is.
int openWorkbook(const char* path, const void** handle) {
    char copyPath[] = "/tmp/vornlex-xlsread-XXXXXX";
    const int fd = mkstemp(copyPath);
    if (fd >= 0) {
        close(fd);
        const bool copied = writeCopyWithoutTexts(path, copyPath);
        int rc = copied ? freexl_open(copyPath, handle) : FREEXL_FILE_NOT_FOUND;
        // FreeXL has read the whole file at its opening.
        std::remove(copyPath);
        if (rc == FREEXL_OK && *handle)
            return rc;
        if (*handle)
            freexl_close(*handle);
        *handle = nullptr;
    }
    return freexl_open(path, handle);
}

bool parseIndex(const char* text, unsigned short& index) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535)
        return false;
    index = static_cast<unsigned short>(value);
    return true;
}

int printSheet(const void* handle, const char* path, unsigned short index, bool withCells,
               unsigned short columnLimit = 0) {
    int rc = freexl_select_active_worksheet(handle, index);
    if (rc != FREEXL_OK)
        return fail(handle, "sheet", rc);
    unsigned int rows = 0;
    unsigned short columns = 0;
    rc = freexl_worksheet_dimensions(handle, &rows, &columns);
    if (rc != FREEXL_OK)
        return fail(handle, "sheet", rc);
    const char* name = nullptr;
    rc = freexl_get_worksheet_name(handle, index, &name);
    if (rc != FREEXL_OK)
        return fail(handle, "sheet", rc);
    std::printf("S\t%u\t%u\t%u\t", unsigned(index), rows, unsigned(columns));
    putEscaped(name);
    std::fputc('\n', stdout);
    if (!withCells)
        return 0;
    const unsigned short readColumns = columnLimit > 0 && columnLimit < columns ? columnLimit : columns;
    SheetExtras extras;
    if (!readSheetExtras(path, index, extras))
        return fail(handle, "formula", 0);
    const auto& formulas = extras.formulas;
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < readColumns; ++column) {
            FreeXL_CellValue value;
            std::memset(&value, 0, sizeof value);
            rc = freexl_get_cell_value(handle, row, column, &value);
            if (rc != FREEXL_OK)
                return fail(handle, "cell", rc);
            if (extras.sharedTextsKnown) {
                // A cell of the shared string table: its text as our reader
                // read it, whole, whatever FreeXL made of it.
                if (const std::string* text = extras.sharedText((std::uint64_t(row) << 16) | column)) {
                    std::printf("C\t%u\t%u\ts\t", row, unsigned(column));
                    putEscaped(text->c_str());
                    std::fputc('\n', stdout);
                    continue;
                }
                if (value.type == FREEXL_CELL_SST_TEXT)
                    return fail(handle, "cell", 0);
            }
            char type = 0;
            switch (value.type) {
            case FREEXL_CELL_NULL: {
                const auto formula = formulas.find((std::uint64_t(row) << 16) | column);
                if (formula == formulas.end())
                    continue;
                std::printf("C\t%u\t%u\t%c\t", row, unsigned(column), formula->second.type);
                putEscaped(formula->second.value.c_str());
                std::fputc('\n', stdout);
                continue;
            }
            case FREEXL_CELL_INT:
                std::printf("C\t%u\t%u\ti\t%d\n", row, unsigned(column), value.value.int_value);
                continue;
            case FREEXL_CELL_DOUBLE:
                std::printf("C\t%u\t%u\td\t%.17g\n", row, unsigned(column), value.value.double_value);
                continue;
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_TEXT:
                type = 's';
                break;
            case FREEXL_CELL_DATE:
                type = 'D';
                break;
            case FREEXL_CELL_DATETIME:
                type = 'T';
                break;
            case FREEXL_CELL_TIME:
                type = 'H';
                break;
            default:
                continue;
            }
            std::printf("C\t%u\t%u\t%c\t", row, unsigned(column), type);
            putEscaped(value.value.text_value);
            std::fputc('\n', stdout);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool listSheets = argc == 3 && std::strcmp(argv[1], "sheets") == 0;
    const bool oneSheet = (argc == 4 || argc == 5) && std::strcmp(argv[1], "sheet") == 0;
    unsigned short wanted = 0;
    unsigned short columnLimit = 0;
    if (!(listSheets || (oneSheet && parseIndex(argv[2], wanted) && (argc == 4 || parseIndex(argv[4], columnLimit))))) {
        std::fprintf(stderr, "usage: %s sheets <file> | sheet <index> <file> [<columns>]\n", argv[0]);
        return kUsage;
    }
    const char* file = listSheets ? argv[2] : argv[3];
    static char buffer[1 << 16];
    std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);

    const void* handle = nullptr;
    int rc = openWorkbook(file, &handle);
    if (rc != FREEXL_OK || !handle)
        return fail(handle, "open", rc != FREEXL_OK ? rc : FREEXL_NULL_HANDLE);

    unsigned int info = 0;
    rc = freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info);
    if (rc != FREEXL_OK)
        return fail(handle, "open", rc);
    if (info == FREEXL_BIFF_OBFUSCATED)
        return fail(handle, "password", 0);
    rc = freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &info);
    if (rc != FREEXL_OK)
        return fail(handle, "open", rc);
    // A workbook has at least one sheet; FreeXL reports none, and success,
    // for some damaged files.
    if (info == 0)
        return fail(handle, "open", FREEXL_BIFF_WORKBOOK_NOT_FOUND);

    std::fputs("VXLS 1\n", stdout);
    if (listSheets) {
        for (unsigned int i = 0; i < info && i <= 65535; ++i) {
            const int result = printSheet(handle, file, static_cast<unsigned short>(i), false);
            if (result != 0)
                return result;
        }
    } else {
        if (wanted >= info)
            return fail(handle, "sheet", FREEXL_BIFF_ILLEGAL_SHEET_INDEX);
        const int result = printSheet(handle, file, wanted, true, columnLimit);
        if (result != 0)
            return result;
    }
    std::fputs("E\n", stdout);
    freexl_close(handle);
    return std::fflush(stdout) == 0 ? 0 : kFailed;
}

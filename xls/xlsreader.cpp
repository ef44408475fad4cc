/*
 * Reads .xls workbooks by running a separate helper program and parsing the line-based text it
 * prints on standard output. XlsReader::open runs the helper with "sheets" to list each sheet's
 * name and size, and readSheet runs it with "sheet", an index and the path to fill an XlsSheet
 * whose shared Data keeps cells row by row, a row-start index and all cell texts in one string.
 * Every answer must begin with the line "VXLS 1" and end with an E line: S lines describe a sheet,
 * C lines give cells, and an X line reports a failure. readSheet checks indexes against the list
 * open stored, so open has to succeed first. The helper path is a process-wide override guarded by
 * a mutex, or else an executable found beside the library or the application.
 */
#include "xls/xlsreader.h"

#include "common/conversions.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStringDecoder>

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace vx {

namespace {

const QString kHelperName = QStringLiteral("vornlex-xlsread");

// The largest sheet any .xls version can describe; a reader answer beyond it
// comes from a damaged file.
constexpr quint32 kMaxRows = 65536;
constexpr quint32 kMaxColumns = 256;

// Guards helperOverride, which is shared by every XlsReader in the process.
QMutex helperMutex;
QString helperOverride;

// Any object of this library: dladdr() names the file it was loaded from.
const int libraryAnchor = 0;

// Looks first beside the shared object that holds libraryAnchor, then beside the application
// executable if a QCoreApplication exists, and returns an empty string when neither place has an
// executable helper.
QString defaultHelper() {
    Dl_info info{};
    if (dladdr(&libraryAnchor, &info) != 0 && info.dli_fname) {
        const QString beside = QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath() + u'/' + kHelperName;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + u'/' + kHelperName;
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QString();
}

QString displayName(const QString& path) {
    return QFileInfo(path).fileName();
}

QByteArray unescape(QByteArrayView field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        char c = field.at(i);
        if (c == '\\' && i + 1 < field.size()) {
            switch (field.at(++i)) {
            case 't':
                c = '\t';
                break;
            case 'n':
                c = '\n';
                break;
            case 'r':
                c = '\r';
                break;
            default:
                c = field.at(i);
            }
        }
        out.append(c);
    }
    return out;
}

// Invalid UTF-8 is replaced rather than rejected here, which suits sheet names. Fields without a
// backslash skip the extra copy made by unescape.
QString decodeText(QByteArrayView field) {
    if (field.contains('\\'))
        return QString::fromUtf8(unescape(field));
    return QString::fromUtf8(field);
}

// The same, false when the bytes are not valid UTF-8 (a damaged text is
// never passed on with replaced characters).
bool decodeExactText(QByteArrayView field, QString& text) {
    // Stateless keeps no partial sequence waiting for a later call, so this single decode judges
    // the whole field.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    if (field.contains('\\'))
        text = decoder.decode(unescape(field));
    else
        text = decoder.decode(field);
    return !decoder.hasError();
}

// Splits one line into at most `count` tab-separated fields; the last field
// takes the rest of the line (it may hold escaped text only, never a tab).
int splitFields(QByteArrayView line, QByteArrayView* fields, int count) {
    // For example, "C\t3\t4\ts\tab" with count 5 gives C, 3, 4, s, ab. Fewer tabs give fewer
    // fields, and callers compare the returned count with what they need. fields must have room
    // for count entries.
    int n = 0;
    qsizetype start = 0;
    while (n < count - 1) {
        const qsizetype tab = line.indexOf('\t', start);
        if (tab < 0)
            break;
        fields[n++] = line.sliced(start, tab - start);
        start = tab + 1;
    }
    fields[n++] = line.sliced(start);
    return n;
}

// Calls `take` with each line of the reading program's answer.
template <typename Take> void forEachLine(const QByteArray& output, Take take) {
    // A final piece without a newline still counts as a line, and empty lines are skipped, so take
    // never sees an empty view. Returning false from take stops the walk.
    qsizetype start = 0;
    while (start < output.size()) {
        qsizetype end = output.indexOf('\n', start);
        if (end < 0)
            end = output.size();
        const QByteArrayView line = QByteArrayView(output).sliced(start, end - start);
        start = end + 1;
        if (!line.isEmpty() && !take(line))
            return;
    }
}

// The whole field must be consumed: "12x" fails because ptr stops before end, and "-1" fails for
// unsigned targets. For double, from_chars also accepts "inf" and "nan", which readSheet rejects
// separately.
template <typename T> bool parseNumber(QByteArrayView field, T& value) {
    const char* begin = field.data();
    const char* end = begin + field.size();
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() && result.ptr == end && begin != end;
}

} // namespace

// ---------------------------------------------------------------- XlsSheet

struct XlsSheet::Data {
    // number is used by Integer and Double cells. The other types keep their text as a slice of
    // Data::texts given by textOffset and textLength.
    struct Cell {
        quint32 column = 0;
        XlsCellType type = XlsCellType::Empty;
        double number = 0;
        qsizetype textOffset = 0;
        qsizetype textLength = 0;
    };
    QString name;
    int index = 0;
    int rows = 0;
    int columns = 0;
    std::vector<Cell> cells;       // row by row, columns ascending
    // The cells of row r are cells[rowStart[r]] up to cells[rowStart[r + 1]]. For example,
    // rowStart {0, 2, 2, 5} means row 0 has two cells, row 1 none and row 2 three.
    std::vector<quint32> rowStart; // rows + 1 entries: first cell of each row
    QString texts;                 // the texts of all cells, one after the other
};

// Copies share one Data through the shared_ptr. readSheet installs a new Data instead of changing
// the old one, so earlier copies keep their contents.
XlsSheet::XlsSheet() : d(std::make_shared<Data>()) {}
XlsSheet::~XlsSheet() = default;
XlsSheet::XlsSheet(const XlsSheet&) = default;
XlsSheet& XlsSheet::operator=(const XlsSheet&) = default;

QString XlsSheet::name() const {
    return d->name;
}
int XlsSheet::index() const {
    return d->index;
}
int XlsSheet::rowCount() const {
    return d->rows;
}
int XlsSheet::columnCount() const {
    return d->columns;
}

// Because columns ascend within a row, a binary search over that row's slice finds the cell. A
// position outside the sheet, or one with no stored cell, returns a default-constructed XlsCell.
XlsCell XlsSheet::cell(int row, int column) const {
    XlsCell result;
    if (row < 0 || row >= d->rows || column < 0 || column >= d->columns)
        return result;
    const auto first = d->cells.begin() + d->rowStart[size_t(row)];
    const auto last = d->cells.begin() + d->rowStart[size_t(row) + 1];
    const auto it =
        std::lower_bound(first, last, quint32(column), [](const Data::Cell& c, quint32 col) { return c.column < col; });
    if (it == last || it->column != quint32(column))
        return result;
    result.type = it->type;
    switch (it->type) {
    case XlsCellType::Integer:
        result.number = it->number;
        result.text = NumberText(static_cast<qint64>(it->number));
        break;
    case XlsCellType::Double:
        result.number = it->number;
        // Whole numbers read as their digits: a long barcode typed as a number
        // must not turn into an exponent form.
        if (std::isfinite(it->number) && std::floor(it->number) == it->number && std::fabs(it->number) < 1e15)
            result.text = NumberText(static_cast<qint64>(it->number));
        else
            result.text = NumberText(it->number);
        break;
    default:
        result.text = d->texts.mid(it->textOffset, it->textLength);
    }
    return result;
}

// Gives one entry per column, including columns that have no stored cell.
QStringList XlsSheet::rowTexts(int row) const {
    QStringList texts;
    texts.reserve(d->columns);
    for (int column = 0; column < d->columns; ++column)
        texts.append(text(row, column));
    return texts;
}

// A row counts as empty when it has no stored cells, or only Text cells with empty text; a number
// or date makes it non-empty. Rows outside the sheet count as empty.
bool XlsSheet::rowIsEmpty(int row) const {
    if (row < 0 || row >= d->rows)
        return true;
    const auto first = d->cells.begin() + d->rowStart[size_t(row)];
    const auto last = d->cells.begin() + d->rowStart[size_t(row) + 1];
    return std::all_of(first, last,
                       [](const Data::Cell& c) { return c.type == XlsCellType::Text && c.textLength == 0; });
}

// --------------------------------------------------------------- XlsReader

struct XlsReader::Private {
    // timeout is in milliseconds, measured with QElapsedTimer, and maxAnswer caps the collected
    // standard output in bytes.
    QString path;
    QList<XlsSheetInfo> sheets;
    QString error;
    int timeout = kDefaultTimeout;
    qint64 maxAnswer = kMaxAnswerBytes;

    bool run(const QStringList& arguments, QByteArray& output);
    QString brokenFile() const {
        return QStringLiteral("“%1”不是有效的.xls文件，或者文件已损坏。").arg(displayName(path));
    }
};

bool XlsReader::Private::run(const QStringList& arguments, QByteArray& output) {
    const QString program = helperProgram();
    if (program.isEmpty()) {
        error = QStringLiteral("找不到读取.xls文件的程序%1。").arg(kHelperName);
        return false;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With a null standard input the helper cannot wait for input. Standard error is discarded, so
    // only standard output is read.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted()) {
        error = QStringLiteral("无法启动读取.xls文件的程序%1：%2").arg(program, process.errorString());
        return false;
    }
    // The answer is collected while it comes, so that one too large for
    // memory stops the program instead of this one.
    QByteArray answer;
    QElapsedTimer clock;
    clock.start();
    bool tooLarge = false;
    // Waits in slices of at most 200 ms so that the timeout and the size limit are checked often.
    // Reading after each slice also keeps the pipe from filling up.
    while (process.state() != QProcess::NotRunning) {
        const qint64 left = timeout - clock.elapsed();
        if (left <= 0)
            break;
        const int wait = static_cast<int>(std::min<qint64>(left, 200));
        if (!process.waitForReadyRead(wait) && process.state() != QProcess::NotRunning)
            process.waitForFinished(wait);
        answer += process.readAllStandardOutput();
        if (answer.size() > maxAnswer) {
            tooLarge = true;
            break;
        }
    }
    // Still running here means the timeout ran out or the answer grew too large, so the helper is
    // killed and the matching message is set.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        error = tooLarge ? QStringLiteral("“%1”的数据太多，无法读取。").arg(displayName(path))
                         : QStringLiteral("读取“%1”超时，文件可能已损坏。").arg(displayName(path));
        return false;
    }
    answer += process.readAllStandardOutput();
    output = std::move(answer);
    if (process.exitStatus() == QProcess::CrashExit) {
        error = brokenFile();
        return false;
    }

    // A reported failure is the last line.
    const qsizetype lastLine = output.lastIndexOf('\n', output.size() - 2) + 1;
    const QByteArrayView tail = QByteArrayView(output).sliced(lastLine);
    if (process.exitCode() != 0 || !tail.startsWith("E")) {
        QByteArrayView fields[3];
        // An X line reads X, what failed, and a code. "password" gives the password message,
        // "open" with "-1" the cannot-open message, and anything else the damaged-file message.
        // trimmed drops the newline first.
        const int n = tail.startsWith("X\t") ? splitFields(tail.trimmed(), fields, 3) : 0;
        if (n == 3 && fields[1] == "password")
            error = QStringLiteral("“%1”有密码保护，无法读取。").arg(displayName(path));
        else if (n == 3 && fields[1] == "open" && fields[2] == "-1")
            error = QStringLiteral("无法打开文件“%1”。").arg(displayName(path));
        else
            error = brokenFile();
        return false;
    }
    return true;
}

XlsReader::XlsReader() : d(std::make_unique<Private>()) {}
XlsReader::~XlsReader() = default;

// Resets the path, sheet list and error first, so a failed open leaves no sheets. A missing file
// gets its own message, while a directory or an empty file is reported as damaged without running
// the helper.
bool XlsReader::open(const QString& path) {
    d->path = path;
    d->sheets.clear();
    d->error.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        d->error = QStringLiteral("文件“%1”不存在。").arg(displayName(path));
        return false;
    }
    if (!info.isFile() || info.size() == 0) {
        d->error = d->brokenFile();
        return false;
    }
    QByteArray output;
    if (!d->run({QStringLiteral("sheets"), info.absoluteFilePath()}, output))
        return false;

    QList<XlsSheetInfo> sheets;
    bool header = false;
    bool valid = true;
    // The first line must be exactly the header. After it, non-S lines are ignored. For example,
    // "S\t0\t10\t3\tSheet1" adds {"Sheet1", 10, 3}. Indexes must run 0, 1, 2 and so on, and sizes
    // must stay within kMaxRows and kMaxColumns.
    forEachLine(output, [&](QByteArrayView line) {
        if (!header) {
            header = valid = line == QByteArrayView("VXLS 1");
            return valid;
        }
        // front() is valid here because forEachLine never passes an empty line.
        if (line.front() != 'S')
            return true;
        QByteArrayView fields[5];
        quint32 index = 0, rows = 0, columns = 0;
        valid = splitFields(line, fields, 5) == 5 && parseNumber(fields[1], index) && parseNumber(fields[2], rows) &&
                parseNumber(fields[3], columns) && index == quint32(sheets.size()) && rows <= kMaxRows &&
                columns <= kMaxColumns;
        if (valid)
            sheets.append({decodeText(fields[4]), int(rows), int(columns)});
        return valid;
    });
    if (!header || !valid) {
        d->error = d->brokenFile();
        return false;
    }
    d->sheets = sheets;
    return true;
}

QString XlsReader::path() const {
    return d->path;
}
QList<XlsSheetInfo> XlsReader::sheets() const {
    return d->sheets;
}
int XlsReader::sheetCount() const {
    return static_cast<int>(d->sheets.size());
}

QStringList XlsReader::sheetNames() const {
    QStringList names;
    for (const XlsSheetInfo& sheet : d->sheets)
        names.append(sheet.name);
    return names;
}

// Returns the first sheet with that name, so a duplicate name can only reach its first sheet by
// name. Returns -1 when no sheet matches.
int XlsReader::sheetIndex(const QString& name) const {
    for (int i = 0; i < d->sheets.size(); ++i) {
        if (d->sheets.at(i).name == name)
            return i;
    }
    return -1;
}

bool XlsReader::readSheet(const QString& name, XlsSheet& sheet) {
    const int index = sheetIndex(name);
    if (index < 0) {
        d->error = QStringLiteral("“%1”中没有工作表“%2”。").arg(displayName(d->path), name);
        return false;
    }
    return readSheet(index, sheet);
}

bool XlsReader::readSheet(int index, XlsSheet& sheet, int maxColumns) {
    d->error.clear();
    if (index < 0 || index >= d->sheets.size()) {
        d->error = QStringLiteral("“%1”中没有第%2个工作表。").arg(displayName(d->path)).arg(index + 1);
        return false;
    }
    QByteArray output;
    QStringList arguments{QStringLiteral("sheet"), QString::number(index), QFileInfo(d->path).absoluteFilePath()};
    // A positive maxColumns is passed to the helper, capped at kMaxColumns; for example, 1000
    // becomes "256".
    if (maxColumns > 0)
        arguments.append(QString::number(std::min(maxColumns, int(kMaxColumns))));
    if (!d->run(arguments, output))
        return false;

    auto data = std::make_shared<XlsSheet::Data>();
    bool header = false;
    bool haveSheet = false;
    qint64 lastRow = -1;
    qint64 lastColumn = -1;
    auto broken = [this] {
        d->error = d->brokenFile();
        return false;
    };
    bool bad = false;
    // Exactly one S line matching index must come before any C line. C lines must stay within the
    // declared size, with (row, column) strictly increasing. Unknown line types are ignored, and
    // an E line ends the parse.
    forEachLine(output, [&](QByteArrayView line) {
        auto fail = [&bad] {
            bad = true;
            return false;
        };
        if (!header) {
            if (line != "VXLS 1")
                return fail();
            header = true;
            return true;
        }
        QByteArrayView fields[5];
        if (line.front() == 'C') {
            quint32 row = 0, column = 0;
            if (!haveSheet || splitFields(line, fields, 5) != 5 || !parseNumber(fields[1], row) ||
                !parseNumber(fields[2], column) || row >= quint32(data->rows) || column >= quint32(data->columns) ||
                fields[3].size() != 1 || qint64(row) < lastRow ||
                (qint64(row) == lastRow && qint64(column) <= lastColumn))
                return fail();
            XlsSheet::Data::Cell cell;
            cell.column = column;
            switch (fields[3].front()) {
            case 'i': {
                qint64 value = 0;
                if (!parseNumber(fields[4], value))
                    return fail();
                cell.type = XlsCellType::Integer;
                cell.number = double(value);
                break;
            }
            case 'd':
                // A workbook holds finite numbers only; "inf" or "nan" comes
                // from a damaged record.
                if (!parseNumber(fields[4], cell.number) || !std::isfinite(cell.number))
                    return fail();
                cell.type = XlsCellType::Double;
                break;
            case 's':
            case 'D':
            case 'T':
            case 'H':
            // An 'f' cell is always Unreadable. A text that is not valid UTF-8 also becomes
            // Unreadable, but its decoded text is still stored.
            case 'f': {
                const char kind = fields[3].front();
                cell.type = kind == 's'   ? XlsCellType::Text
                            : kind == 'D' ? XlsCellType::Date
                            : kind == 'T' ? XlsCellType::DateTime
                            : kind == 'H' ? XlsCellType::Time
                                          : XlsCellType::Unreadable;
                QString text;
                if (!decodeExactText(fields[4], text))
                    cell.type = XlsCellType::Unreadable;
                cell.textOffset = data->texts.size();
                cell.textLength = text.size();
                data->texts.append(text);
                break;
            }
            default:
                return fail();
            }
            // Rows without cells between the last one and this one start here too.
            while (lastRow < qint64(row))
                data->rowStart[size_t(++lastRow)] = quint32(data->cells.size());
            lastColumn = column;
            data->cells.push_back(cell);
        } else if (line.front() == 'S') {
            quint32 sheetIndex = 0, rows = 0, columns = 0;
            if (haveSheet || splitFields(line, fields, 5) != 5 || !parseNumber(fields[1], sheetIndex) ||
                !parseNumber(fields[2], rows) || !parseNumber(fields[3], columns) || sheetIndex != quint32(index) ||
                rows > kMaxRows || columns > kMaxColumns)
                return fail();
            haveSheet = true;
            data->name = decodeText(fields[4]);
            data->index = index;
            data->rows = int(rows);
            data->columns = int(columns);
            data->rowStart.assign(size_t(rows) + 1, 0);
        } else if (line.front() == 'E') {
            return false; // the end of the answer
        }
        return true;
    });
    if (bad)
        return broken();
    if (!haveSheet)
        return broken();
    // Completes rowStart up to its last entry, rowStart[rows]. For example, with 5 rows and
    // lastRow 2, entries 3, 4 and 5 get the total cell count. A sheet with no cells therefore gets
    // all zeros.
    while (lastRow < qint64(data->rows))
        data->rowStart[size_t(++lastRow)] = quint32(data->cells.size());
    data->texts.squeeze();
    // sheet is replaced only on success; after any failure it keeps its previous contents.
    sheet.d = std::move(data);
    return true;
}

QString XlsReader::errorString() const {
    return d->error;
}

void XlsReader::setTimeout(int msecs) {
    // Takes effect on later open and readSheet calls, in milliseconds.
    d->timeout = msecs;
}
int XlsReader::timeout() const {
    return d->timeout;
}

void XlsReader::setMaxAnswerBytes(qint64 bytes) {
    d->maxAnswer = bytes;
}

void XlsReader::setHelperProgram(const QString& path) {
    QMutexLocker lock(&helperMutex);
    // Affects every reader in the process; an empty path brings back the default lookup.
    helperOverride = path;
}

QString XlsReader::helperProgram() {
    {
        // The lock is released before defaultHelper runs, so the filesystem checks happen outside
        // it.
        QMutexLocker lock(&helperMutex);
        if (!helperOverride.isEmpty())
            return helperOverride;
    }
    return defaultHelper();
}

} // namespace vx

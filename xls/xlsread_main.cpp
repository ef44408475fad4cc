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
//       time), H (time); dates are FreeXL's texts ("2013-02-25")
//   E                                       last line of a complete answer
//   X <what> <code>                         failure (exit code 2); what is one
//       of open, password, sheet, cell; code is FreeXL's error number
// Texts are UTF-8 with backslash, tab, line feed and carriage return
// written as \\, \t, \n and \r.

#include <freexl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

bool parseIndex(const char* text, unsigned short& index) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 0 || value > 65535)
        return false;
    index = static_cast<unsigned short>(value);
    return true;
}

int printSheet(const void* handle, unsigned short index, bool withCells, unsigned short columnLimit = 0) {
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
    for (unsigned int row = 0; row < rows; ++row) {
        for (unsigned short column = 0; column < readColumns; ++column) {
            FreeXL_CellValue value;
            std::memset(&value, 0, sizeof value);
            rc = freexl_get_cell_value(handle, row, column, &value);
            if (rc != FREEXL_OK)
                return fail(handle, "cell", rc);
            char type = 0;
            switch (value.type) {
            case FREEXL_CELL_NULL:
                continue;
            case FREEXL_CELL_INT:
                std::printf("C\t%u\t%u\ti\t%d\n", row, unsigned(column), value.value.int_value);
                continue;
            case FREEXL_CELL_DOUBLE:
                std::printf("C\t%u\t%u\td\t%.17g\n", row, unsigned(column), value.value.double_value);
                continue;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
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
    int rc = freexl_open(file, &handle);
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
            const int result = printSheet(handle, static_cast<unsigned short>(i), false);
            if (result != 0)
                return result;
        }
    } else {
        if (wanted >= info)
            return fail(handle, "sheet", FREEXL_BIFF_ILLEGAL_SHEET_INDEX);
        const int result = printSheet(handle, wanted, true, columnLimit);
        if (result != 0)
            return result;
    }
    std::fputs("E\n", stdout);
    freexl_close(handle);
    return std::fflush(stdout) == 0 ? 0 : kFailed;
}

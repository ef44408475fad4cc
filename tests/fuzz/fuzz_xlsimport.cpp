// libFuzzer target: any bytes as the workbook an operator picks for the
// import. The file is checked for "Sheet1" and read as the import reads it
// (the child process vornlex-xlsread parses it with FreeXL), the header row
// is mapped and every cell of a mapped column is turned into the value the
// import would write. Whatever the bytes, this process must neither crash
// nor stall: a parser crash ends only the child, and the reader reports it.
//
// Built by a separate clang configuration (see CMakeLists.txt beside this
// file); run with the seed workbooks of tests/import/data and the list
// export, for example
//
//   ASAN_OPTIONS=detect_leaks=0 build-fuzz/tests/fuzz/fuzz_xlsimport \
//       -max_total_time=300 -timeout=30 -max_len=40000 corpus/ tests/import/data/
//
// VX_FUZZ_XLSREAD=<path> runs another build's vornlex-xlsread.

#include "import/bookimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

struct Harness {
    Harness() {
        static int argc = 1;
        static char name[] = "fuzz_xlsimport";
        static char* argv[] = {name, nullptr};
        app = new QCoreApplication(argc, argv);
        path = dir.filePath(QStringLiteral("fuzz.xls"));
        // A reading program of another build (one without sanitizers starts
        // faster); by default the one beside the reader's library.
        const QString helper = qEnvironmentVariable("VX_FUZZ_XLSREAD");
        if (!helper.isEmpty())
            vx::XlsReader::setHelperProgram(helper);
    }
    QCoreApplication* app = nullptr;
    QTemporaryDir dir;
    QString path;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    {
        QFile file(harness.path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    using namespace vx::bookimport;
    ImportSession session;
    session.setReadTimeout(20000);
    if (!session.ChooseWorkbook(harness.path)) {
        // Refused: the reason names the file, or the sheet is missing.
        if (!session.errorString().isEmpty() && !session.errorString().contains(QStringLiteral("fuzz.xls")))
            std::abort();
        return 0;
    }
    if (!session.ReadWorkbook(harness.path))
        return 0;
    // Every value the import would write, without a database: prices are
    // finite numbers, texts are never empty and hold no "*" or space.
    for (qint64 row = 1; row <= session.dataRowCount(); ++row) {
        const ImportSession::RowValues values = session.Values(row);
        for (std::size_t f = 0; f < values.size(); ++f) {
            const QVariant& value = values[f];
            if (value.isNull())
                continue;
            if (ImportFields()[f].kind == FieldKind::Price) {
                if (!std::isfinite(value.toDouble()))
                    std::abort();
            } else {
                const QString text = value.toString();
                if (text.isEmpty() || text.contains(u'*') || text.contains(u' ') || text.contains(QChar(0x3000)))
                    std::abort();
            }
        }
    }
    return 0;
}

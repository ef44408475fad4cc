/*
 * Reads book rows from an .xls workbook and writes them into 图书表. ReadWorkbook collects Sheet1 and
 * any following sheets with the same header row, maps the first sheet's header texts to field
 * positions with MapHeaders, and records every non-blank data row. Values turns each mapped cell
 * of a row into a value through FieldValue. WriteBooks sends rows in transactions through
 * RowInsert, which keeps one SQL text per set of fields present. Refused rows gather in the
 * ImportResult, and SaveRefusedRows can write them out.
 */
#include "import/bookimport.h"

#include "catalogue/catalogue.h"
#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/db.h"
#include "xls/xlswriter.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <cmath>

namespace vx::bookimport {

namespace {

// The texts of a sheet's first row, without the empty cells at its end.
QStringList HeaderTexts(const XlsSheet& sheet) {
    QStringList texts = sheet.rowTexts(0);
    // Trailing blanks are dropped so that a continuation sheet compares equal even when its row
    // ends with a different number of empty cells.
    while (!texts.isEmpty() && texts.constLast().isEmpty())
        texts.removeLast();
    return texts;
}

// Dates come from the reader as "2013-02-25" or "2013-02-25 14:07:09".
QDateTime CellDate(const XlsCell& cell) {
    // A Date cell holds only a day, so it is given midnight. Any other cell must match the full
    // date-and-time form. A failed parse gives a null QDateTime, which callers treat as not a
    // date.
    if (cell.type == XlsCellType::Date) {
        const QDate date = QDate::fromString(cell.text, Qt::ISODate);
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    return QDateTime::fromString(cell.text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// In a text field a date is written in the system's date text form, which
// has no spaces to lose.
QString DateCellText(const XlsCell& cell) {
    // When the cell's text does not parse as a date, the raw text is kept.
    const QDateTime moment = CellDate(cell);
    return moment.isValid() ? DateTimeText(moment) : cell.text;
}

// A date typed as text: the system's form (2013年2月25日) or year-month-day.
QDateTime TextDate(const QString& text) {
    QDateTime moment;
    // The system form is tried first. In the fallback forms M and d take one or two digits, so
    // 2013-2-25 and 2013-02-25 both parse, while an impossible day such as 2013-2-30 gives an
    // invalid date.
    if (ParseDateTimeText(text, moment))
        return moment;
    for (const QString& format : {QStringLiteral("yyyy-M-d"), QStringLiteral("yyyy/M/d")}) {
        const QDate date = QDate::fromString(text, format);
        if (date.isValid())
            return QDateTime(date, QTime(0, 0));
    }
    return {};
}

// The insert of one row: the fields it writes, by their positions in the
// field table, and their values. Fields it leaves out get the table's
// defaults.
class RowInsert {
public:
    bool Run(DbConnection& connection, const ImportSession::RowValues& values) {
        // Bit f is set for each field that has a value, and the values are appended in field order
        // to match the placeholders. For example, values at positions 0, 2 and 8 give present =
        // 261 and three parameters. All 13 fields fit in the 32-bit mask.
        quint32 present = 0;
        QVariantList params;
        for (std::size_t f = 0; f < values.size(); ++f) {
            if (!values[f].isNull()) {
                present |= 1u << f;
                params.append(values[f]);
            }
        }
        return connection.Execute(Statement(present), params) >= 0;
    }

private:
    // The SQL is built once for each distinct mask, and later rows with the same fields present
    // reuse the cached text.
    const QString& Statement(quint32 present) {
        auto it = m_statements.find(present);
        if (it != m_statements.end())
            return it.value();
        QString sql = QStringLiteral("insert into ") + kTargetTable;
        // A row whose mapped cells are all null is still inserted, taking only the table's
        // defaults.
        if (present == 0) {
            sql += QStringLiteral(" default values");
        } else {
            QStringList names;
            for (std::size_t f = 0; f < ImportFields().size(); ++f) {
                if (present & (1u << f))
                    names.append(ImportFields()[f].name);
            }
            // Mask 261 gives "insert into 图书表 (条形码,图书名称,定价) values (?,?,?)".
            sql += QStringLiteral(" (") + names.join(u',') + QStringLiteral(") values (") +
                   QStringList(names.size(), QStringLiteral("?")).join(u',') + u')';
        }
        return m_statements.insert(present, sql).value();
    }

    QHash<quint32, QString> m_statements;
};

} // namespace

const std::array<ImportField, kFieldCount>& ImportFields() {
    // The position in this array is the bit in RowInsert's mask and the index into FieldColumns
    // and RowValues, so reordering it changes all of them together.
    static const std::array<ImportField, kFieldCount> fields{{
        {QStringLiteral("条形码"), FieldKind::Text},
        {QStringLiteral("图书编号"), FieldKind::Text},
        {QStringLiteral("图书名称"), FieldKind::Text},
        {QStringLiteral("书名拼音"), FieldKind::Text},
        {QStringLiteral("类型"), FieldKind::Text},
        {QStringLiteral("作者"), FieldKind::Text},
        {QStringLiteral("出版社"), FieldKind::Text},
        {QStringLiteral("入库日期"), FieldKind::Date},
        {QStringLiteral("定价"), FieldKind::Price},
        {QStringLiteral("备注"), FieldKind::Text},
        {QStringLiteral("拥有数量"), FieldKind::Count},
        {QStringLiteral("是否借出"), FieldKind::Count},
        {QStringLiteral("被借次数"), FieldKind::Count},
    }};
    return fields;
}

FieldColumns MapHeaders(const QStringList& headers) {
    FieldColumns columns;
    columns.fill(-1);
    const auto& fields = ImportFields();
    // Headers past kHeaderColumns are never looked at.
    const int scanned = std::min<int>(static_cast<int>(headers.size()), kHeaderColumns);
    for (int column = 0; column < scanned; ++column) {
        // The header is not trimmed, so " 定价" matches no field. Because the scan runs left to
        // right and overwrites, the last column with a given header wins.
        const QString header = headers.at(column).toLower();
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (header == fields[f].name) {
                columns[f] = column;
                break;
            }
        }
    }
    return columns;
}

QString CleanText(const QString& text) {
    QString cleaned = text;
    cleaned.remove(u'*');
    return RemoveSpaces(cleaned);
}

namespace {

const QString kNotDate = QStringLiteral("不是有效的日期（如2013年2月25日、2013-2-25）");
const QString kUnreadable = QStringLiteral("单元格的值无法读出（公式的结果不是数字或文字，或文字已损坏）");

bool IsSpace(QChar c) {
    // U+3000, the ideographic space, counts as a space in addition to QChar::isSpace.
    return c.isSpace() || c == QChar(0x3000);
}

// Only the ends are trimmed; spaces inside the text stay, unlike in CleanText.
QString TrimSpaces(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && IsSpace(text.at(first)))
        ++first;
    while (last > first && IsSpace(text.at(last - 1)))
        --last;
    return text.mid(first, last - first);
}

// Full-width digits as their half-width forms, for the grouping check.
QString HalfWidthDigits(const QString& text) {
    // U+FF10 to U+FF19 are the full-width digits 0 to 9; for example, U+FF13 becomes '3'.
    QString result = text;
    for (QChar& c : result) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            c = QChar(u'0' + (c.unicode() - 0xFF10));
    }
    return result;
}

} // namespace

bool ReadNumberCell(const QString& text, bool money, double& value) {
    QString number = TrimSpaces(text);
    if (money) {
        // One leading full-width or half-width yen sign is taken off, then spaces are trimmed
        // again, so "￥ 12.50" reads as 12.50.
        if (number.startsWith(QChar(0xFFE5)) || number.startsWith(QChar(0x00A5)))
            number = TrimSpaces(number.mid(1));
        if (number.endsWith(QChar(0x5143))) // 元
            number = TrimSpaces(number.chopped(1));
    }
    // "1,234.5" matches the pattern and becomes "1234.5". "12,34" and "1,234,5" are refused
    // because each group after a comma must have exactly three digits.
    if (number.contains(u',')) {
        // Thousands separators only between groups of exactly three digits.
        static const QRegularExpression grouped(QStringLiteral("^[+-]?[0-9]{1,3}(,[0-9]{3})+(\\.[0-9]*)?$"));
        number = HalfWidthDigits(number);
        if (!grouped.match(number).hasMatch())
            return false;
        number.remove(u',');
    }
    if (!IsNumberText(number))
        return false;
    value = ReadNumber(number);
    return true;
}

// Column letters are counted from 1 with no zero digit. Column 27 gives n = 28: 27 % 26 = 1 gives
// 'B', then n = 1 gives 'A', so the name is "AB". Column 59 gives "BH".
QString ColumnName(int column) {
    QString name;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

bool FieldValue(FieldKind kind, const XlsCell& cell, QVariant& value, QString& why) {
    // Reset first, so that an empty or refused cell leaves nothing from an earlier call.
    value = QVariant();
    why.clear();
    // An empty cell writes nothing, whatever the field's kind.
    if (cell.isEmpty())
        return true;
    if (cell.type == XlsCellType::Unreadable) {
        why = kUnreadable;
        return false;
    }
    const bool dateCell = cell.type == XlsCellType::Date || cell.type == XlsCellType::DateTime;
    const bool timeCell = cell.type == XlsCellType::Time;
    if (kind == FieldKind::Price || kind == FieldKind::Count) {
        double number = 0;
        if (cell.isNumber()) {
            number = cell.number;
        } else {
            // A price cell is read whole (spaces around it only); a count's
            // text is cleaned as every text is.
            const QString text = kind == FieldKind::Price ? TrimSpaces(cell.text) : CleanText(cell.text);
            // Text that is empty after cleaning writes nothing. A date or time cell is not let
            // through by this check, so it is refused below even when its text is empty.
            if (text.isEmpty() && !dateCell && !timeCell)
                return true;
            // A date or time cell is never read as a number, even though the reader gives it as
            // text.
            if (dateCell || timeCell || !ReadNumberCell(text, kind == FieldKind::Price, number)) {
                why = catalogue::FaultText(catalogue::ValueFault::NotNumber);
                return false;
            }
        }
        // The range rules come from the catalogue, so this check matches the book window's. The
        // integer cast runs only after CountFault has accepted the number.
        const catalogue::ValueFault fault =
            kind == FieldKind::Price ? catalogue::PriceFault(number) : catalogue::CountFault(number);
        if (fault != catalogue::ValueFault::None) {
            why = catalogue::FaultText(fault);
            return false;
        }
        if (kind == FieldKind::Price)
            value = Round2(number);
        else
            value = static_cast<qint64>(number);
        return true;
    }
    if (kind == FieldKind::Date) {
        if (dateCell) {
            const QDateTime moment = CellDate(cell);
            if (moment.isValid()) {
                value = moment;
                return true;
            }
            why = kNotDate;
            return false;
        }
        // Time-only cells and plain number cells are refused rather than read as dates.
        if (timeCell || cell.isNumber()) {
            why = kNotDate;
            return false;
        }
        const QString text = CleanText(cell.text);
        if (text.isEmpty())
            return true;
        const QDateTime moment = TextDate(text);
        if (!moment.isValid()) {
            why = kNotDate;
            return false;
        }
        value = moment;
        return true;
    }
    // In a text field, a date cell is written as the system's date text and any other cell as its
    // cleaned text. An empty result stays null.
    const QString text = CleanText(dateCell ? DateCellText(cell) : cell.text);
    if (!text.isEmpty())
        value = text;
    return true;
}

bool SaveRefusedRows(const QString& path, const QList<RefusedRow>& rows, QString* error) {
    XlsWriter writer({QStringLiteral("工作表"), QStringLiteral("行"), QStringLiteral("列"), QStringLiteral("值"),
                      QStringLiteral("原因")});
    for (const RefusedRow& row : rows)
        writer.addRow({row.sheet, QString::number(row.row), row.column, row.value, row.reason});
    if (writer.save(path))
        return true;
    if (error)
        *error = writer.errorString();
    return false;
}

// Row 3 of 8 with maximum 100 gives 300 / 8 = 37. The product is formed in qint64, so large row
// counts do not overflow int.
int ProgressPosition(qint64 row, qint64 rowCount, int maximum) {
    if (rowCount <= 0 || row <= 0)
        return 0;
    if (row >= rowCount)
        return maximum;
    return static_cast<int>(row * maximum / rowCount);
}

// ---------------------------------------------------------------- session

ImportSession::ImportSession() {
    // -1 marks each field that has no column.
    m_columns.fill(-1);
}

ImportSession::~ImportSession() = default;

bool ImportSession::ChooseWorkbook(const QString& path) {
    // Reset before opening, so that a failed open leaves sheetFound() false.
    m_sheetIndex = -1;
    m_error.clear();
    XlsReader reader;
    reader.setTimeout(m_timeout);
    if (!reader.open(path)) {
        m_error = reader.errorString();
        return false;
    }
    m_sheetIndex = reader.sheetIndex(kSheetName);
    // When the file opens but has no Sheet1, m_error stays empty, which tells this case apart from
    // a read failure.
    return m_sheetIndex >= 0;
}

bool ImportSession::ReadWorkbook(const QString& path) {
    m_error.clear();
    // Everything from an earlier read is cleared first, so a failed read leaves no rows to write.
    m_sheets.clear();
    m_rows.clear();
    m_columns.fill(-1);

    XlsReader reader;
    reader.setTimeout(m_timeout);
    if (!reader.open(path)) {
        m_error = reader.errorString();
        return false;
    }
    // The sheet is looked up again by name: the path may have been edited
    // since the file was chosen.
    const int first = reader.sheetIndex(kSheetName);
    if (first < 0) {
        m_error = QStringLiteral("“%1”中没有工作表“%2”。").arg(QFileInfo(path).fileName(), kSheetName);
        return false;
    }
    QList<XlsSheet> sheets;
    XlsSheet sheet;
    if (!reader.readSheet(first, sheet, kHeaderColumns)) {
        m_error = reader.errorString();
        return false;
    }
    sheets.append(sheet);
    const QStringList headers = HeaderTexts(sheet);
    // A full sheet was continued on the next one, as the list export does
    // with a list longer than one sheet holds.
    for (int next = first + 1; sheets.constLast().rowCount() >= XlsWriter::kMaxRowsPerSheet &&
                               next < reader.sheetCount() && !headers.isEmpty();
         ++next) {
        // A continuation sheet is read only while the previous sheet is full to the row limit and
        // the header row is not empty.
        XlsSheet more;
        if (!reader.readSheet(next, more, kHeaderColumns)) {
            m_error = reader.errorString();
            return false;
        }
        // The first sheet with a different header ends the chain.
        if (HeaderTexts(more) != headers)
            break;
        sheets.append(more);
    }

    QStringList firstRow;
    // The mapping uses the first sheet's header row. Continuation sheets share it, because they
    // had to match it to be taken.
    for (int column = 0; column < std::min(sheet.columnCount(), kHeaderColumns); ++column)
        firstRow.append(sheet.text(0, column));
    m_columns = MapHeaders(firstRow);
    for (int s = 0; s < sheets.size(); ++s) {
        const XlsSheet& current = sheets.at(s);
        // Row 0 is the header, and blank rows are skipped. Data row n (from 1) is m_rows[n - 1],
        // not sheet row n.
        for (int row = 1; row < current.rowCount(); ++row) {
            if (!current.rowIsEmpty(row))
                m_rows.push_back({s, row});
        }
    }
    m_sheets = sheets;
    return true;
}

bool ImportSession::Values(qint64 row, RowValues& values, RefusedRow* refusal) const {
    values = RowValues();
    // A row number out of range gives all-null values and true.
    if (row < 1 || row > dataRowCount())
        return true;
    const RowRef& ref = m_rows[static_cast<std::size_t>(row - 1)];
    const XlsSheet& sheet = m_sheets.at(ref.sheet);
    const auto& fields = ImportFields();
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (m_columns[f] < 0)
            continue;
        const XlsCell cell = sheet.cell(ref.row, m_columns[f]);
        QString why;
        // Checking stops at the first bad cell, so `values` may be partly filled when false is
        // returned.
        if (!FieldValue(fields[f].kind, cell, values[f], why)) {
            if (refusal) {
                *refusal = Refusal(ref, why);
                // For example, column 8 holding 定价 gives "I（定价）".
                refusal->column = QStringLiteral("%1（%2）").arg(ColumnName(m_columns[f]), fields[f].name);
                refusal->value = cell.text;
            }
            return false;
        }
    }
    return true;
}

RefusedRow ImportSession::Refusal(const RowRef& ref, const QString& reason) const {
    RefusedRow refused;
    refused.sheet = m_sheets.at(ref.sheet).name();
    // ref.row counts from 0; the report counts from 1, as the spreadsheet does.
    refused.row = ref.row + 1;
    refused.reason = reason;
    return refused;
}

QString ImportSession::RowName(const RowRef& ref) const {
    const QString row = QStringLiteral("第%1行").arg(ref.row + 1);
    // The sheet name is added only when the rows come from more than one sheet.
    if (m_sheets.size() == 1)
        return row;
    return m_sheets.at(ref.sheet).name() + row;
}

ImportResult ImportSession::WriteBooks(DbConnection& connection, const Progress& progress,
                                       const std::atomic<bool>* stop) {
    ImportResult result;
    const qint64 rowCount = dataRowCount();
    // On a server a refused statement ends the transaction; on the file it
    // ends only the statement, unless the engine failed as a whole.
    const bool server = connection.backend() && connection.backend()->IsServer();

    RowInsert insert;
    bool inBatch = false;
    qint64 batchRows = 0;      // rows tried in the open transaction
    std::vector<qint64> batch; // rows written in it
    auto stopWith = [&](const QString& reason) {
        result.stopped = true;
        result.stopReason = reason;
    };
    auto refuse = [&](qint64 n, const RefusedRow& row) {
        ++result.rejected;
        // Only the first kReportedRows rows are named, but `rejected` counts every refused row.
        if (result.rejectedRows.size() < kReportedRows)
            result.rejectedRows.append(RowName(m_rows[static_cast<std::size_t>(n - 1)]));
        if (result.rejection.isEmpty()) {
            // Only the first refusal's reason is kept.
            result.rejection = row.column.isEmpty()
                                   ? row.reason
                                   : QStringLiteral("%1 “%2”：%3").arg(row.column, row.value, row.reason);
        }
        result.refused.append(row);
    };
    auto begin = [&](QString* failure) {
        ErrorCollector errors;
        if (!connection.BeginTrans()) {
            if (failure)
                *failure = errors.text();
            return false;
        }
        // The batch state is reset only once the transaction has started.
        inBatch = true;
        batchRows = 0;
        batch.clear();
        return true;
    };
    auto commit = [&] {
        ErrorCollector errors;
        // inBatch is cleared before committing, so after this call no batch is open, whether the
        // commit succeeds or fails.
        inBatch = false;
        if (connection.CommitTrans()) {
            // `stored` grows only here, so the rows of a batch count only once it is committed.
            result.stored += static_cast<qint64>(batch.size());
            batch.clear();
            return true;
        }
        // After a failed commit the open transaction is rolled back and the import stops. The rows
        // of that batch are not counted.
        if (connection.InTransaction())
            connection.RollbackTrans();
        stopWith(errors.text());
        return false;
    };
    // After the server refused a row and so ended the transaction: the rows
    // written before it in the batch go in again, in a transaction of their
    // own that is committed at once, so each row is sent again at most once.
    // Rows that the server took a moment ago and refuses now mean that it is
    // failing as a whole: the import stops.
    auto rewrite = [&](const QString& failure) {
        // A copy is taken because begin clears `batch`.
        const std::vector<qint64> again = batch;
        if (!begin(nullptr)) {
            stopWith(failure);
            return false;
        }
        for (const qint64 m : again) {
            RowValues values;
            // These rows already passed Values, so no refusal is asked for.
            Values(m, values);
            ErrorCollector errors;
            if (!insert.Run(connection, values)) {
                if (connection.InTransaction())
                    connection.RollbackTrans();
                inBatch = false;
                stopWith(errors.text());
                return false;
            }
            // Each row is put back in `batch` so that commit counts it.
            batch.push_back(m);
        }
        return commit();
    };

    for (qint64 n = 1; n <= rowCount; ++n) {
        // The stop flag is checked only between rows, so an open batch is still committed after
        // the loop.
        if (stop && stop->load()) {
            stopWith(QString());
            break;
        }
        // A transaction is opened lazily, on the first row after a commit or a rewrite.
        if (!inBatch) {
            QString failure;
            if (!begin(&failure)) {
                stopWith(failure);
                break;
            }
        }
        if (progress)
            progress(n, rowCount);

        // Refused rows count toward batchRows too, so a transaction closes after kBatchRows tried
        // rows, not kBatchRows stored ones.
        ++batchRows;
        RowValues values;
        RefusedRow refusal;
        if (!Values(n, values, &refusal)) {
            // Checked before it is sent: the database never sees it.
            refuse(n, refusal);
        } else {
            ErrorCollector errors;
            if (insert.Run(connection, values)) {
                batch.push_back(n);
            } else if (connection.InTransaction()) {
                refuse(n, Refusal(m_rows[static_cast<std::size_t>(n - 1)], errors.text()));
            } else if (server) {
                inBatch = false;
                const QString failure = errors.text();
                // If re-sending the earlier rows fails, the import stops; the refusal of row n is
                // then not recorded.
                if (!rewrite(failure))
                    break;
                refuse(n, Refusal(m_rows[static_cast<std::size_t>(n - 1)], failure));
                // The row is skipped without the batch-size check, and with inBatch false the next
                // row opens a fresh transaction.
                continue;
            } else {
                // The engine ended the transaction (a full disk, a lost
                // file): the open batch is gone, and so is any point in
                // going on.
                inBatch = false;
                stopWith(errors.text());
                break;
            }
        }
        // A batch is committed after every kBatchRows tried rows; a failed commit stops the
        // import.
        if (batchRows >= kBatchRows && !commit())
            break;
    }
    // Only a finished run or a stop between rows leaves a batch open.
    if (inBatch)
        commit();
    return result;
}

} // namespace vx::bookimport

#include "import/bookimport.h"

#include "common/conversions.h"
#include "common/errorsink.h"
#include "store/db.h"
#include "xls/xlswriter.h"

#include <QFileInfo>
#include <QHash>

#include <cmath>

namespace vx::bookimport {

namespace {

// The texts of a sheet's first row, without the empty cells at its end.
QStringList HeaderTexts(const XlsSheet& sheet) {
    QStringList texts = sheet.rowTexts(0);
    while (!texts.isEmpty() && texts.constLast().isEmpty())
        texts.removeLast();
    return texts;
}

// Dates come from the reader as "2013-02-25" or "2013-02-25 14:07:09".
QDateTime CellDate(const XlsCell& cell) {
    if (cell.type == XlsCellType::Date) {
        const QDate date = QDate::fromString(cell.text, Qt::ISODate);
        return date.isValid() ? QDateTime(date, QTime(0, 0)) : QDateTime();
    }
    return QDateTime::fromString(cell.text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// In a text field a date is written in the system's date text form, which
// has no spaces to lose.
QString DateCellText(const XlsCell& cell) {
    const QDateTime moment = CellDate(cell);
    return moment.isValid() ? DateTimeText(moment) : cell.text;
}

// A date typed as text: the system's form (2013年2月25日) or year-month-day.
QDateTime TextDate(const QString& text) {
    QDateTime moment;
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
    const QString& Statement(quint32 present) {
        auto it = m_statements.find(present);
        if (it != m_statements.end())
            return it.value();
        QString sql = QStringLiteral("insert into ") + kTargetTable;
        if (present == 0) {
            sql += QStringLiteral(" default values");
        } else {
            QStringList names;
            for (std::size_t f = 0; f < ImportFields().size(); ++f) {
                if (present & (1u << f))
                    names.append(ImportFields()[f].name);
            }
            sql += QStringLiteral(" (") + names.join(u',') + QStringLiteral(") values (") +
                   QStringList(names.size(), QStringLiteral("?")).join(u',') + u')';
        }
        return m_statements.insert(present, sql).value();
    }

    QHash<quint32, QString> m_statements;
};

} // namespace

const std::array<ImportField, kFieldCount>& ImportFields() {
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
    const int scanned = std::min<int>(static_cast<int>(headers.size()), kHeaderColumns);
    for (int column = 0; column < scanned; ++column) {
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

QVariant FieldValue(FieldKind kind, const XlsCell& cell) {
    if (cell.isEmpty())
        return {};
    if (kind == FieldKind::Price) {
        double number = 0;
        if (cell.isNumber())
            number = cell.number;
        else if (cell.text.trimmed().isEmpty())
            return {};
        else
            number = ReadNumber(cell.text);
        if (!std::isfinite(number))
            return {};
        return Round2(number);
    }
    const bool dateCell = cell.type == XlsCellType::Date || cell.type == XlsCellType::DateTime;
    if (kind == FieldKind::Date && dateCell) {
        const QDateTime moment = CellDate(cell);
        if (moment.isValid())
            return moment;
    }
    const QString text = CleanText(dateCell ? DateCellText(cell) : cell.text);
    if (text.isEmpty())
        return {};
    if (kind == FieldKind::Count && IsNumberText(text))
        return static_cast<qint64>(std::llround(ReadNumber(text)));
    if (kind == FieldKind::Date) {
        const QDateTime moment = TextDate(text);
        if (moment.isValid())
            return moment;
    }
    return text;
}

int ProgressPosition(qint64 row, qint64 rowCount, int maximum) {
    if (rowCount <= 0 || row <= 0)
        return 0;
    if (row >= rowCount)
        return maximum;
    return static_cast<int>(row * maximum / rowCount);
}

// ---------------------------------------------------------------- session

ImportSession::ImportSession() {
    m_columns.fill(-1);
}

ImportSession::~ImportSession() = default;

bool ImportSession::ChooseWorkbook(const QString& path) {
    m_sheetIndex = -1;
    m_error.clear();
    XlsReader reader;
    reader.setTimeout(m_timeout);
    if (!reader.open(path)) {
        m_error = reader.errorString();
        return false;
    }
    m_sheetIndex = reader.sheetIndex(kSheetName);
    return m_sheetIndex >= 0;
}

bool ImportSession::ReadWorkbook(const QString& path) {
    m_error.clear();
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
        XlsSheet more;
        if (!reader.readSheet(next, more, kHeaderColumns)) {
            m_error = reader.errorString();
            return false;
        }
        if (HeaderTexts(more) != headers)
            break;
        sheets.append(more);
    }

    QStringList firstRow;
    for (int column = 0; column < std::min(sheet.columnCount(), kHeaderColumns); ++column)
        firstRow.append(sheet.text(0, column));
    m_columns = MapHeaders(firstRow);
    for (int s = 0; s < sheets.size(); ++s) {
        const XlsSheet& current = sheets.at(s);
        for (int row = 1; row < current.rowCount(); ++row) {
            if (!current.rowIsEmpty(row))
                m_rows.push_back({s, row});
        }
    }
    m_sheets = sheets;
    return true;
}

ImportSession::RowValues ImportSession::Values(qint64 row) const {
    RowValues values;
    if (row < 1 || row > dataRowCount())
        return values;
    const RowRef& ref = m_rows[static_cast<std::size_t>(row - 1)];
    const XlsSheet& sheet = m_sheets.at(ref.sheet);
    const auto& fields = ImportFields();
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (m_columns[f] >= 0)
            values[f] = FieldValue(fields[f].kind, sheet.cell(ref.row, m_columns[f]));
    }
    return values;
}

QString ImportSession::RowName(const RowRef& ref) const {
    const QString row = QStringLiteral("第%1行").arg(ref.row + 1);
    if (m_sheets.size() == 1)
        return row;
    return m_sheets.at(ref.sheet).name() + row;
}

ImportResult ImportSession::WriteBooks(DbConnection& connection, const Progress& progress,
                                       const std::atomic<bool>* stop) {
    ImportResult result;
    const qint64 rowCount = dataRowCount();

    RowInsert insert;
    bool inBatch = false;
    qint64 batchRows = 0;   // rows tried in the open transaction
    qint64 batchStored = 0; // rows written in it
    auto stopWith = [&](const QString& reason) {
        result.stopped = true;
        result.stopReason = reason;
    };
    auto commit = [&] {
        ErrorCollector errors;
        inBatch = false;
        if (connection.CommitTrans()) {
            result.stored += batchStored;
            return true;
        }
        if (connection.InTransaction())
            connection.RollbackTrans();
        stopWith(errors.text());
        return false;
    };

    for (qint64 n = 1; n <= rowCount; ++n) {
        if (stop && stop->load()) {
            stopWith(QString());
            break;
        }
        if (!inBatch) {
            ErrorCollector errors;
            if (!connection.BeginTrans()) {
                stopWith(errors.text());
                break;
            }
            inBatch = true;
            batchRows = 0;
            batchStored = 0;
        }
        if (progress)
            progress(n, rowCount);

        ErrorCollector errors;
        const bool written = insert.Run(connection, Values(n));
        ++batchRows;
        const RowRef& ref = m_rows[static_cast<std::size_t>(n - 1)];
        if (written) {
            ++batchStored;
        } else if (!connection.InTransaction()) {
            // The engine ended the transaction (a full disk, a lost file):
            // the open batch is gone, and so is any point in going on.
            inBatch = false;
            stopWith(errors.text());
            break;
        } else {
            ++result.rejected;
            if (result.rejectedRows.size() < kReportedRows)
                result.rejectedRows.append(RowName(ref));
            if (result.rejection.isEmpty())
                result.rejection = errors.text();
        }
        if (batchRows >= kBatchRows && !commit())
            break;
    }
    // Only a finished run or a stop between rows leaves a batch open.
    if (inBatch)
        commit();
    return result;
}

} // namespace vx::bookimport

/*
 * Loads one member's header data and ledger rows inside one read transaction, then swaps them into
 * the table model in a single reset. The view, the window's label and the .xls export all take
 * cell texts from CellText, so the list and the file show the same texts. On a rejected statement
 * Load returns before touching the model, so the model keeps what it held.
 */
#include "records/statement.h"

#include "common/conversions.h"
#include "store/db.h"
#include "xls/xlswriter.h"

namespace vx::records {

StatementModel::StatementModel(QObject* parent) : QAbstractTableModel(parent) {}

bool StatementModel::Load(DbConnection& connection, qint64 memberKey) {
    // The balance and the movements of one moment: the newest row's 余额 is
    // the balance shown, whatever another workstation posts meanwhile.
    const DbReadTransaction moment(connection);
    if (!moment.ok())
        return false;
    DbRecordset rs;
    rs.Bind(&connection);
    if (!rs.OpenSql(QStringLiteral("select 会员编号,会员姓名,帐户金额 from 会员表 where 自动编号=?"), {memberKey}))
        return false;
    // When the member row is gone, code and name stay empty and the balance is 0. The ledger is
    // still read by key.
    const bool found = rs.RecordCount() > 0;
    const QString code = found ? rs.TextOf(QStringLiteral("会员编号")) : QString();
    const QString name = found ? rs.TextOf(QStringLiteral("会员姓名")) : QString();
    const double balance = found ? rs.RealOf(QStringLiteral("帐户金额")) : 0;
    // The same recordset is reused for the ledger query, so it must be closed first.
    rs.Close();

    // Newest first: the ledger's keys follow the order in which the
    // balance changed. A rental's title comes from its row by key.
    if (!rs.OpenSql(QStringLiteral("select 帐户明细表.自动编号 as 编号,帐户明细表.发生时间 as 发生时间,"
                                   "帐户明细表.类别 as 类别,帐户明细表.金额 as 金额,帐户明细表.余额 as 余额,"
                                   "帐户明细表.操作员 as 操作员,帐户明细表.租借编号 as 租借编号,"
                                   "帐户明细表.备注 as 备注,租借表.图书名称 as 图书名称 "
                                   "from 帐户明细表 left join 租借表 on 租借表.自动编号=帐户明细表.租借编号 "
                                   "where 帐户明细表.会员自动编号=? order by 帐户明细表.自动编号 desc"),
                    {memberKey}))
        return false;
    QList<StatementRow> rows;
    const int count = rs.RecordCount();
    rows.reserve(count);
    // Exactly RecordCount rows are read, moving to the next record after each one.
    for (int i = 0; i < count; ++i, rs.MoveNext()) {
        StatementRow row;
        row.key = rs.IntOf(QStringLiteral("编号"));
        rs.ReadDate(QStringLiteral("发生时间"), row.time);
        row.kind = rs.TextOf(QStringLiteral("类别"));
        row.amount = rs.RealOf(QStringLiteral("金额"));
        row.balance = rs.RealOf(QStringLiteral("余额"));
        row.op = rs.TextOf(QStringLiteral("操作员"));
        // The left join keeps ledger rows without a matching rental. For those, the title comes
        // back empty.
        row.rentalKey = rs.IntOf(QStringLiteral("租借编号"));
        row.title = rs.TextOf(QStringLiteral("图书名称"));
        row.note = rs.TextOf(QStringLiteral("备注"));
        rows.append(std::move(row));
    }
    rs.Close();

    // All fields change inside one reset, so a view never shows one member's rows under another
    // member's header.
    beginResetModel();
    m_rows = std::move(rows);
    m_memberFound = found;
    m_code = code;
    m_name = name;
    m_balance = balance;
    endResetModel();
    return true;
}

QStringList StatementModel::Headers() {
    return {QStringLiteral("编号"), QStringLiteral("时间"),   QStringLiteral("类别"),     QStringLiteral("金额"),
            QStringLiteral("余额"), QStringLiteral("操作员"), QStringLiteral("图书名称"), QStringLiteral("备注")};
}

QString StatementModel::CellText(int index, int column) const {
    // An out-of-range row gives empty cells instead of failing in at().
    if (index < 0 || index >= m_rows.size())
        return {};
    const StatementRow& row = m_rows.at(index);
    switch (column) {
    case kKey:
        return NumberText(row.key);
    case kTime:
        // A missing time shows as empty text rather than as a formatted invalid date.
        return row.time.isValid() ? DateTimeText(row.time) : QString();
    case kKind:
        return row.kind;
    case kAmount:
        return MoneyText(row.amount);
    case kBalance:
        return MoneyText(row.balance);
    case kOperator:
        return row.op;
    case kTitle:
        return row.title;
    case kNote:
        return row.note;
    default:
        return {};
    }
}

QStringList StatementModel::RowTexts(int index) const {
    QStringList cells;
    for (int column = 0; column < kColumns; ++column)
        cells << CellText(index, column);
    return cells;
}

bool StatementModel::Export(const QString& path, QString* error) const {
    XlsWriter writer(Headers());
    for (int i = 0; i < m_rows.size(); ++i) {
        // The first row the writer refuses stops the loop. The rows added so far are still saved.
        if (!writer.addRow(RowTexts(i)))
            break;
    }
    const bool ok = writer.save(path);
    // The error text is filled only when the caller passed a place for it.
    if (!ok && error)
        *error = writer.errorString();
    return ok;
}

int StatementModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StatementModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant StatementModel::data(const QModelIndex& index, int role) const {
    // A stale index from before a reset gets no data.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    if (role == Qt::DisplayRole)
        return CellText(index.row(), index.column());
    // Only 金额 and 余额 are right-aligned, so the amounts line up.
    if (role == Qt::TextAlignmentRole && (index.column() == kAmount || index.column() == kBalance))
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
}

QVariant StatementModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A section outside the eight headers gives an empty text through value().
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return Headers().value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace vx::records

#pragma once
// A member's statement (帐户明细) without a window: every movement of the
// member's account as the ledger holds it, newest first, with the title of
// the book for the rows of a rental, and its export to .xls. The model is
// what the statement window's list shows.

#include <QAbstractTableModel>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class DbConnection;

namespace vx::records {

struct StatementRow {
    qint64 key = 0; // 帐户明细表.自动编号
    QDateTime time;
    QString kind;
    double amount = 0;
    double balance = 0; // after the movement
    QString op;
    qint64 rentalKey = 0;
    QString title; // the rental's 图书名称 (empty when none, or the rental is gone)
    QString note;
};

class StatementModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kKey, kTime, kKind, kAmount, kBalance, kOperator, kTitle, kNote, kColumns };

    explicit StatementModel(QObject* parent = nullptr);

    // Reads the member of key `memberKey` (会员表.自动编号) and the movements
    // of that key. False when the engine rejected a statement (its text went
    // to the error sink): the model then keeps what it held.
    bool Load(DbConnection& connection, qint64 memberKey);

    // The member as the member table holds it now (empty when the row is
    // gone: the statement still shows what the ledger kept).
    bool memberFound() const { return m_memberFound; }
    const QString& memberCode() const { return m_code; }
    const QString& memberName() const { return m_name; }
    double memberBalance() const { return m_balance; }

    const QList<StatementRow>& rows() const { return m_rows; }
    static QStringList Headers();
    // The cells of a row as the list shows them and the export writes them.
    QStringList RowTexts(int row) const;
    QString CellText(int row, int column) const;
    bool Export(const QString& path, QString* error = nullptr) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<StatementRow> m_rows;
    bool m_memberFound = false;
    QString m_code;
    QString m_name;
    double m_balance = 0;
};

} // namespace vx::records

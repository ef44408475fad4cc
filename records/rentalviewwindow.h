#pragma once
// "租借租借信息": one rental record exactly as the rental list shows it.
// Display only; nothing is read from the database.

#include <QStringList>
#include <QWidget>

namespace vx::records {

class RentalViewWindow : public QWidget {
    Q_OBJECT
public:
    // `row` is the rental list's chosen row (every column).
    explicit RentalViewWindow(const QStringList& row, QWidget* parent = nullptr);

    // 自动编号 of the rental shown (column 0, not shown itself).
    QString recordId() const { return m_recordId; }

private:
    QString m_recordId;
};

} // namespace vx::records

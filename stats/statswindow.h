#pragma once
// The statistics window "数据统计": two pie charts side by side (times lent
// per book type on the left, book records per type on the right, slice i of
// both in the same colour) and a status bar with the copies owned, the number
// of types, the copies in stock and on loan. A view over vx::stats::BookStats;
// it changes nothing in the database. Given the program's connection, a
// second page "日结" shows the day's takings (vx::stats::Takings) of a day
// or a range of days and exports them to .xls.

#include "stats/statsdata.h"
#include "stats/takings.h"

#include <QWidget>

class DbConnection;
class DbRecordset;
class QChartView;
class QDateEdit;
class QLabel;
class QPieSeries;
class QPushButton;
class QTableWidget;
class QTabWidget;

class StatsWindow : public QWidget {
    Q_OBJECT
public:
    static const QString kCaption;
    static const QString kLentTitle;
    static const QString kOwnedTitle;
    static const QString kItemHeading;

    static const QString kTakingsPage;

    // Draws the given figures; with a connection the page "日结" reads the
    // takings through it.
    explicit StatsWindow(const vx::stats::BookStats& stats, QWidget* parent = nullptr,
                         DbConnection* connection = nullptr);
    ~StatsWindow() override;

    // Reads the figures through the program's recordset and builds the
    // window (not yet shown; it deletes itself when closed). nullptr when the
    // engine rejected a statement: its text has been shown, and no window
    // with half the figures opens.
    static StatsWindow* Open(DbRecordset& recordset, QWidget* parent = nullptr, DbConnection* connection = nullptr);

    const vx::stats::BookStats& stats() const { return m_stats; }
    const vx::stats::Takings& takings() const { return m_takings; }

    // "统计" of the page 日结: reads the takings of the chosen days.
    bool ReadTakings();
    // "导出" of the page 日结: the takings shown, into an .xls workbook.
    void ExportTakings();

private:
    QChartView* MakeChart(const QString& objectName, const QString& title, bool timesLent);
    QWidget* MakeTakingsPage();
    void ShowTakings();

    vx::stats::BookStats m_stats;
    QLabel* m_statusParts[4] = {};

    DbConnection* m_connection = nullptr;
    vx::stats::Takings m_takings;
    bool m_takingsRead = false;
    QTabWidget* m_pages = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QPushButton* m_export = nullptr;
    QTableWidget* m_kinds = nullptr;
    QTableWidget* m_operators = nullptr;
    QLabel* m_cashIn = nullptr;
    QLabel* m_cashOut = nullptr;
    QLabel* m_cashNet = nullptr;
    QLabel* m_depositsHeld = nullptr;
};

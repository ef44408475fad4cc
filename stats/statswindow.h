#pragma once
// The statistics window "数据统计": two pie charts side by side (times lent
// per book type on the left, book records per type on the right, slice i of
// both in the same colour) and a status bar with the copies owned, the number
// of types, the copies in stock and on loan. A view over vx::stats::BookStats;
// it changes nothing in the database.

#include "stats/statsdata.h"

#include <QWidget>

class DbRecordset;
class QChartView;
class QLabel;
class QPieSeries;

class StatsWindow : public QWidget {
    Q_OBJECT
public:
    static const QString kCaption;
    static const QString kLentTitle;
    static const QString kOwnedTitle;
    static const QString kItemHeading;

    // Draws the given figures.
    explicit StatsWindow(const vx::stats::BookStats& stats, QWidget* parent = nullptr);
    ~StatsWindow() override;

    // Reads the figures through the program's recordset and builds the
    // window (not yet shown; it deletes itself when closed). nullptr when the
    // engine rejected a statement: its text has been shown, and no window
    // with half the figures opens.
    static StatsWindow* Open(DbRecordset& recordset, QWidget* parent = nullptr);

    const vx::stats::BookStats& stats() const { return m_stats; }

private:
    QChartView* MakeChart(const QString& objectName, const QString& title, bool timesLent);

    vx::stats::BookStats m_stats;
    QLabel* m_statusParts[4] = {};
};

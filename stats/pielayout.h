#pragma once
// Where a pie and its labels go in a chart's plot area: the labels stand in
// a column on either side of the pie, each joined to the middle of its slice
// by a leader line, never over a slice and never over another label. Plain
// geometry without widgets; the statistics window draws what this computes.

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace vx::stats {

struct PieLabelPlace {
    bool shown = false; // false: no room left on its side (the smallest slices give way)
    QRectF rect;        // the label's text
    // The leader line: from the slice's edge out along its middle, then to
    // the label's near side. Empty points when the pie has nothing to point at.
    QPointF edge;
    QPointF elbow;
    QPointF end;
};

struct PieLayout {
    QPointF centre;
    double radius = 0;
    QList<PieLabelPlace> labels; // one per slice, in slice order
};

// Slices run clockwise from twelve o'clock in the order given, each as large
// as its share of the sum of the values. `labelSizes` holds each slice's
// label size. A slice whose middle lies right of twelve-to-six gets its label
// on the right, the others on the left; labels are pushed apart vertically
// on each side, and when a side cannot hold all of them, the labels of its
// smallest slices are left out. The pie takes what room the labels leave.
PieLayout LayOutPie(const QRectF& area, const QList<double>& values, const QList<QSizeF>& labelSizes);

// Space between the pie and its labels, and between two labels.
inline constexpr double kLeaderLength = 10;
inline constexpr double kLabelGap = 4;

} // namespace vx::stats

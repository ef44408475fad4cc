/*
 * Computes a pie's centre and radius, and each slice's label box and leader-line points, from the
 * plot area, the values and the label sizes. LayOutPie finds each slice's middle angle and sorts
 * each label to the right or left of the vertical axis. The widest label on a side, plus leader
 * and gap, sets the room beside the pie. StackSide then drops the labels of the smallest slices
 * while a column is too tall and spaces the rest vertically. Leader points are filled only for
 * shown labels, and only when the values have a positive sum.
 */
#include "stats/pielayout.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vx::stats {

namespace {

// One label's entry in its side's column: slice indexes the output list, and value decides which
// label is dropped first.
struct SideEntry {
    int slice;
    double wanted; // the label's wished-for vertical centre
    double height;
    double value;
};

// Drops the smallest slices' labels until the side fits the height, then
// stacks the rest top to bottom as close to their wished-for places as the
// gaps allow.
void StackSide(QList<SideEntry>& side, const QRectF& area, QList<PieLabelPlace>& places) {
    // Column height is every label's height plus one gap per neighbouring pair; e.g. three labels
    // 14 high with kLabelGap 4 need 42 + 8 = 50.
    auto needed = [&] {
        double sum = 0;
        for (const SideEntry& e : side)
            sum += e.height;
        return sum + kLabelGap * static_cast<double>(std::max<qsizetype>(side.size() - 1, 0));
    };
    while (!side.isEmpty() && needed() > area.height()) {
        auto smallest = std::min_element(side.begin(), side.end(), [](const SideEntry& a, const SideEntry& b) {
            // Equal values drop the higher slice index first.
            return a.value < b.value || (a.value == b.value && a.slice > b.slice);
        });
        side.erase(smallest);
    }
    std::stable_sort(side.begin(), side.end(),
                     [](const SideEntry& a, const SideEntry& b) { return a.wanted < b.wanted; });
    QList<double> tops;
    double floor = area.top();
    for (const SideEntry& e : side) {
        // Downward pass: each top is its wished-for top, or just below the previous label plus a
        // gap, whichever is lower.
        const double top = std::max(e.wanted - e.height / 2, floor);
        tops.append(top);
        floor = top + e.height + kLabelGap;
    }
    // Upward pass pulls labels back above the bottom edge, pushing those above them up; because
    // the column was trimmed to fit, no top rises above area.top().
    double ceiling = area.bottom();
    for (qsizetype i = side.size() - 1; i >= 0; --i) {
        tops[i] = std::min(tops[i], ceiling - side[i].height);
        ceiling = tops[i] - kLabelGap;
    }
    for (qsizetype i = 0; i < side.size(); ++i) {
        // Only kept labels are marked shown and given a top; dropped ones keep shown false and a
        // top of 0.
        PieLabelPlace& place = places[side[i].slice];
        place.shown = true;
        place.rect.moveTop(tops[i]);
    }
}

} // namespace

PieLayout LayOutPie(const QRectF& area, const QList<double>& values, const QList<QSizeF>& labelSizes) {
    PieLayout layout;
    // Values or sizes beyond the shorter of the two lists are ignored.
    const qsizetype count = std::min(values.size(), labelSizes.size());
    double total = 0;
    for (qsizetype i = 0; i < count; ++i)
        total += std::max(values[i], 0.0);

    // The middle of each slice, in radians clockwise from twelve o'clock.
    QList<double> middles;
    double start = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Example: values 1 and 3 give spans π/2 and 3π/2, so the middles are π/4 and π.
        const double span = total > 0 ? std::max(values[i], 0.0) / total * 2 * std::numbers::pi : 0;
        middles.append(start + span / 2);
        start += span;
    }
    // The tolerance keeps middles at six or twelve o'clock on the right despite rounding; with a
    // zero total every middle is 0, so every label goes right.
    auto onRight = [&](qsizetype i) { return std::sin(middles[i]) >= -1e-9; };

    double leftWidth = 0;
    double rightWidth = 0;
    for (qsizetype i = 0; i < count; ++i) {
        double& width = onRight(i) ? rightWidth : leftWidth;
        width = std::max(width, labelSizes[i].width());
    }
    // A side without any label width gets no room at all.
    const double leftRoom = leftWidth > 0 ? leftWidth + kLeaderLength + kLabelGap : 0;
    const double rightRoom = rightWidth > 0 ? rightWidth + kLeaderLength + kLabelGap : 0;
    const double pieWidth = area.width() - leftRoom - rightRoom;
    // Radius is half the smaller of the free width and the height, less 2, but at least 8. E.g. a
    // 300 by 200 area with 60-wide labels on both sides leaves 152 and gives radius 74. The centre
    // uses 2·radius when the pie is wider than its room.
    layout.radius = std::max(std::min(pieWidth / 2, area.height() / 2) - 2, 8.0);
    layout.centre = QPointF(area.left() + leftRoom + std::max(pieWidth, 2 * layout.radius) / 2, area.center().y());

    const double r = layout.radius;
    const QPointF c = layout.centre;
    QList<SideEntry> left;
    QList<SideEntry> right;
    for (qsizetype i = 0; i < count; ++i) {
        const QPointF direction(std::sin(middles[i]), -std::cos(middles[i]));
        PieLabelPlace place;
        const QSizeF size = labelSizes[i];
        const bool isRight = onRight(i);
        const double nearX = isRight ? c.x() + r + kLeaderLength + kLabelGap : c.x() - r - kLeaderLength - kLabelGap;
        place.rect = QRectF(isRight ? nearX : nearX - size.width(), 0, size.width(), size.height());
        layout.labels.append(place);
        // The wished-for label centre is the height of the leader's outer point, radius plus
        // kLeaderLength out along the slice's middle.
        const double wanted = c.y() + (r + kLeaderLength) * direction.y();
        (isRight ? right : left).append(SideEntry{static_cast<int>(i), wanted, size.height(), values[i]});
    }
    StackSide(left, area, layout.labels);
    StackSide(right, area, layout.labels);

    // With a zero total, edge, elbow and end stay default points, which the window takes as having
    // no leader.
    if (total > 0) {
        for (qsizetype i = 0; i < count; ++i) {
            PieLabelPlace& place = layout.labels[i];
            if (!place.shown)
                continue;
            const QPointF direction(std::sin(middles[i]), -std::cos(middles[i]));
            place.edge = c + r * direction;
            place.elbow = c + (r + kLeaderLength / 2) * direction;
            const bool isRight = onRight(i);
            // The line ends one unit outside the label's near side, at its vertical centre.
            place.end = QPointF(isRight ? place.rect.left() - 1 : place.rect.right() + 1, place.rect.center().y());
        }
    }
    return layout;
}

} // namespace vx::stats

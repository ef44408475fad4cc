#include "common/ui/columnfit.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QResizeEvent>
#include <QSet>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace vx {

ColumnFitter::ColumnFitter(QAbstractItemView* view, QHeaderView* header, const QList<Column>& columns)
    : QObject(view), m_view(view), m_viewport(view->viewport()), m_header(header), m_columns(columns) {
    // The free-text columns take up what is left; no column is stretched
    // beyond that.
    m_header->setStretchLastSection(false);
    m_viewport->installEventFilter(this);
}

void ColumnFitter::Fit() {
    Measure();
    m_set.clear();
    Apply();
}

void ColumnFitter::Measure() {
    const QAbstractItemModel* model = m_view->model();
    const int count = model ? std::min<int>(static_cast<int>(m_columns.size()), model->columnCount(m_view->rootIndex()))
                            : 0;
    m_wanted = QList<int>(count, 0);
    if (count == 0)
        return;
    m_view->ensurePolished();
    // The first page the view shows (a row is at least a line of its font
    // high; at least kSampleRows of a list not yet laid out) and the last
    // page, where a list in the table's order has its longest numbers and a
    // sorted list its largest amounts.
    const int line = std::max(1, m_view->fontMetrics().height());
    const int page = m_view->viewport()->height() / line + 1;
    const int total = model->rowCount(m_view->rootIndex());
    const int head = std::min(total, std::max(page, kSampleRows));
    const int tail = std::max(head, total - page);
    // A cell's text stands between the style's margins; a table draws its
    // grid line inside the cell's width. The texts are measured in the
    // view's font, as the view draws them (a pixel spare for rounding).
    const auto* table = qobject_cast<const QTableView*>(m_view);
    const int margins = 2 * (m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1) + 1 +
                        (table && table->showGrid() ? 1 : 0);
    const QFontMetrics metrics = m_view->fontMetrics();
    QSet<QString> measured; // a column's repeated texts (states, types, days) are measured once
    for (int c = 0; c < count; ++c) {
        int width = m_header->isHidden() ? 0 : m_header->sectionSizeHint(c);
        measured.clear();
        const auto measure = [&](int row) {
            const QString text = model->index(row, c, m_view->rootIndex()).data().toString();
            if (!measured.contains(text)) {
                measured.insert(text);
                width = std::max(width, metrics.horizontalAdvance(text) + margins);
            }
        };
        for (int r = 0; r < head; ++r)
            measure(r);
        for (int r = tail; r < total; ++r)
            measure(r);
        m_wanted[c] = std::max(width, m_columns.at(c).minimum);
    }
}

bool ColumnFitter::KeptByOperator() const {
    for (int c = 0; c < m_set.size(); ++c) {
        if (m_header->sectionSize(c) != m_set.at(c))
            return true;
    }
    return false;
}

void ColumnFitter::Apply() {
    const int count = static_cast<int>(m_wanted.size());
    if (count == 0 || m_applying)
        return;
    const int available = m_view->viewport()->width();
    // A column of short texts that holds a runaway text still leaves room
    // for the others: it is cut beyond a third of the view, or beyond twenty
    // characters in a narrow view.
    const int wholeCap =
        std::max(available / 3, m_view->fontMetrics().horizontalAdvance(QString(20, QChar(0x6C49))));
    // A free-text column keeps room for a few characters and its header.
    const int textFloor = m_view->fontMetrics().horizontalAdvance(QStringLiteral("四个汉字"));
    QList<int> widths(count, 0);
    QList<int> text;
    int used = 0;
    int textMinimum = 0;
    for (int c = 0; c < count; ++c) {
        const Column& column = m_columns.at(c);
        const int header = m_header->isHidden() ? 0 : m_header->sectionSizeHint(c);
        if (column.share == Share::Text) {
            text.append(c);
            textMinimum += std::max({textFloor, header, column.minimum});
            continue;
        }
        widths[c] = std::max({std::min(m_wanted.at(c), wholeCap), header, column.minimum});
        used += widths[c];
    }
    // Where the view has the room, columns of short texts are given a
    // digit's width to spare, so that neighbouring texts do not run into
    // each other.
    const int spare = m_view->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    if (used + textMinimum + spare * (count - text.size()) <= available) {
        for (int c = 0; c < count; ++c) {
            if (m_columns.at(c).share == Share::Whole) {
                widths[c] += spare;
                used += spare;
            }
        }
    }

    int left = available - used;
    if (text.isEmpty()) {
        // Nothing to share out: the last column reaches the view's edge.
        if (left > 0)
            widths[count - 1] += left;
    } else {
        // The narrow free-text columns are shown whole; the rest share what
        // remains in equal parts.
        QList<int> open = text;
        std::sort(open.begin(), open.end(), [&](int a, int b) { return m_wanted.at(a) < m_wanted.at(b); });
        int budget = std::max(left, 0);
        while (!open.isEmpty() && m_wanted.at(open.constFirst()) <= budget / open.size()) {
            const int c = open.takeFirst();
            widths[c] = m_wanted.at(c);
            budget -= widths[c];
        }
        for (int i = 0; i < open.size(); ++i) {
            const int c = open.at(i);
            const int share = budget / static_cast<int>(open.size() - i);
            const int header = m_header->isHidden() ? 0 : m_header->sectionSizeHint(c);
            widths[c] = std::max({share, textFloor, header, m_columns.at(c).minimum});
            budget -= share;
        }
        if (open.isEmpty() && budget > 0) {
            // Every text is whole and width is left over: it goes to the
            // free-text columns in proportion to what they hold.
            int wantedSum = 0;
            for (int c : text)
                wantedSum += std::max(m_wanted.at(c), 1);
            int given = 0;
            for (int i = 0; i < text.size(); ++i) {
                const int c = text.at(i);
                const int extra = i + 1 == text.size()
                                      ? budget - given
                                      : static_cast<int>(qint64(budget) * std::max(m_wanted.at(c), 1) / wantedSum);
                widths[c] += extra;
                given += extra;
            }
        }
    }

    m_applying = true;
    for (int c = 0; c < count; ++c)
        m_header->resizeSection(c, widths.at(c));
    m_applying = false;
    m_set = widths;
}

bool ColumnFitter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && watched == m_viewport && !m_set.isEmpty() && !KeptByOperator()) {
        const auto* resize = static_cast<QResizeEvent*>(event);
        if (resize->size().width() != resize->oldSize().width())
            Apply();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx

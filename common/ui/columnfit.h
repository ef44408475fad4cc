#pragma once
// Column widths of a list sized to what the list shows: a column of short
// texts (codes, amounts, dates, states) as wide as its header and its
// texts, so none of them is cut; the free-text columns share the width the
// others leave. Only the header, the first rows and the last page are
// measured, so a list of a million rows is sized as fast as one of ten.
// For views whose cells are plain texts in the view's font.

#include "common/ui/ui_export.h"

#include <QList>
#include <QObject>

class QAbstractItemView;
class QHeaderView;

namespace vx {

class VX_UI_EXPORT ColumnFitter : public QObject {
public:
    enum class Share {
        Whole, // as wide as its header and its texts
        Text,  // free text: a share of what the others leave
    };
    struct Column {
        Share share = Share::Whole;
        int minimum = 0; // never narrower than this
    };

    // The first rows measured, when the view shows fewer.
    static constexpr int kSampleRows = 64;

    // Sizes the columns of `view` (its horizontal header `header`); the
    // fitter belongs to the view. Columns beyond `columns` stay as they are.
    ColumnFitter(QAbstractItemView* view, QHeaderView* header, const QList<Column>& columns);

    // Measures the header and the first rows and sets the widths. Later
    // changes of the view's width share the free width out again, until
    // the operator drags a column's edge: his widths then stay until the
    // next Fit().
    void Fit();

    // What a column needs to show its header and the measured texts whole.
    int wanted(int column) const { return m_wanted.value(column); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Measure();
    void Apply();
    bool KeptByOperator() const;

    QAbstractItemView* m_view;
    QWidget* m_viewport;
    QHeaderView* m_header;
    QList<Column> m_columns;
    QList<int> m_wanted;
    QList<int> m_set; // the widths last set here
    bool m_applying = false;
};

} // namespace vx

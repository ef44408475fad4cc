#pragma once
// Shows a rule module's messages and questions through the dialog seam.

#include "common/notice.h"

class QWidget;

namespace vx::records {

void Tell(QWidget* parent, const Notice& notice);
// True for Yes, or OK of an OK/Cancel question.
bool Ask(QWidget* parent, const Notice& notice);

// A prompter that shows its boxes over one window.
class WidgetPrompter : public Prompter {
public:
    explicit WidgetPrompter(QWidget* parent) : m_parent(parent) {}
    void Tell(const Notice& notice) override { records::Tell(m_parent, notice); }
    bool Ask(const Notice& notice) override { return records::Ask(m_parent, notice); }

private:
    QWidget* m_parent;
};

} // namespace vx::records

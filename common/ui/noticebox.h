#pragma once
// Shows a rule module's messages and questions through the dialog seam.

#include "common/notice.h"
#include "common/ui/ui_export.h"

class QWidget;

namespace vx {

// Shows the notice as a message box; a notice without text shows nothing,
// so an operation that has nothing to say passes its empty notice along.
// A notice without a title gets the default title.
VX_UI_EXPORT void Tell(QWidget* parent, const Notice& notice);
// True for Yes, or OK of an OK/Cancel question.
VX_UI_EXPORT bool Ask(QWidget* parent, const Notice& notice);

// A prompter that shows its boxes over one window.
class WidgetPrompter : public Prompter {
public:
    explicit WidgetPrompter(QWidget* parent) : m_parent(parent) {}
    void Tell(const Notice& notice) override { vx::Tell(m_parent, notice); }
    bool Ask(const Notice& notice) override { return vx::Ask(m_parent, notice); }

private:
    QWidget* m_parent;
};

} // namespace vx

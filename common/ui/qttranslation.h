#pragma once
// Qt's own Chinese texts (standard buttons, file dialogs, context menus).

#include "common/ui/ui_export.h"

namespace vx {

// Installs Qt's Chinese translation (qtbase_zh_CN.qm under Qt's translations
// folder) into the running application, once: every program and every
// library window calls it at its start, and a host that already has it keeps
// the one it has. False when there is no application or the file cannot be
// loaded (the English texts stay).
VX_UI_EXPORT bool InstallQtTranslation();

} // namespace vx

#pragma once
// 首位管理员: a database file without any staff gets its first 管理员 here
// (name, the password typed twice), who is then logged in. Accepted once
// the database has staff (this one, or another workstation's meanwhile);
// rejected by 退出, Escape or the close box.

#include "staff/ui/staffui_export.h"

#include <QDialog>

class QLabel;
class QLineEdit;

namespace vx::staff {

class LogInSession;

class VX_STAFFUI_EXPORT FirstAdministratorWindow : public QDialog {
    Q_OBJECT
public:
    explicit FirstAdministratorWindow(LogInSession& session, QWidget* parent = nullptr);

private:
    void Add();

    LogInSession& m_session;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_again = nullptr;
    QLabel* m_hint = nullptr;
};

} // namespace vx::staff

#pragma once
// 职员登录: the name (offered as the one last logged in here) and the
// password. A refused try is told in the window itself; three wrong tries
// for a name make it wait (StaffSession). Accepted once someone is logged
// in; rejected by 退出, Escape or the close box.

#include "staff/ui/staffui_export.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vx::staff {

class LogInSession;

class VX_STAFFUI_EXPORT LogInWindow : public QDialog {
    Q_OBJECT
public:
    enum class Mode {
        Start, // the program's or a library's start
        Lock,  // 切换用户: the open windows wait behind it
    };
    LogInWindow(LogInSession& session, Mode mode, QWidget* parent = nullptr);

private:
    void TryLogIn();

    LogInSession& m_session;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_password = nullptr;
    QLabel* m_hint = nullptr;
    QPushButton* m_logIn = nullptr;
};

} // namespace vx::staff

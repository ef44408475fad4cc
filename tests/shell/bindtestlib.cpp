// A window library as the main program calls it: one C export taking the
// database path and password, showing a window and returning when the window
// closes. Its window is deliberately not modal, so that only the caller keeps
// the main window from taking input meanwhile.

#include <QDialog>
#include <QEventLoop>

#include <string>

namespace {
int g_calls = 0;
std::string g_path;
std::string g_password;
} // namespace

extern "C" Q_DECL_EXPORT int management(const char* dbPath, const char* dbPassword) {
    ++g_calls;
    g_path = dbPath;
    g_password = dbPassword;
    QDialog window;
    window.setObjectName(QStringLiteral("BindTestWindow"));
    window.setModal(false);
    window.show();
    QEventLoop loop;
    QObject::connect(&window, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec();
    return 7;
}

extern "C" Q_DECL_EXPORT int bindtest_calls() {
    return g_calls;
}

extern "C" Q_DECL_EXPORT const char* bindtest_path() {
    return g_path.c_str();
}

extern "C" Q_DECL_EXPORT const char* bindtest_password() {
    return g_password.c_str();
}

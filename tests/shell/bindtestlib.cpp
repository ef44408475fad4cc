// A window library as the main program calls it: a C export (that of the
// rental desk, and that of the import) taking the database path and password,
// showing a window and returning when the window closes. Its window is
// deliberately not modal, so that only the caller keeps the main window from
// taking input meanwhile.

#include <QDialog>
#include <QEventLoop>

#include <string>

namespace {
int g_calls = 0;
int g_imports = 0;
std::string g_path;
std::string g_password;

int RunWindow(const char* dbPath, const char* dbPassword) {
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
} // namespace

extern "C" Q_DECL_EXPORT int management(const char* dbPath, const char* dbPassword) {
    ++g_calls;
    return RunWindow(dbPath, dbPassword);
}

// The export of the import library, called from the administration window.
extern "C" Q_DECL_EXPORT int import(const char* dbPath, const char* dbPassword) {
    ++g_imports;
    return RunWindow(dbPath, dbPassword);
}

extern "C" Q_DECL_EXPORT int bindtest_calls() {
    return g_calls;
}

extern "C" Q_DECL_EXPORT int bindtest_imports() {
    return g_imports;
}

extern "C" Q_DECL_EXPORT const char* bindtest_path() {
    return g_path.c_str();
}

extern "C" Q_DECL_EXPORT const char* bindtest_password() {
    return g_password.c_str();
}

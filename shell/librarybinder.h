#pragma once
// Calls into the window libraries (management, Brisken, import). Each is a
// separate file with one C export taking the database path and password as
// UTF-8 texts and returning an int. A library is loaded by file name at its
// first call, from the run directory first and then along the system's search
// path, and kept for later calls. The call returns when the library's window
// closes; the calling window takes no input meanwhile.

#include <QString>

#include <memory>

class QLibrary;
class QWidget;

class LibraryBinder {
public:
    // `name` is the library's base name ("management" finds libmanagement.so),
    // `exportName` the function it exports.
    LibraryBinder(QString name, QString exportName);
    ~LibraryBinder();
    LibraryBinder(const LibraryBinder&) = delete;
    LibraryBinder& operator=(const LibraryBinder&) = delete;

    // Binds (at the first call) and calls the export. When the file or the
    // export cannot be found, a message naming both is shown and false is
    // returned: the caller ends the program. `window` takes no input while
    // the library's window is open; that window opens centred on `placeOn`
    // (on `window` when none is given).
    bool Call(QWidget* window, const QString& dbPath, const QString& dbPassword, int* result = nullptr,
              QWidget* placeOn = nullptr);

    bool IsBound() const { return m_entry != nullptr; }
    QString FileName() const; // libmanagement.so

private:
    using EntryPoint = int (*)(const char*, const char*);
    bool Bind(QWidget* window);

    QString m_name;
    QString m_exportName;
    std::unique_ptr<QLibrary> m_library;
    EntryPoint m_entry = nullptr;
};

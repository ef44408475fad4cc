#pragma once
// Helpers shared by the test executables: a real encrypted database in a
// temporary folder, and a recorder that answers the dialog seam.

#include "common/ui/dialogs.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>

namespace vxtest {

inline const QString kTestPassword = QStringLiteral("482915");

// A temporary run directory holding data/db.db (with the preset types unless
// `empty`). The run directory of the process is pointed at it.
class TestDatabase {
public:
    explicit TestDatabase(bool empty = false);
    ~TestDatabase();
    bool isValid() const { return m_valid; }
    QString runDir() const { return m_dir.path(); }
    QString path() const;
    QString password() const { return kTestPassword; }

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Installs itself as the dialog responder for its lifetime. Each request is
// recorded; answers come from the queue in order, then the default.
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();

    void queue(const vx::DialogAnswer& answer) { m_answers.append(answer); }
    void queueButton(QMessageBox::StandardButton button);
    void queueText(const QString& text, bool accepted = true);

    QList<vx::DialogRequest> requests;
    // Messages (kind Message) only, their texts in order.
    QStringList messages() const;
    void clear() { requests.clear(); }
    vx::DialogAnswer defaultAnswer; // Ok / accepted with empty text

private:
    QList<vx::DialogAnswer> m_answers;
};

} // namespace vxtest

#include "testsupport.h"

#include "store/schema.h"
#include "common/settings.h"

#include <QDir>

namespace vxtest {

TestDatabase::TestDatabase(bool empty) {
    if (!m_dir.isValid())
        return;
    QString error;
    m_valid = vx::store::CreateDatabase(path(), kTestPassword, !empty, &error);
    if (!m_valid)
        qWarning("cannot create the test database: %s", qPrintable(error));
    vx::SetRunDirectory(m_dir.path());
}

TestDatabase::~TestDatabase() {
    vx::SetRunDirectory(QString());
}

QString TestDatabase::path() const {
    return m_dir.path() + QStringLiteral("/data/db.db");
}

DialogRecorder::DialogRecorder() {
    // Database errors reach the boxes as they do in the windowed programs.
    vx::InstallMessageBoxErrorSink();
    vx::SetDialogResponder([this](const vx::DialogRequest& request) {
        requests.append(request);
        return m_answers.isEmpty() ? defaultAnswer : m_answers.takeFirst();
    });
}

DialogRecorder::~DialogRecorder() {
    vx::SetDialogResponder({});
}

void DialogRecorder::queueButton(QMessageBox::StandardButton button) {
    vx::DialogAnswer answer;
    answer.button = button;
    m_answers.append(answer);
}

void DialogRecorder::queueText(const QString& text, bool accepted) {
    vx::DialogAnswer answer;
    answer.text = text;
    answer.accepted = accepted;
    m_answers.append(answer);
}

QStringList DialogRecorder::messages() const {
    QStringList texts;
    for (const vx::DialogRequest& request : requests) {
        if (request.kind == vx::DialogRequest::Message)
            texts.append(request.text);
    }
    return texts;
}

} // namespace vxtest

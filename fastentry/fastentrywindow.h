#pragma once
// 图书快速入库: scan a barcode into 条码定位 and the book gets the next
// automatic number; a barcode that is not in the catalogue switches the
// window to entry of a new book. A view over EntrySession.

#include "fastentry/entrysession.h"
#include "fastentry/fastentry_export.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace vx::catalogue {
class BookForm;
}

namespace vx::fastentry {

class VX_FASTENTRY_EXPORT FastEntryWindow : public QDialog {
    Q_OBJECT
public:
    explicit FastEntryWindow(EntryState& state, QWidget* parent = nullptr);
    ~FastEntryWindow() override;

    // Connects to the database and fills the type list. On failure the
    // operator has been told and the window should not be shown.
    bool Open(const QString& dbPath, const QString& dbPassword);

    EntrySession& session() { return m_session; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildUi();
    void OnStartClicked();
    void Position();
    void Save();
    void Cancel();

    EntrySession m_session;

    std::unique_ptr<catalogue::BookForm> m_form;
    QLineEdit* m_lookup = nullptr;
    QLineEdit* m_prefix = nullptr;
    QLineEdit* m_suffix = nullptr;
    QLineEdit* m_suffixLength = nullptr;
    QCheckBox* m_start = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace vx::fastentry

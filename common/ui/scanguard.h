#pragma once
// Tells a barcode scanner from a person at the keyboard, so that a scan is
// never read as an answer or as an amount of money, and is never lost.
//
// A scanner types its code much faster than a person can and ends it with
// Enter (or Tab): a run of at least `minLength` characters, each within
// `gapMs` of the one before, ended by such a key (or by a pause) is a scan.
// The guard watches every key the program receives:
// - While a Hold lives (a message box, a question, a confirmation, a list
//   to choose from), the keys are held back a moment. What a person types
//   goes on where it was typed; a scan answers nothing. A box that only
//   informs (Inform) is closed by it as by its OK, and the scan goes on to
//   the field that has the focus once the box is gone; while a question is
//   open (Question) the scan waits and goes on after the person answered.
// - A scan typed into an amount field (GuardAmountField) never stays in it:
//   what it typed is taken out again, and the field's handler gets the code.

#include "common/ui/ui_export.h"

#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;
class QWidget;

namespace vx {

struct ScanTiming {
    int gapMs = 50;    // [系统设置] 扫描间隔 (milliseconds between the characters of a scan)
    int minLength = 4; // the fewest characters a scan has
};
// The timing of soft.ini: 扫描间隔 from 5 to 500 ms, default 50.
VX_UI_EXPORT ScanTiming ScanTimingFromSettings();

class VX_UI_EXPORT ScanGuard : public QObject {
    Q_OBJECT
public:
    // The program's one guard, watching every key from its first use on (it
    // lives on the GUI thread and reads its timing from soft.ini then).
    static ScanGuard& Instance();

    void SetTiming(const ScanTiming& timing);
    ScanTiming Timing() const;

    enum class Kind { Inform, Question };
    class VX_UI_EXPORT Hold {
    public:
        // `close`: for Inform, closes the box as its OK does.
        explicit Hold(Kind kind, std::function<void()> close = {});
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        int m_id;
    };

    // `field` takes amounts of money. `onScan` (may be empty) gets the code
    // of a scan typed into it outside any Hold; within a Hold the scan waits
    // as any other. The guard forgets the field when it is destroyed.
    void GuardAmountField(QLineEdit* field, std::function<void(const QString& code)> onScan = {});

    // The scans waiting for a Hold to end.
    int Waiting() const;

signals:
    // A scan waits for a question to be answered (Question), or closed a box
    // that only informed and goes on after it (Inform).
    void scanHeld(const QString& code);
    // A scan into an amount field was taken out of it.
    void scanRefused(QWidget* field, const QString& code);

private:
    ScanGuard();
    ~ScanGuard() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The run of characters ends (a pause, its terminating key, another
    // key): a scan is held, refused or handed on; a person's keys go on.
    void EndRun();
    // Sends the held keys on to where they were typed.
    void Release();
    void ScheduleReplay();
    void ReplayNext();
    struct Private;
    Private* d;
};

} // namespace vx

#pragma once
// Where a lower layer's error text goes. The data layer and the spreadsheet
// layer never show anything themselves: they hand the text to the error
// sink that the program installed. A windowed program installs one that
// shows the text in a plain message box (common/ui/errorbox.h); without any,
// the text goes to stderr.
//
// A caller that reports a failure in its own words opens an ErrorCollector
// for the duration of its call: errors raised on that thread meanwhile are
// collected instead of reaching the sink.

#include "common/common_export.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace vx {

using ErrorSink = std::function<void(const QString& text)>;

// Installs (or, with an empty function, removes) the process's sink. The
// sink is called on the thread that met the error.
VX_COMMON_EXPORT void SetErrorSink(ErrorSink sink);

// Hands one error text to the innermost collector of this thread, or to the
// sink when none is open.
VX_COMMON_EXPORT void ReportError(const QString& text);

class VX_COMMON_EXPORT ErrorCollector {
public:
    ErrorCollector();
    ~ErrorCollector();
    ErrorCollector(const ErrorCollector&) = delete;
    ErrorCollector& operator=(const ErrorCollector&) = delete;

    bool hasError() const { return !m_texts.isEmpty(); }
    // The first error collected (the one that stopped the work).
    QString text() const { return m_texts.value(0); }
    QStringList texts() const { return m_texts; }

private:
    friend void ReportError(const QString& text);
    ErrorCollector* m_outer = nullptr;
    QStringList m_texts;
};

} // namespace vx

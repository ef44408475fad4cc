#pragma once
// Reading a receipt back: the text of a PDF file as poppler's pdftotext
// gives it, with runs of white space made one space so a test compares
// words, not the layout.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace vxtest {

// The PDF's text, one line per line of text found; empty when pdftotext
// cannot run or read the file (the caller's QVERIFY says so).
inline QStringList PdfLines(const QString& path) {
    QProcess process;
    process.start(QStringLiteral("pdftotext"),
                  {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    QStringList lines;
    const QStringList raw = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n');
    for (const QString& line : raw) {
        const QString simple = line.simplified();
        if (!simple.isEmpty() && simple != QStringLiteral("\f"))
            lines << simple;
    }
    return lines;
}

} // namespace vxtest

/*
 * Lays out a receipt's lines on a page that is the roll's width and exactly as tall as the text.
 * It then writes that page to a PDF in the receipt folder or sends it to the default printer, as
 * the 小票 setting chooses. PaintReceipt does the layout for both paths. IssueReceipt picks the path
 * and turns every failure into one warning, which says the posting itself was completed.
 */
#include "receipt/ui/receiptprinter.h"

#include "common/datafolder.h"
#include "common/privatefiles.h"
#include "common/ui/dialogs.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextLayout>

#include <memory>
#include <vector>

namespace vx::receipt {

namespace {

constexpr double kMarginMm = 4;
constexpr double kMmPerInch = 25.4;
constexpr int kFontPoints = 9;

QFont ReceiptFont() {
    QFont font;
    // Several families are listed so that Chinese text still finds a font where the first one is
    // missing.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Droid Sans Fallback")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(kFontPoints);
    return font;
}

const QString kNotStored = QStringLiteral("本次业务已经完成。");

} // namespace

bool PaintReceipt(const Receipt& receipt, QPagedPaintDevice& device) {
    const QFont font = ReceiptFont();
    const QStringList lines = ReceiptLines(receipt);
    // A device that reports no resolution is laid out at 72 dpi instead of dividing by zero.
    const double dpi = device.logicalDpiY() > 0 ? device.logicalDpiY() : 72;
    // The text width is the roll less both margins, in device units: 72 mm at 300 dpi is about
    // 850.
    const double width = (kPaperWidthMm - 2 * kMarginMm) / kMmPerInch * dpi;
    const QFontMetricsF metrics(font, &device);

    // Each line is wrapped to the roll's width; the page is as long as the
    // text, as a receipt printer cuts it.
    std::vector<std::unique_ptr<QTextLayout>> layouts;
    double height = 0;
    for (const QString& text : lines) {
        // An empty line is laid out as a space so that it still makes one line and adds its
        // height.
        auto layout = std::make_unique<QTextLayout>(text.isEmpty() ? QStringLiteral(" ") : text, font, &device);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout->setTextOption(option);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(width);
            // Each wrapped line is placed below the previous one across all layouts, so every
            // layout is drawn at the same origin.
            line.setPosition(QPointF(0, height));
            height += metrics.lineSpacing();
        }
        layout->endLayout();
        layouts.push_back(std::move(layout));
    }
    // The height is converted back to millimetres and both margins are added: 20 lines of 50 units
    // at 300 dpi give about 84.7 + 8 mm.
    const double heightMm = height / dpi * kMmPerInch + 2 * kMarginMm;
    // The page is sized before the painter begins, because painting starts on the page the device
    // holds at that moment.
    device.setPageSize(QPageSize(QSizeF(kPaperWidthMm, heightMm), QPageSize::Millimeter, QStringLiteral("小票"),
                                 QPageSize::ExactMatch));
    device.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);

    QPainter painter;
    if (!painter.begin(&device))
        return false;
    painter.setFont(font);
    for (const auto& layout : layouts)
        layout->draw(&painter, QPointF(0, 0));
    // The layouts stay alive in the vector until they are drawn.
    return painter.end();
}

bool WriteReceiptPdf(const Receipt& receipt, const QString& path, QString* error) {
    // A receipt names a member and their money: the file is the user's
    // alone before the writer puts anything into it.
    if (!QFileInfo::exists(path))
        vx::CreatePrivateFile(path);
    vx::Narrow(path);
    {
        QPdfWriter writer(path);
        // This is the dpi that PaintReceipt uses to convert millimetres for the PDF.
        writer.setResolution(300);
        writer.setTitle(receipt.libraryName + QStringLiteral(" ") + KindText(receipt.kind) + QStringLiteral("小票"));
        writer.setCreator(receipt.libraryName);
        if (PaintReceipt(receipt, writer) && QFileInfo(path).size() > 0)
            return true;
    }
    // A failed paint or an empty file is removed, so no half-written receipt stays in the folder;
    // the writer is out of scope by then.
    QFile::remove(path);
    if (error)
        *error = QStringLiteral("无法写入文件");
    return false;
}

QString ReceiptPdfPath(const Receipt& receipt) {
    const QString folder = ReceiptFolder();
    const QString name = ReceiptFileName(receipt);
    QString path = folder + u'/' + name;
    // The counter goes before the extension: when "x.pdf" is taken, the tries are "x-2.pdf" and
    // then "x-3.pdf".
    const QString stem = name.left(name.size() - 4); // without ".pdf"
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = folder + u'/' + stem + u'-' + QString::number(n) + QStringLiteral(".pdf");
    return path;
}

Issued IssueReceipt(QWidget* parent, const Receipt& receipt, QString* writtenPath) {
    switch (ReadSetting()) {
    case Setting::None:
        return Issued::Nothing;
    case Setting::Pdf: {
        const QString folder = ReceiptFolder();
        if (!vx::MakePrivateFolder(folder)) {
            // Every warning ends with kNotStored, so the operator knows the posting was completed
            // even though no receipt came out.
            MessageBox(parent, QStringLiteral("小票没有保存：无法建立文件夹%1。").arg(folder) + kNotStored,
                       kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
            return Issued::Failed;
        }
        const QString path = ReceiptPdfPath(receipt);
        QString error;
        if (!WriteReceiptPdf(receipt, path, &error)) {
            MessageBox(parent, QStringLiteral("小票没有保存：%1（%2）。").arg(error, path) + kNotStored, kDefaultTitle,
                       QMessageBox::Ok, QMessageBox::Warning);
            return Issued::Failed;
        }
        if (writtenPath)
            *writtenPath = path;
        return Issued::Written;
    }
    case Setting::Print: {
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) {
            MessageBox(parent, QStringLiteral("没有找到打印机，小票没有打印。") + kNotStored, kDefaultTitle,
                       QMessageBox::Ok, QMessageBox::Warning);
            return Issued::NoPrinter;
        }
        QPrinter printer(info, QPrinter::HighResolution);
        printer.setDocName(KindText(receipt.kind) + QStringLiteral("小票"));
        // A paint that succeeded can still leave the printer in its error state, and that counts
        // as a failure too.
        if (!PaintReceipt(receipt, printer) || printer.printerState() == QPrinter::Error) {
            MessageBox(parent, QStringLiteral("小票打印失败（打印机%1）。").arg(info.printerName()) + kNotStored,
                       kDefaultTitle, QMessageBox::Ok, QMessageBox::Warning);
            return Issued::Failed;
        }
        return Issued::Printed;
    }
    }
    return Issued::Nothing;
}

} // namespace vx::receipt

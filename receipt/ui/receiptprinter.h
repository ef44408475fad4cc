#pragma once
// Puts a receipt on paper or into a PDF file, as [用户配置] 小票 says:
// 不打印 does nothing, 打印 prints it on the default printer through Qt's
// print support, PDF writes <data folder>/小票/<yyyyMMdd-HHmmss>-<会员编号>-
// <kind>.pdf (the folder made when missing). A receipt is issued after its
// posting was stored: a missing printer or a file that cannot be written is
// told in one message, and the posting stands.

#include "receipt/receipt.h"

class QPagedPaintDevice;
class QWidget;

namespace vx::receipt {

// The width of the paper roll the receipt is laid out for.
constexpr double kPaperWidthMm = 80;

enum class Issued {
    Nothing,   // the setting says 不打印
    Printed,   // sent to the default printer
    Written,   // written as a PDF file
    NoPrinter, // 打印, but the machine has no printer: the operator was told
    Failed,    // the printer or the file refused: the operator was told
};

// Issues the receipt as the setting says. `writtenPath` receives the PDF
// file's path.
Issued IssueReceipt(QWidget* parent, const Receipt& receipt, QString* writtenPath = nullptr);

// Sizes the device's page to the receipt (the roll's width, the text's
// length) and paints it. False when the device cannot be painted on.
bool PaintReceipt(const Receipt& receipt, QPagedPaintDevice& device);

// Writes the receipt as a PDF file at `path`.
bool WriteReceiptPdf(const Receipt& receipt, const QString& path, QString* error = nullptr);

// Where the PDF of a receipt goes: ReceiptFileName in the receipt folder,
// with "-2", "-3"... before ".pdf" when a receipt of the same second is
// there already (two returns posted within a second, say).
QString ReceiptPdfPath(const Receipt& receipt);

} // namespace vx::receipt

#pragma once
// The OLE2 compound file container (version 3, 512-byte sectors) that holds
// the "Workbook" stream of an .xls file. Internal to the xls library.

#include <QByteArrayList>
#include <QString>

class QIODevice;

namespace vx::xlsdetail {

// Largest stream this writer puts into one file (the version 3 container and
// the 32-bit offsets of the workbook records both stop near 2 GB).
constexpr qint64 kMaxStreamSize = 0x7FF00000;

// Writes a compound file with one stream, the concatenation of `chunks`, in a
// single forward pass (no seeking). A stream shorter than 4096 bytes is
// padded with zeros to that size so it never needs the mini stream. Returns
// false with `error` set when the device refuses a write.
bool WriteCompoundFile(QIODevice* device, const QString& streamName, const QByteArrayList& chunks, QString* error);

} // namespace vx::xlsdetail

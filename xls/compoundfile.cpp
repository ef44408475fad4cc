/*
 * Writes a version 3 compound file that holds one stream, in a single forward pass with no
 * seeking. WriteCompoundFile first works out the layout: the stream's sectors, then the FAT, any
 * extra DIFAT sectors and one directory sector. It then writes the header, stream, FAT, DIFAT and
 * directory in that order. Every write goes through Output, which turns a failed device write into
 * a false result and an error text. putDirectoryEntry fills the two used directory slots and
 * blanks the other two.
 */
#include "xls/compoundfile.h"

#include <QIODevice>
#include <QtEndian>

#include <array>
#include <cstring>

namespace vx::xlsdetail {

namespace {

constexpr int kSectorSize = 512;
constexpr int kIdsPerSector = kSectorSize / 4;        // FAT entries in one sector
constexpr int kHeaderFatIds = 109;                    // FAT sector ids held by the header
constexpr int kIdsPerDifatSector = kIdsPerSector - 1; // the last id chains to the next one
constexpr qint64 kMiniStreamCutoff = 4096;

constexpr quint32 kFreeSector = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint32 kNoStream = 0xFFFFFFFF;

using Sector = std::array<char, kSectorSize>;

void put16(char* at, quint16 value) {
    qToLittleEndian(value, at);
}
void put32(char* at, quint32 value) {
    qToLittleEndian(value, at);
}

// Rounds up, e.g. ceilDiv(4096, 512) = 8 and ceilDiv(4097, 512) = 9.
quint32 ceilDiv(quint64 a, quint64 b) {
    return static_cast<quint32>((a + b - 1) / b);
}

class Output {
public:
    Output(QIODevice* device, QString* error) : m_device(device), m_error(error) {}

    // Loops because the device may accept fewer bytes than asked; a result of zero or less counts
    // as failure and records the device's error string.
    bool write(const char* data, qint64 size) {
        while (size > 0) {
            const qint64 written = m_device->write(data, size);
            if (written <= 0) {
                if (m_error)
                    *m_error = QStringLiteral("写入文件失败：%1").arg(m_device->errorString());
                return false;
            }
            data += written;
            size -= written;
        }
        return true;
    }
    bool write(const Sector& sector) { return write(sector.data(), kSectorSize); }
    // Writes padding in pieces of at most one sector, taken from a static all-zero sector.
    bool zeros(qint64 size) {
        static const Sector zero{};
        while (size > 0) {
            const qint64 part = qMin<qint64>(size, kSectorSize);
            if (!write(zero.data(), part))
                return false;
            size -= part;
        }
        return true;
    }

private:
    QIODevice* m_device;
    QString* m_error;
};

// One 128-byte directory entry.
void putDirectoryEntry(char* at, const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
    std::memset(at, 0, 128);
    // Names are cut to 31 UTF-16 units, so the zero terminator left by the memset still fits in
    // the 64-byte name field.
    const int units = qMin<int>(static_cast<int>(name.size()), 31);
    for (int i = 0; i < units; ++i)
        put16(at + 2 * i, name.at(i).unicode());
    // The length counts the terminator, e.g. "Workbook" gives (8 + 1) * 2 = 18; unused slots with
    // an empty name get 0.
    put16(at + 64, static_cast<quint16>(name.isEmpty() ? 0 : (units + 1) * 2));
    at[66] = static_cast<char>(type);
    at[67] = name.isEmpty() ? 0 : 1; // black: a one-entry tree needs no balancing
    put32(at + 68, kNoStream);       // left sibling
    put32(at + 72, kNoStream);       // right sibling
    put32(at + 76, child);
    put32(at + 116, start);
    put32(at + 120, size);
}

} // namespace

bool WriteCompoundFile(QIODevice* device, const QString& streamName, const QByteArrayList& chunks, QString* error) {
    qint64 dataSize = 0;
    for (const QByteArray& chunk : chunks)
        dataSize += chunk.size();
    if (dataSize > kMaxStreamSize) {
        if (error)
            *error = QStringLiteral("数据量超过.xls文件的大小上限。");
        return false;
    }
    // Padding to the cutoff stored at header offset 56 keeps the stream out of the mini stream.
    const qint64 streamSize = qMax(dataSize, kMiniStreamCutoff);

    // Layout: the stream's sectors first (0 … n-1), then the FAT, the extra
    // DIFAT sectors and the one directory sector. The FAT must also describe
    // itself, so its size is found by iteration.
    const quint32 n = ceilDiv(static_cast<quint64>(streamSize), kSectorSize);
    quint32 fatCount = 1;
    quint32 difatCount = 0;
    // The FAT must also cover its own sectors. For example, n = 127 gives total 129 and needFat 2;
    // the next round gives total 130, still 2, so the loop stops.
    for (;;) {
        const quint64 total = quint64(n) + fatCount + difatCount + 1;
        const quint32 needFat = ceilDiv(total, kIdsPerSector);
        // DIFAT sectors are needed only past the header's 109 FAT ids, and each one holds 127 of
        // them.
        const quint32 needDifat = needFat > kHeaderFatIds ? ceilDiv(needFat - kHeaderFatIds, kIdsPerDifatSector) : 0;
        if (needFat == fatCount && needDifat == difatCount)
            break;
        fatCount = needFat;
        difatCount = needDifat;
    }
    const quint32 firstFat = n;
    const quint32 firstDifat = n + fatCount;
    const quint32 directorySector = firstDifat + difatCount;

    Output out(device, error);

    // Header.
    Sector header{};
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(header.data(), signature, 8);
    put16(header.data() + 24, 0x003E); // minor version
    put16(header.data() + 26, 0x0003); // major version 3
    put16(header.data() + 28, 0xFFFE); // little-endian
    put16(header.data() + 30, 9);      // 2^9 = 512-byte sectors
    put16(header.data() + 32, 6);      // 2^6 = 64-byte mini sectors
    put32(header.data() + 44, fatCount);
    put32(header.data() + 48, directorySector);
    put32(header.data() + 56, static_cast<quint32>(kMiniStreamCutoff));
    put32(header.data() + 60, kEndOfChain); // no mini FAT
    put32(header.data() + 64, 0);
    // Holds the first DIFAT sector's id, or end of chain when there are none.
    put32(header.data() + 68, difatCount ? firstDifat : kEndOfChain);
    put32(header.data() + 72, difatCount);
    // Lists the first 109 FAT sector ids; unused slots are marked free.
    for (int i = 0; i < kHeaderFatIds; ++i)
        put32(header.data() + 76 + 4 * i, quint32(i) < fatCount ? firstFat + quint32(i) : kFreeSector);
    if (!out.write(header))
        return false;

    // The stream, padded to whole sectors.
    for (const QByteArray& chunk : chunks) {
        if (!out.write(chunk.constData(), chunk.size()))
            return false;
    }
    // This also covers the padding up to 4096 bytes, e.g. dataSize 100 gives n = 8 and writes 3996
    // zeros.
    if (!out.zeros(qint64(n) * kSectorSize - dataSize))
        return false;

    // FAT: the stream is one contiguous chain, the directory a chain of one.
    auto fatEntry = [&](quint32 id) -> quint32 {
        // Stream sector i points to i + 1 and the last sector ends the chain. Ids past the
        // directory, which fill the last FAT sector, are free.
        if (id < n)
            return id + 1 < n ? id + 1 : kEndOfChain;
        if (id < firstDifat)
            return kFatSector;
        if (id < directorySector)
            return kDifatSector;
        if (id == directorySector)
            return kEndOfChain;
        return kFreeSector;
    };
    // Reused for the FAT and DIFAT sectors; every one of its 128 slots is rewritten each time, so
    // no old entries are carried over.
    Sector sector{};
    for (quint32 s = 0; s < fatCount; ++s) {
        for (int i = 0; i < kIdsPerSector; ++i)
            put32(sector.data() + 4 * i, fatEntry(s * kIdsPerSector + quint32(i)));
        if (!out.write(sector))
            return false;
    }

    // DIFAT sectors: the FAT sector ids past the header's 109, then the link.
    for (quint32 s = 0; s < difatCount; ++s) {
        for (int i = 0; i < kIdsPerDifatSector; ++i) {
            // For example, DIFAT sector 0, slot 0 holds FAT index 109.
            const quint64 fatIndex = kHeaderFatIds + quint64(s) * kIdsPerDifatSector + quint64(i);
            put32(sector.data() + 4 * i, fatIndex < fatCount ? firstFat + quint32(fatIndex) : kFreeSector);
        }
        // DIFAT sectors lie next to each other, so each links to the next id; the last one ends
        // the chain.
        put32(sector.data() + 4 * kIdsPerDifatSector, s + 1 < difatCount ? firstDifat + s + 1 : kEndOfChain);
        if (!out.write(sector))
            return false;
    }

    // Directory: the root storage and the one stream below it.
    Sector directory{};
    // The root's child 1 is the stream's entry. The root has no mini stream, so its start is end
    // of chain and its size is 0.
    putDirectoryEntry(directory.data(), QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    // The stream starts at sector 0, right after the header.
    putDirectoryEntry(directory.data() + 128, streamName, 2, kNoStream, 0, static_cast<quint32>(streamSize));
    // Empty type-0 entries fill the sector's remaining two slots.
    putDirectoryEntry(directory.data() + 256, QString(), 0, kNoStream, 0, 0);
    putDirectoryEntry(directory.data() + 384, QString(), 0, kNoStream, 0, 0);
    return out.write(directory);
}

} // namespace vx::xlsdetail

#pragma once
// A small, independent reader of compound files and BIFF8 records, for the
// tests: it checks what the writer put into a file beyond what FreeXL shows
// (number formats of the cells) and lets a test change records in place.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QtEndian>

#include <algorithm>

namespace xlstest {

inline quint16 u16(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint16>(data.constData() + at);
}
inline quint32 u32(const QByteArray& data, qsizetype at) {
    return qFromLittleEndian<quint32>(data.constData() + at);
}

// The "Workbook" stream of a compound file, and the file offset of every
// 512-byte piece of it (so a change to the stream can be made in the file).
struct WorkbookStream {
    QByteArray data;
    QList<qint64> sectorOffsets;
    QString error;

    bool load(const QByteArray& file) {
        if (file.size() < 512 || !file.startsWith(QByteArray::fromHex("D0CF11E0A1B11AE1")))
            return fail(QStringLiteral("no compound file header"));
        if (u16(file, 30) != 9)
            return fail(QStringLiteral("sector size is not 512"));
        auto sectorAt = [](quint32 id) { return 512 + qint64(id) * 512; };
        const quint32 fatCount = u32(file, 44);
        QList<quint32> fatSectors;
        for (int i = 0; i < 109 && quint32(fatSectors.size()) < fatCount; ++i)
            fatSectors.append(u32(file, 76 + 4 * i));
        quint32 difat = u32(file, 68);
        int guard = 0;
        while (quint32(fatSectors.size()) < fatCount && difat < 0xFFFFFFFA && guard++ < 100000) {
            const qint64 at = sectorAt(difat);
            if (at + 512 > file.size())
                return fail(QStringLiteral("DIFAT sector outside the file"));
            for (int i = 0; i < 127 && quint32(fatSectors.size()) < fatCount; ++i)
                fatSectors.append(u32(file, at + 4 * i));
            difat = u32(file, at + 508);
        }
        if (quint32(fatSectors.size()) != fatCount)
            return fail(QStringLiteral("FAT sectors missing"));
        QList<quint32> fat;
        for (quint32 id : fatSectors) {
            const qint64 at = sectorAt(id);
            if (at + 512 > file.size())
                return fail(QStringLiteral("FAT sector outside the file"));
            for (int i = 0; i < 128; ++i)
                fat.append(u32(file, at + 4 * i));
        }
        auto chain = [&](quint32 start, QList<qint64>& offsets) {
            int steps = 0;
            for (quint32 id = start; id < 0xFFFFFFFA; id = fat.value(id, 0xFFFFFFFE)) {
                if (steps++ > fat.size() || sectorAt(id) + 512 > file.size())
                    return false;
                offsets.append(sectorAt(id));
            }
            return true;
        };
        QList<qint64> directory;
        if (!chain(u32(file, 48), directory))
            return fail(QStringLiteral("broken directory chain"));
        for (qint64 sector : directory) {
            for (int e = 0; e < 4; ++e) {
                const qint64 at = sector + 128 * e;
                const int nameBytes = u16(file, at + 64);
                if (nameBytes < 2 || nameBytes > 64)
                    continue;
                const QString name =
                    QString::fromUtf16(reinterpret_cast<const char16_t*>(file.constData() + at), nameBytes / 2 - 1);
                if (name != QStringLiteral("Workbook") || file.at(at + 66) != 2)
                    continue;
                const quint32 size = u32(file, at + 120);
                if (size < 4096)
                    return fail(QStringLiteral("workbook stream in the mini stream"));
                if (!chain(u32(file, at + 116), sectorOffsets))
                    return fail(QStringLiteral("broken stream chain"));
                if (qint64(sectorOffsets.size()) * 512 < size)
                    return fail(QStringLiteral("stream chain shorter than the stream"));
                data.reserve(size);
                for (qint64 offset : sectorOffsets)
                    data.append(file.constData() + offset, 512);
                data.truncate(size);
                return true;
            }
        }
        return fail(QStringLiteral("no Workbook stream"));
    }

    qint64 fileOffset(qint64 streamOffset) const { return sectorOffsets.at(streamOffset / 512) + streamOffset % 512; }

    // Writes `bytes` over the stream at `streamOffset`, in the file too.
    void patch(QByteArray& file, qint64 streamOffset, const QByteArray& bytes) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            data[streamOffset + i] = bytes.at(i);
            file[fileOffset(streamOffset + i)] = bytes.at(i);
        }
    }

private:
    bool fail(const QString& text) {
        error = text;
        return false;
    }
};

struct Record {
    quint16 type = 0;
    qint64 offset = 0; // of the record header in the stream
    QByteArray body;
};

inline QList<Record> records(const QByteArray& stream) {
    QList<Record> list;
    qint64 at = 0;
    while (at + 4 <= stream.size()) {
        Record r;
        r.type = u16(stream, at);
        const quint16 size = u16(stream, at + 2);
        if (r.type == 0 && size == 0)
            break; // the zeros after the last record
        r.offset = at;
        r.body = stream.mid(at + 4, size);
        list.append(r);
        at += 4 + size;
    }
    return list;
}

// The strings of the shared string table (SST and its CONTINUE records),
// decoded by the rules of the format: a string may go on in the next record,
// where one flag byte restates whether its characters are one or two bytes.
inline QStringList sharedStrings(const QList<Record>& list) {
    QList<QByteArray> parts;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).type != 0x00FC)
            continue;
        parts.append(list.at(i).body.mid(8));
        for (qsizetype j = i + 1; j < list.size() && list.at(j).type == 0x003C; ++j)
            parts.append(list.at(j).body);
        break;
    }
    QStringList strings;
    qsizetype part = 0;
    qsizetype at = 0;
    while (part < parts.size()) {
        if (at >= parts.at(part).size()) {
            ++part;
            at = 0;
            continue;
        }
        const QByteArray& p = parts.at(part);
        const int length = u16(p, at);
        bool wide = p.at(at + 2) & 1;
        at += 3;
        QString text;
        while (text.size() < length) {
            if (at >= parts.at(part).size()) {
                ++part;
                wide = parts.at(part).at(0) & 1;
                at = 1;
            }
            const QByteArray& q = parts.at(part);
            if (wide) {
                text.append(QChar(u16(q, at)));
                at += 2;
            } else {
                text.append(QChar(uchar(q.at(at))));
                at += 1;
            }
        }
        strings.append(text);
    }
    return strings;
}

// What the records of a workbook stream, damaged or not, say its text cells
// hold: by row and column, the shared string each LABELSST record names,
// decoded by the rules of the format (a string's flags: bit 0 two-byte
// characters, bit 2 an extension block, bit 3 rich text runs; characters go
// on in a CONTINUE record after a flag byte, runs and extension without one).
// A cell whose string is not in the table, or whose string cannot be decoded,
// holds `unreadable`. False when the string table itself cannot be decoded.
inline bool textCells(const QByteArray& stream, QMap<QPair<int, int>, QString>& cells,
                      const QString& unreadable = QStringLiteral("\uFFFF")) {
    const QList<Record> list = records(stream);
    QList<QByteArray> parts;
    quint32 unique = 0;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).type != 0x00FC)
            continue;
        if (list.at(i).body.size() < 8)
            return false;
        unique = u32(list.at(i).body, 4);
        parts.append(list.at(i).body.mid(8));
        for (qsizetype j = i + 1; j < list.size() && list.at(j).type == 0x003C; ++j)
            parts.append(list.at(j).body);
        break;
    }
    QStringList strings;
    qsizetype part = 0, at = 0;
    // Bytes of the current part, moving to the next part when it is used up
    // (`restate`: a part that goes on with characters starts with a flag byte).
    const auto next = [&](qsizetype need, bool restate, bool* wide) {
        while (part < parts.size() && at >= parts.at(part).size()) {
            ++part;
            at = 0;
            if (restate && part < parts.size()) {
                if (parts.at(part).isEmpty())
                    return false;
                *wide = parts.at(part).at(0) & 1;
                at = 1;
            }
        }
        return part < parts.size() && at + need <= parts.at(part).size();
    };
    while (quint32(strings.size()) < unique) {
        bool wide = false;
        if (!next(3, false, &wide))
            break;
        const QByteArray& head = parts.at(part);
        const int length = u16(head, at);
        const char flags = head.at(at + 2);
        at += 3;
        wide = flags & 1;
        quint32 runs = 0, extension = 0;
        if (flags & 8) {
            if (!next(2, false, &wide))
                break;
            runs = u16(parts.at(part), at);
            at += 2;
        }
        if (flags & 4) {
            if (!next(4, false, &wide))
                break;
            extension = u32(parts.at(part), at);
            at += 4;
        }
        QString text;
        bool whole = true;
        while (text.size() < length) {
            if (!next(wide ? 2 : 1, true, &wide)) {
                whole = false;
                break;
            }
            const QByteArray& q = parts.at(part);
            text.append(wide ? QChar(u16(q, at)) : QChar(uchar(q.at(at))));
            at += wide ? 2 : 1;
        }
        if (!whole)
            break;
        qint64 skip = qint64(runs) * 4 + extension;
        while (skip > 0 && part < parts.size()) {
            const qint64 step = std::min<qint64>(skip, parts.at(part).size() - at);
            at += step;
            skip -= step;
            if (skip > 0) {
                ++part;
                at = 0;
            }
        }
        strings.append(text);
    }
    for (const Record& r : list) {
        if (r.type != 0x00FD || r.body.size() < 10)
            continue;
        const quint32 index = u32(r.body, 6);
        cells.insert({u16(r.body, 0), u16(r.body, 2)},
                     index < quint32(strings.size()) ? strings.at(index) : unreadable);
    }
    return true;
}

} // namespace xlstest

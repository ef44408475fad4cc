#include "common/settings.h"
#include "common/conversions.h"
#include "common/datafolder.h"
#include "common/privatefiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <mutex>

namespace vx {
namespace {
// Guarded by g_runDirMutex; empty means the executable's folder is used.
std::mutex g_runDirMutex;
QString g_runDir;

QString DecodeIni(const QByteArray& bytes) {
    QByteArray data = bytes;
    // A UTF-8 byte order mark is dropped first; the stateless decoder flags any invalid sequence,
    // which sends the bytes to the GBK fallback.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(data);
    if (!utf8.hasError())
        return text;
    return FromGbk(data); // written by a Windows installation
}

QString SectionName(const QString& line) {
    const QString t = line.trimmed();
    if (t.startsWith(u'[') && t.endsWith(u']'))
        return t.mid(1, t.size() - 2).trimmed();
    return {};
}

bool IsSectionLine(const QString& line) {
    const QString t = line.trimmed();
    return t.startsWith(u'[') && t.endsWith(u']');
}

// Splits "key=value"; false for comments and lines without '='.
bool SplitKeyValue(const QString& line, QString& key, QString& value) {
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(u';') || t.startsWith(u'#'))
        return false;
    const qsizetype eq = t.indexOf(u'=');
    // -1 means no '=', and 0 means an empty key as in "=x"; both are rejected.
    if (eq <= 0)
        return false;
    key = t.left(eq).trimmed();
    value = t.mid(eq + 1).trimmed();
    return true;
}
} // namespace

QString RunDirectory() {
    {
        std::lock_guard lock(g_runDirMutex);
        // The override is copied out under the lock; the fallback is read outside it.
        if (!g_runDir.isEmpty())
            return g_runDir;
    }
    return QCoreApplication::applicationDirPath();
}

void SetRunDirectory(const QString& dir) {
    std::lock_guard lock(g_runDirMutex);
    // An empty argument clears the override; a relative folder is resolved against the current
    // working directory at the time of this call.
    g_runDir = dir.isEmpty() ? QString() : QDir::cleanPath(QDir(dir).absolutePath());
}

QString DatabasePath() {
    // "[数据库] 文件=" names one file that several users share; a relative
    // path is taken from the data folder.
    const QString shared = IniFile::Read(IniPath(), kDatabaseSection, QStringLiteral("文件"));
    if (!shared.isEmpty())
        return QDir::cleanPath(QDir(DataDirectory()).absoluteFilePath(shared));
    return DataDirectory() + QStringLiteral("/data/db.db");
}

QString DatabaseLocation() {
    const QString kind = IniFile::Read(IniPath(), kDatabaseSection, QStringLiteral("类型"));
    // Any other type, empty included, means the file database.
    if (kind.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) != 0)
        return DatabasePath();
    return ServerUri(IniFile::Read(IniPath(), kDatabaseSection, QStringLiteral("连接")));
}

QString ServerUri(const QString& connection) {
    const QString text = connection.trimmed();
    if (text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive))
        return text;
    // key = value pairs; a value may be quoted with ' and hold \' and \\.
    QStringList query;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const qsizetype keyStart = i;
        while (i < n && text.at(i) != u'=' && !text.at(i).isSpace())
            ++i;
        const QString key = text.mid(keyStart, i - keyStart);
        while (i < n && text.at(i).isSpace())
            ++i;
        // Parsing stops at the first malformed pair; the pairs before it are kept.
        if (key.isEmpty() || i >= n || text.at(i) != u'=')
            break;
        ++i;
        while (i < n && text.at(i).isSpace())
            ++i;
        QString value;
        if (i < n && text.at(i) == u'\'') {
            ++i;
            while (i < n && text.at(i) != u'\'') {
                // A backslash takes the next character literally; a trailing backslash is kept
                // itself.
                if (text.at(i) == u'\\' && i + 1 < n)
                    ++i;
                value += text.at(i++);
            }
            // Steps over the closing quote; an unclosed quote simply runs to the end of the text.
            ++i;
        } else {
            while (i < n && !text.at(i).isSpace()) {
                if (text.at(i) == u'\\' && i + 1 < n)
                    ++i;
                value += text.at(i++);
            }
        }
        query.append(QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                     QString::fromLatin1(QUrl::toPercentEncoding(value)));
    }
    return QStringLiteral("postgresql://") + (query.isEmpty() ? QString() : u'?' + query.join(u'&'));
}

QString IniPath() {
    return DataDirectory() + QStringLiteral("/soft.ini");
}

QString IniFile::Read(const QString& path, const QString& section, const QString& key, const QString& fallback) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fallback;
    // Only '\n' splits lines; a trailing '\r' goes with the trimming in the helpers.
    const QStringList lines = DecodeIni(file.readAll()).split(u'\n');
    QString current;
    for (const QString& line : lines) {
        if (IsSectionLine(line)) {
            current = SectionName(line);
            continue;
        }
        QString k, v;
        // Section and key match case-insensitively, and the first match in file order wins, even
        // when the section appears again later.
        if (current.compare(section, Qt::CaseInsensitive) == 0 && SplitKeyValue(line, k, v) &&
            k.compare(key, Qt::CaseInsensitive) == 0)
            return v;
    }
    return fallback;
}

bool IniFile::Write(const QString& path, const QString& section, const QString& key, const QString& value) {
    QStringList lines;
    {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            QString text = DecodeIni(file.readAll());
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
            lines = text.split(u'\n');
            // The empty piece after a final newline is dropped, so each rewrite does not add a
            // blank line.
            if (!lines.isEmpty() && lines.constLast().isEmpty())
                lines.removeLast();
        }
    }
    const QString entry = key + u'=' + value;
    QString current;
    // Moves past each non-blank line of the section, so a new key lands before the blank lines
    // that separate it from the next section; with a section that appears twice, it lands in the
    // later one.
    qsizetype sectionEnd = -1; // index after the last line of the wanted section
    bool written = false;
    // Only the first matching key is replaced; later duplicates stay.
    for (qsizetype i = 0; i < lines.size() && !written; ++i) {
        if (IsSectionLine(lines.at(i))) {
            current = SectionName(lines.at(i));
            if (current.compare(section, Qt::CaseInsensitive) == 0)
                sectionEnd = i + 1;
            continue;
        }
        if (current.compare(section, Qt::CaseInsensitive) != 0)
            continue;
        QString k, v;
        if (SplitKeyValue(lines.at(i), k, v) && k.compare(key, Qt::CaseInsensitive) == 0) {
            lines[i] = entry;
            written = true;
        } else if (!lines.at(i).trimmed().isEmpty()) {
            sectionEnd = i + 1;
        }
    }
    if (!written) {
        if (sectionEnd < 0) {
            // A missing section is added at the end of the file, with the entry.
            lines.append(u'[' + section + u']');
            lines.append(entry);
        } else {
            lines.insert(sectionEnd, entry);
        }
    }
    // QSaveFile writes to a temporary file and replaces the old one only on commit; returning
    // earlier leaves the old file untouched.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    // Always UTF-8 with '\n' endings, so a GBK or CRLF file is converted by its first Write.
    const QByteArray data = lines.join(u'\n').toUtf8() + '\n';
    if (out.write(data) != data.size())
        return false;
    if (!out.commit())
        return false;
    // soft.ini holds the database key: the user's alone.
    Narrow(path);
    return true;
}

namespace settings {

QString DatabasePassword() {
    return IniFile::Read(IniPath(), kSystemSection, QStringLiteral("数据库密码"), QStringLiteral("482915"));
}


QString SupportLink() {
    return IniFile::Read(IniPath(), kSystemSection, QStringLiteral("求助链接"));
}

QString CalculatorCommand() {
    return IniFile::Read(IniPath(), kSystemSection, QStringLiteral("计算器"));
}

QString EditorCommand() {
    return IniFile::Read(IniPath(), kSystemSection, QStringLiteral("记事本"));
}

QString DepositDiscount() {
    return IniFile::Read(IniPath(), kUserSection, QStringLiteral("押金折扣"));
}

QStringList PlainConnectionHosts() {
    // Half-width and full-width commas and semicolons and any whitespace separate the hosts; empty
    // pieces are skipped.
    static const QRegularExpression separators(QStringLiteral("[,，;；\\s]+"));
    return IniFile::Read(IniPath(), kDatabaseSection, QStringLiteral("允许明文连接"))
        .split(separators, Qt::SkipEmptyParts);
}

} // namespace settings
} // namespace vx

#pragma once
// What the updater's tests share: archives made on the spot, a signing key,
// a run directory inside a folder of its own (so that anything written
// outside the run directory is seen), and a picture of a folder's files.

#include "httptestserver.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace vxtest {

struct ZipItem {
    QByteArray name; // as stored
    QByteArray data; // for a link: its target
    enum Kind { File, Folder, Link } kind = File;
    int unixMode = -1;    // permission bits to record, -1: none (as a Windows tool writes)
    bool rawName = false; // store the name's bytes as they are, without the UTF-8 mark
};

// A ZIP archive of the items, stored uncompressed so that a test can find and
// change an entry's bytes.
QByteArray MakeZip(const QList<ZipItem>& items);

// A release: the items and, first, version.txt naming `version`.
QByteArray MakeRelease(const QByteArray& version, const QList<ZipItem>& items);

struct SigningKey {
    QByteArray publicKey;
    QByteArray secretKey;
    static SigningKey Generate();
    QString settingValue() const { return QString::fromLatin1(publicKey.toBase64()); }
};

// The base64 text of the signature of `data`.
QByteArray SignatureText(const QByteArray& data, const QByteArray& secretKey);

// Every file, folder and link below `dir`: relative path -> content (files),
// "<folder>" or "<link to ...>".
QMap<QString, QByteArray> Snapshot(const QString& dir);

// A run directory `<outer>/run` with soft.ini naming the public key.
class RunDirFixture {
public:
    explicit RunDirFixture(const SigningKey* key);
    bool isValid() const { return m_valid; }
    QString outer() const { return m_dir.path(); }
    QString runDir() const { return m_dir.path() + QStringLiteral("/run"); }
    QString path(const QString& relative) const { return runDir() + u'/' + relative; }
    bool write(const QString& relative, const QByteArray& data) const;
    // Writes a soft.ini setting of [系统设置].
    bool setSetting(const QString& key, const QString& value) const;
    QByteArray read(const QString& relative) const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

// Serves `archive` at `path` and, when `signature` is not empty, its
// signature at `path` + ".sig".
void ServeRelease(HttpTestServer& server, const QString& path, const QByteArray& archive, const QByteArray& signature,
                  const HttpTestServer::Route& shape = {});

// The stand-in main program built beside the tests.
QString StandInPath();
QByteArray StandInBytes();

} // namespace vxtest

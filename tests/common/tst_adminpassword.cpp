// The administrator password is kept as a salted hash: it checks, it never
// appears in the settings file, and two installations with the same
// password store different texts.

#include "common/adminpassword.h"
#include "common/settings.h"
#include "testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestAdminPassword : public QObject {
    Q_OBJECT

private slots:
    // The settings file starts with another key only, so no password is set and even the empty
    // text does not check.
    void setAndCheck() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("soft.ini"));
        QVERIFY(vx::IniFile::Write(ini, vx::kUserSection, QStringLiteral("押金折扣"), QStringLiteral("8")));
        QVERIFY(!vx::adminpassword::IsSet(ini));
        QVERIFY(!vx::adminpassword::Check(ini, QString()));

        const QString password = QStringLiteral("管理员Pa55");
        QVERIFY(vx::adminpassword::Set(ini, password));
        QVERIFY(vx::adminpassword::IsSet(ini));
        QVERIFY(vx::adminpassword::Check(ini, password));
        // A password differing in the case of one letter, or in a trailing space, is refused.
        QVERIFY(!vx::adminpassword::Check(ini, QStringLiteral("管理员pa55")));
        QVERIFY(!vx::adminpassword::Check(ini, password + QLatin1Char(' ')));
        QVERIFY(!vx::adminpassword::Check(ini, QString()));
        // Other settings stay.
        QCOMPARE(vx::IniFile::Read(ini, vx::kUserSection, QStringLiteral("押金折扣")), QStringLiteral("8"));

        QFile file(ini);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The raw bytes of the file contain neither the whole password nor its ASCII part.
        QVERIFY(!text.contains(password.toUtf8()));
        QVERIFY(!text.contains(QByteArrayLiteral("Pa55")));

        // A changed password replaces the old one.
        QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("new")));
        QVERIFY(!vx::adminpassword::Check(ini, password));
        QVERIFY(vx::adminpassword::Check(ini, QStringLiteral("new")));
    }

    // Checks that the same password set in two files is stored as two different texts, and that an
    // empty password is refused with an error and leaves the old hash.
    void saltedAndNeverEmpty() {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.ini"));
        const QString b = dir.filePath(QStringLiteral("b.ini"));
        QVERIFY(vx::adminpassword::Set(a, QStringLiteral("same")));
        QVERIFY(vx::adminpassword::Set(b, QStringLiteral("same")));
        QVERIFY(vx::IniFile::Read(a, vx::kSystemSection, QStringLiteral("管理密码散列")) !=
                vx::IniFile::Read(b, vx::kSystemSection, QStringLiteral("管理密码散列")));
        QString error;
        QVERIFY(!vx::adminpassword::Set(a, QString(), &error));
        QVERIFY(!error.isEmpty());
        // After the refused empty password, the earlier one still checks.
        QVERIFY(vx::adminpassword::Check(a, QStringLiteral("same")));
    }

    // The program hashes at libsodium's interactive cost (64 MiB, two
    // passes); the test support's cheaper hashes are for its fixtures only
    // and end with the object that asked for them.
    void hashCost() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("soft.ini"));
        const auto stored = [&ini] {
            return vx::IniFile::Read(ini, vx::kSystemSection, QStringLiteral("管理密码散列"));
        };
        // The stored hash begins with these parameters when it is written at the program's cost.
        const QString programCost = QStringLiteral("$argon2id$v=19$m=65536,t=2,p=1$");
        QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("first")));
        QVERIFY2(stored().startsWith(programCost), qPrintable(stored()));
        {
            // For as long as this object lives, Set writes the cheap parameters; a hash written
            // then still checks against the same password.
            vxtest::CheapAdminPasswordHash cheap;
            QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("second")));
            QVERIFY2(stored().startsWith(QStringLiteral("$argon2id$v=19$m=8,t=1,p=1$")), qPrintable(stored()));
            QVERIFY(vx::adminpassword::Check(ini, QStringLiteral("second")));
            QVERIFY(!vx::adminpassword::Check(ini, QStringLiteral("first")));
        }
        // After the object is gone, Set writes at the program's cost again.
        QVERIFY(vx::adminpassword::Set(ini, QStringLiteral("third")));
        QVERIFY2(stored().startsWith(programCost), qPrintable(stored()));
        QVERIFY(vx::adminpassword::Check(ini, QStringLiteral("third")));
    }
};

QTEST_GUILESS_MAIN(TestAdminPassword)
#include "tst_adminpassword.moc"

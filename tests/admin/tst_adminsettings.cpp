// The administration window's settings: the deposit discount that the
// rental desk reads at its next opening, the limit on one amount taken in,
// the administrator password that guards the import (and the restore, the
// resets and that limit), and the import call.

#include "adminfixture.h"
#include "common/conversions.h"
#include "common/money.h"
#include "rentaldesk/deskrules.h"
#include "staff/staffsession.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <mutex>

using namespace admintest;

namespace {

std::mutex g_logMutex;
QStringList g_log;

void KeepLog(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(g_logMutex);
    g_log.append(text);
}

// Every text the window shows: labels, buttons, boxes, list cells, titles.
QStringList ScreenTexts(QWidget* window) {
    QStringList texts{window->windowTitle()};
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts.append(label->text());
        else if (auto* edit = qobject_cast<QLineEdit*>(widget))
            texts.append(edit->text());
        else if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts.append(button->text());
        else if (auto* combo = qobject_cast<QComboBox*>(widget))
            texts.append(combo->currentText());
    }
    return texts;
}

// Every text the dialog seam was given.
QStringList RequestTexts(const vxtest::DialogRecorder& dialogs) {
    QStringList texts;
    for (const vx::DialogRequest& request : dialogs.requests)
        texts << request.text << request.title << request.value;
    return texts;
}

} // namespace

class TestAdminSettings : public QObject {
    Q_OBJECT

private slots:
    void discount_data() {
        QTest::addColumn<int>("index"); // -1: nothing chosen
        QTest::addColumn<QString>("stored");
        QTest::addColumn<double>("deskFactor");
        QTest::addColumn<QString>("question");
        const QString plain = QStringLiteral("确认要修改折扣配置吗？修改后配置将马上生效");
        // The deposit does not go below nine tenths of the price: a choice up
        // to 9 says so.
        const QString nineTenths =
            QStringLiteral("确认要修改折扣配置吗？押金最低为定价的九成，选择此折扣后押金仍按定价的九成收取");
        QTest::newRow("9.5") << 17 << "9.5" << 0.95 << plain;
        QTest::newRow("9") << 16 << "9" << 0.9 << nineTenths;
        QTest::newRow("1") << 0 << "1" << 0.9 << nineTenths;
        QTest::newRow("不打折") << 18 << "不打折" << 1.0 << plain;
        QTest::newRow("nothing chosen") << -1 << "" << 0.9 << plain;
    }
    // The chosen text (or an empty one) goes into soft.ini after the
    // question; the desk opened afterwards takes its deposit factor from it.
    void discount() {
        QFETCH(int, index);
        QFETCH(QString, stored);
        QFETCH(double, deskFactor);
        QFETCH(QString, question);
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 3);
        auto* combo = Find<QComboBox>(w, QStringLiteral("折扣"));
        QCOMPARE(combo->count(), 19);
        QCOMPARE(combo->currentIndex(), -1); // not preset from the file
        QVERIFY(!combo->isEditable());
        QCOMPARE(combo->itemText(0), QStringLiteral("1"));
        QCOMPARE(combo->itemText(18), QStringLiteral("不打折"));
        QVERIFY(vx::IniFile::Write(vx::Shared().iniPath, vx::kUserSection, QStringLiteral("押金折扣"),
                                   QStringLiteral("8")));
        combo->setCurrentIndex(index);

        vxtest::DialogRecorder dialogs;
        dialogs.queueButton(QMessageBox::Cancel);
        Click(w, QStringLiteral("确认折扣"));
        QCOMPARE(dialogs.messages(), QStringList{question});
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("询问"));
        QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::Information);
        QCOMPARE(vx::settings::DepositDiscount(), QStringLiteral("8"));

        dialogs.clear();
        Click(w, QStringLiteral("确认折扣"));
        QCOMPARE(dialogs.messages(), (QStringList{question, QStringLiteral("折扣配置已经保存！")}));
        QCOMPARE(dialogs.requests.at(1).title, QStringLiteral("成功"));
        QVERIFY(f.Ini().contains(QStringLiteral("押金折扣=") + stored + u'\n'));
        QCOMPARE(vx::IniFile::Read(vx::Shared().iniPath, vx::kUserSection, QStringLiteral("押金折扣"),
                                   QStringLiteral("missing")),
                 stored);
        QVERIFY(qAbs(rentaldesk::ReadDepositFactor(vx::Shared().iniPath) - deskFactor) < 1e-9);
    }

    // A settings file that cannot be written is told, not reported saved.
    void discountWriteFails() {
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 3);
        Find<QComboBox>(w, QStringLiteral("折扣"))->setCurrentIndex(16);
        vx::Shared().iniPath = f.db.runDir() + QStringLiteral("/no-such-folder/soft.ini");
        vxtest::DialogRecorder dialogs;
        Click(w, QStringLiteral("确认折扣"));
        QCOMPARE(dialogs.messages().value(1), QStringLiteral("折扣配置已经失败！"));
        QCOMPARE(dialogs.requests.at(1).title, QStringLiteral("失败"));
        QCOMPARE(dialogs.requests.at(1).icon, QMessageBox::Critical);
    }

    void collectLimit_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored"); // empty: refused, soft.ini as it was
        QTest::newRow("a round number") << "3000"
                                        << "3000";
        QTest::newRow("the lowest") << "1"
                                    << "1";
        QTest::newRow("the highest") << "1000000"
                                     << "1000000";
        QTest::newRow("to the fen, spaces around") << " 2500.50 "
                                                   << "2500.5";
        QTest::newRow("no number") << "abc" << QString();
        QTest::newRow("zero") << "0" << QString();
        QTest::newRow("two million") << "2000000" << QString();
        QTest::newRow("a quote") << "'" << QString();
        QTest::newRow("400 digits") << QString(400, u'9') << QString();
        QTest::newRow("nothing") << "" << QString();
    }
    // [系统设置] 单笔收款上限, typed into its field: a limit from 1 to
    // 1,000,000 is written after the administrator password; anything else
    // is told in the shared text of the rule, before any password, and
    // soft.ini keeps the limit it had.
    void collectLimit() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        Fixture f;
        QVERIFY(f.valid);
        QVERIFY(
            vx::IniFile::Write(vx::Shared().iniPath, vx::kSystemSection, vx::kCollectLimitKey, QStringLiteral("800")));
        auto* w = f.Open();
        ChoosePage(w, 3);
        auto* field = Find<QLineEdit>(w, vx::kCollectLimitKey);
        QCOMPARE(field->text(), QStringLiteral("800"));
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, typed);
        QCOMPARE(field->text(), typed);

        vxtest::DialogRecorder dialogs;
        dialogs.queueText(kAdminPassword);
        Click(w, QStringLiteral("确认收款上限"));
        const QString setting = vx::IniFile::Read(vx::Shared().iniPath, vx::kSystemSection, vx::kCollectLimitKey);
        if (stored.isEmpty()) {
            QCOMPARE(dialogs.requests.size(), 1);
            QCOMPARE(dialogs.requests.at(0).kind, vx::DialogRequest::Message);
            QCOMPARE(dialogs.requests.at(0).text, vx::CollectLimitSettingError(typed));
            QVERIFY(dialogs.requests.at(0).text.contains(QStringLiteral("单笔收款上限")));
            QCOMPARE(dialogs.requests.at(0).icon, QMessageBox::Warning);
            QCOMPARE(setting, QStringLiteral("800"));
            QCOMPARE(field->text(), typed);
            return;
        }
        QCOMPARE(dialogs.requests.size(), 2);
        QCOMPARE(dialogs.requests.at(0).kind, vx::DialogRequest::Input);
        QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("请输入管理密码："));
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("单笔收款上限已经保存！")});
        QCOMPARE(dialogs.requests.at(1).title, QStringLiteral("成功"));
        QCOMPARE(setting, stored);
        QVERIFY(f.Ini().contains(vx::kCollectLimitKey + u'=' + stored + u'\n'));
        QCOMPARE(vx::CollectLimitFromSetting(setting), vx::ReadNumber(stored));
        QCOMPARE(field->text(), stored);
    }

    void collectLimitGuard_data() {
        QTest::addColumn<QString>("typed"); // "<cancel>" cancels
        QTest::newRow("wrong") << "123456";
        QTest::newRow("almost") << kAdminPassword + u' ';
        QTest::newRow("cancel") << "<cancel>";
    }
    // Raising the limit weakens the guard against a mistyped amount: without
    // the administrator password nothing is written, and nothing is said.
    void collectLimitGuard() {
        QFETCH(QString, typed);
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 3);
        auto* field = Find<QLineEdit>(w, vx::kCollectLimitKey);
        QCOMPARE(field->text(), QStringLiteral("5000")); // none stored: the default
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QStringLiteral("900000"));
        vxtest::DialogRecorder dialogs;
        dialogs.queueText(typed == QStringLiteral("<cancel>") ? QString() : typed, typed != QStringLiteral("<cancel>"));
        Click(w, QStringLiteral("确认收款上限"));
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.at(0).kind, vx::DialogRequest::Input);
        QCOMPARE(vx::IniFile::Read(vx::Shared().iniPath, vx::kSystemSection, vx::kCollectLimitKey,
                                   QStringLiteral("missing")),
                 QStringLiteral("missing"));
        QCOMPARE(vx::CollectLimitFromSetting(
                     vx::IniFile::Read(vx::Shared().iniPath, vx::kSystemSection, vx::kCollectLimitKey)),
                 vx::kDefaultCollectLimit);
    }

    // A limit that cannot be written is not reported saved.
    void collectLimitWriteFails() {
        Fixture f;
        QVERIFY(f.valid);
        vx::records::AdminSession session(f.connection);
        vx::Shared().iniPath = f.db.runDir() + QStringLiteral("/no-such-folder/soft.ini");
        QString error;
        QCOMPARE(session.SaveCollectLimit(QStringLiteral("300"), &error), vx::records::AdminSession::LimitSave::Failed);
        QVERIFY2(error.contains(QStringLiteral("no-such-folder")), qPrintable(error));
        QVERIFY(!QFile::exists(vx::Shared().iniPath));
    }

    void importGuard_data() {
        QTest::addColumn<QStringList>("typed"); // one entry per prompt; "<cancel>" cancels
        QTest::addColumn<int>("calls");
        QTest::newRow("right") << QStringList{kAdminPassword} << 1;
        QTest::newRow("wrong") << QStringList{QStringLiteral("123456")} << 0;
        QTest::newRow("almost") << QStringList{kAdminPassword + u' '} << 0;
        QTest::newRow("cancel") << QStringList{QStringLiteral("<cancel>")} << 0;
    }
    // The import runs only after the right password; a wrong one or Cancel
    // shows nothing, also after the right one was typed before.
    void importGuard() {
        QFETCH(QStringList, typed);
        QFETCH(int, calls);
        Fixture f;
        QVERIFY(f.valid);
        auto* w = f.Open();
        ChoosePage(w, 4);
        QCOMPARE(Find<QPushButton>(w, QStringLiteral("按钮7"))->text(), QStringLiteral("导入外部数据（慎用）"));
        vxtest::DialogRecorder dialogs;
        // A first import with the right password, then the case.
        dialogs.queueText(kAdminPassword);
        Click(w, QStringLiteral("按钮7"));
        QCOMPARE(f.importCalls, 1);
        for (const QString& text : typed)
            dialogs.queueText(text == QStringLiteral("<cancel>") ? QString() : text,
                              text != QStringLiteral("<cancel>"));
        Click(w, QStringLiteral("按钮7"));
        QCOMPARE(f.importCalls, 1 + calls);
        QCOMPARE(dialogs.requests.size(), 2);
        for (const vx::DialogRequest& request : dialogs.requests) {
            QCOMPARE(request.kind, vx::DialogRequest::Input);
            QCOMPARE(request.title, QStringLiteral("请输入管理密码："));
            QVERIFY(request.text.isEmpty());
            QVERIFY(request.value.isEmpty());
            QVERIFY(request.password);
        }
    }

    // The administrator's password is their own, kept in the database: a
    // guarded action asks for it; changing it asks for the old one first. The
    // password appears nowhere: not in soft.ini, not in the log, not on the
    // screen or in a box.
    void changingThePassword() {
        Fixture f;
        QVERIFY(f.valid);
        {
            std::lock_guard lock(g_logMutex);
            g_log.clear();
        }
        const QtMessageHandler previous = qInstallMessageHandler(KeepLog);
        auto* w = f.Open();
        vxtest::DialogRecorder dialogs;
        const QString first = kAdminPassword;
        const QString second = QStringLiteral("再次Pw-1357");
        const vx::staff::StaffSession staff(f.connection);

        // Change: the old password, then the new one twice.
        ChoosePage(w, 3);
        dialogs.queueText(QStringLiteral("not it"));
        Click(w, QStringLiteral("修改密码"));
        QCOMPARE(dialogs.requests.size(), 1); // refused silently
        QVERIFY(staff.CheckCurrentPassword(first));
        dialogs.clear();
        dialogs.queueText(first);
        dialogs.queueText(second);
        dialogs.queueText(second + QStringLiteral("x"));
        Click(w, QStringLiteral("修改密码"));
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("两次输入的密码不一致，管理密码没有修改。")});
        QVERIFY(staff.CheckCurrentPassword(first));
        dialogs.clear();
        dialogs.queueText(first);
        dialogs.queueText(second);
        dialogs.queueText(second);
        Click(w, QStringLiteral("修改密码"));
        QCOMPARE(dialogs.messages(), QStringList{QStringLiteral("管理密码已经修改！")});
        QVERIFY(staff.CheckCurrentPassword(second));
        QVERIFY(!staff.CheckCurrentPassword(first));
        for (const vx::DialogRequest& request : dialogs.requests) {
            if (request.kind == vx::DialogRequest::Input)
                QVERIFY(request.password);
        }
        // The new one guards the next action; the old one no longer does.
        ChoosePage(w, 4);
        dialogs.clear();
        dialogs.queueText(first);
        Click(w, QStringLiteral("按钮7"));
        QCOMPARE(f.importCalls, 0);
        dialogs.queueText(second);
        Click(w, QStringLiteral("按钮7"));
        QCOMPARE(f.importCalls, 1);

        qInstallMessageHandler(previous);
        const QString ini = f.Ini();
        for (const QString& secret : {first, second}) {
            QVERIFY2(!ini.contains(secret), qPrintable(secret));
            QVERIFY2(!ScreenTexts(w).join(u'\n').contains(secret), qPrintable(secret));
            QVERIFY2(!RequestTexts(dialogs).join(u'\n').contains(secret), qPrintable(secret));
            std::lock_guard lock(g_logMutex);
            QVERIFY2(!g_log.join(u'\n').contains(secret), qPrintable(secret));
        }
        // The workstation keeps no administrator password of its own.
        QVERIFY(!ini.contains(QStringLiteral("$argon2id$")));
    }
};

QTEST_MAIN(TestAdminSettings)
#include "tst_adminsettings.moc"

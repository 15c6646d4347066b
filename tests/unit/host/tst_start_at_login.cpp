// The session's autostart entry: where it goes, what it starts, and that the switch writes and
// removes it whole.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "linux/start_at_login.h"

using namespace tavrin::host;

class TestStartAtLogin : public QObject {
  Q_OBJECT

 private slots:
  void entryFollowsTheConfigurationFolder_data() {
    QTest::addColumn<QByteArray>("config_home");
    QTest::addColumn<QString>("expected");
    // A null QByteArray stands for a variable that is not set, and the test passes it on as a null
    // pointer.
    QTest::newRow("unset") << QByteArray()
                           << "/home/ana/.config/autostart/"
                              "com.tavrinvpn.TavrinVpn.desktop";
    QTest::newRow("absolute") << QByteArray("/srv/cfg")
                              << "/srv/cfg/autostart/com.tavrinvpn.TavrinVpn.desktop";
    QTest::newRow("relative is ignored")
        << QByteArray("cfg") << "/home/ana/.config/autostart/com.tavrinvpn.TavrinVpn.desktop";
  }

  void entryFollowsTheConfigurationFolder() {
    QFETCH(QByteArray, config_home);
    QFETCH(QString, expected);
    const char* setting = config_home.isNull() ? nullptr : config_home.constData();
    QCOMPARE(QString::fromStdString(AutostartEntryPath(setting, "/home/ana")), expected);
  }

  // The Exec value survives the desktop-entry rules for any folder the app is installed in.
  void execStartsThisExecutableHidden_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/lib/tavrin-vpn/tavrin_vpn"
                           << "Exec=/usr/lib/tavrin-vpn/tavrin_vpn --minimized";
    // The space forces quotes around the path; the option stays outside them, or it would become
    // part of the program name.
    QTest::newRow("space") << "/home/ana/My Apps/tavrin_vpn"
                           << "Exec=\"/home/ana/My Apps/tavrin_vpn\" --minimized";
    // Two layers of escaping add up. Quoting puts a backslash before the dollar sign, double
    // quote, backtick and backslash, and the file's string rules then double each backslash, so a
    // single backslash ends up as four. The percent sign is doubled because it starts a field
    // code.
    QTest::newRow("reserved characters")
        << "/opt/a$b\"c`d\\e%f/tavrin_vpn"
        << "Exec=\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e%%f/tavrin_vpn\" --minimized";
  }

  void execStartsThisExecutableHidden() {
    QFETCH(QString, executable);
    QFETCH(QString, exec);
    const QStringList lines =
        QString::fromStdString(AutostartEntry(executable.toStdString())).split('\n');
    // The group header has to come first, as the keys below belong to it.
    QCOMPARE(lines.first(), "[Desktop Entry]");
    QVERIFY(lines.contains("Type=Application"));
    // The list is searched for a whole line, so anything extra before or after the command fails
    // the row.
    QVERIFY2(lines.contains(exec), qPrintable(lines.join('\n')));
  }

  void switchWritesAndRemovesTheEntry() {
    QTemporaryDir config;
    // The temporary folder is an absolute setting and so wins over the home, whose path is not
    // meant to be used.
    const std::string path = AutostartEntryPath(config.path().toUtf8().constData(), "/nowhere");
    std::string error;
    QVERIFY(!IsStartAtLoginEnabled(path));
    // The autostart folder does not exist yet on a fresh account.
    QVERIFY2(SetStartAtLogin(path, true, "/usr/bin/tavrin_vpn", &error), error.c_str());
    QVERIFY(IsStartAtLoginEnabled(path));
    QFile file(QString::fromStdString(path));
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The line break in the searched text pins the end of the command, so trailing extras would be
    // noticed.
    QVERIFY(file.readAll().contains("Exec=/usr/bin/tavrin_vpn --minimized\n"));
    // Written again whole, never appended to; no temporary left beside it.
    QVERIFY(SetStartAtLogin(path, true, "/usr/bin/tavrin_vpn", &error));
    QCOMPARE(QDir(config.filePath("autostart")).entryList(QDir::Files),
             QStringList{"com.tavrinvpn.TavrinVpn.desktop"});
    // Switching off needs just the path; the executable is left empty.
    QVERIFY(SetStartAtLogin(path, false, {}, &error));
    QVERIFY(!IsStartAtLoginEnabled(path));
    // Removing what is not there is no failure.
    QVERIFY(SetStartAtLogin(path, false, {}, &error));
  }

  void unwritableFolderIsAnError() {
    QTemporaryDir config;
    // A plain file sits where the autostart folder has to go, so the folder cannot be created.
    // Unlike missing permissions, this stops root as well.
    QFile blocker(config.filePath("autostart"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The home may be null here because the configuration folder is absolute.
    const std::string path = AutostartEntryPath(config.path().toUtf8().constData(), nullptr);
    std::string error;
    QVERIFY(!SetStartAtLogin(path, true, "/usr/bin/tavrin_vpn", &error));
    QVERIFY(!error.empty());
    // After the failed write the switch still reads as off.
    QVERIFY(!IsStartAtLoginEnabled(path));
  }
};

QTEST_GUILESS_MAIN(TestStartAtLogin)
#include "tst_start_at_login.moc"

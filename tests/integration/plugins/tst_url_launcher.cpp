// The URL-launcher library through its channel, with a stand-in xdg-open on PATH that records its
// arguments instead of starting a browser.
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/platform_channel.h"
#include "core/platform/url_launcher.h"
#include "core/utils/errors.h"
#include "plugin_host.h"
#include "task_runner.h"
#include "tavrin/plugins/url_launcher.h"

using namespace tavrin;
using engine::EncodableMap;
using engine::EncodableValue;

// A test first calls useOpener to prepare PATH and clear the log, then sends a URL through the
// channel, then reads back what the opener received. The temporary directory and the process
// environment are shared by all the tests.
class TestUrlLauncher : public QObject {
  Q_OBJECT

 public:
  TestUrlLauncher() : _host(&UrlLauncherPluginRegisterWithRegistrar) {}

 private:
  // Puts a recording xdg-open (or, with `withOpener` false, nothing) alone on PATH.
  void useOpener(bool withOpener) {
    // Two separate directories, so a script written by an earlier test is not found when PATH
    // points at the empty one.
    const QString bin = _dir.filePath(withOpener ? "bin" : "empty");
    QDir().mkpath(bin);
    if (withOpener) {
      QFile script(bin + "/xdg-open");
      QVERIFY(script.open(QIODevice::WriteOnly));
      // Each argument NUL-terminated, written whole before the log appears.
      script.write(
          "#!/bin/sh\n"
          "PATH=/usr/bin:/bin\n"
          "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$TAVRIN_OPENER_LOG.part\"\n"
          "mv \"$TAVRIN_OPENER_LOG.part\" \"$TAVRIN_OPENER_LOG\"\n");
      // Closing flushes the buffered text, so the script is complete before anything can run it.
      script.close();
      script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // PATH holds this one directory and no system ones, which is why the script sets its own PATH
    // before it calls mv. The value stays in force until the next call of this method.
    qputenv("PATH", bin.toLocal8Bit());
    // With the old log gone, a log that exists later can only come from an opener run after this
    // point.
    QFile::remove(logPath());
  }

  QString logPath() const { return _dir.filePath("opener.log"); }

  // The arguments the stand-in opener received, once it has run.
  QList<QByteArray> openerArguments() {
    // The opener is a process of its own and may write its log after the launch call has answered,
    // so this polls for up to five seconds. On a timeout the list is empty and the caller's
    // comparison fails.
    if (!QTest::qWaitFor([&] { return QFile::exists(logPath()); }, 5000)) return {};
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly)) return {};
    // Every argument ends with a NUL, so the split leaves an empty piece at the end: one URL gives
    // the URL and an empty string. Dropping the last piece leaves exactly the arguments, and an
    // empty log gives an empty list.
    QList<QByteArray> arguments = log.readAll().split('\0');
    arguments.removeLast();
    return arguments;
  }

  bool call(const QString& method, const std::string& url) {
    PlatformChannel channel(ChannelUrlLauncher::kChannelName, _host.messenger());
    const EncodableValue answer = test::runTask(channel.invoke(method, EncodableMap{{"url", url}}));
    // An answer of another type throws, so it cannot be taken for a plain false.
    if (!answer.Is<bool>()) throw std::runtime_error("the answer is not a bool");
    return answer.As<bool>();
  }

  QTemporaryDir _dir;
  test::PluginHost _host;

 private slots:
  void initTestCase() {
    QVERIFY(_dir.isValid());
    // The script inherits this variable from the test process. Once is enough, because the log
    // path is the same for all the tests.
    qputenv("TAVRIN_OPENER_LOG", logPath().toLocal8Bit());
  }

  void launchOpensOnlyWebAndMailLinks_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");
    QTest::newRow("https") << "https://tavrin.example/invite?code=A1&ref=x" << true;
    QTest::newRow("http with port") << "http://127.0.0.1:8765/google/auth?state=s" << true;
    QTest::newRow("mailto") << "mailto:support@tavrin.example?subject=Hi%20there" << true;
    // The opener must receive the capitals unchanged, since the arguments are compared byte for
    // byte.
    QTest::newRow("scheme in capitals") << "HTTPS://TAVRIN.EXAMPLE/" << true;
    // Characters a shell would act on reach the opener as one literal argument.
    QTest::newRow("shell characters") << "https://tavrin.example/$(id);x='1'&y=*" << true;
    QTest::newRow("backtick") << "https://tavrin.example/`id`" << false;
    QTest::newRow("quote") << "https://tavrin.example/\" --flag" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("ftp") << "ftp://tavrin.example/" << false;
    QTest::newRow("custom scheme") << "tavrin://settings" << false;
    // With three slashes the host between the second and the third is empty.
    QTest::newRow("no host") << "https:///path" << false;
    QTest::newRow("no authority") << "https:tavrin.example" << false;
    QTest::newRow("space") << "https://tavrin.example/a b" << false;
    QTest::newRow("newline") << "https://tavrin.example/\n--help" << false;
    // It has no scheme, and an opener would read it as an option instead of an address.
    QTest::newRow("option-like") << "--new-window" << false;
    QTest::newRow("empty") << "" << false;
  }
  void launchOpensOnlyWebAndMailLinks() {
    QFETCH(QString, url);
    QFETCH(bool, opened);
    useOpener(true);
    // Both methods must give the same verdict on each row.
    QCOMPARE(call("canLaunch", url.toStdString()), opened);
    QCOMPARE(call("launch", url.toStdString()), opened);
    if (opened) {
      QCOMPARE(openerArguments(), QList<QByteArray>{url.toUtf8()});
    } else {
      // There is no event to wait for when nothing should start, so a short pause gives a wrongly
      // started opener time to leave its log.
      QTest::qWait(50);
      QVERIFY2(!QFile::exists(logPath()), "a refused URL reached the opener");
    }
  }

  void withoutOpenerNothingLaunches() {
    useOpener(false);
    // The same kind of link is accepted when an opener is present, so false here is due to the
    // empty PATH alone.
    QCOMPARE(call("canLaunch", "https://tavrin.example/"), false);
    QCOMPARE(call("launch", "https://tavrin.example/"), false);
  }

  void appClientRoundTrip() {
    useOpener(true);
    ChannelUrlLauncher launcher(_host.messenger());
    // The subject has a raw space, which the plugin refuses in a URL, so the client has to send it
    // as %20.
    const QUrl url("mailto:support@tavrin.example?subject=Tavrin VPN");
    QVERIFY(test::runTask(launcher.canLaunchUrl(url)));
    QVERIFY(test::runTask(launcher.launchUrl(url)));
    QCOMPARE(openerArguments(),
             QList<QByteArray>{"mailto:support@tavrin.example?subject=Tavrin%20VPN"});
    // Through the client too, a refused link comes back as false and not as an exception.
    QVERIFY(!test::runTask(launcher.launchUrl(QUrl("file:///tmp/x"))));
  }

  // A string that is no acceptable link, even an empty one, is answered with false; these rows
  // have no string under url at all, and that is an error.
  void badArgumentsAreErrors_data() {
    QTest::addColumn<QString>("method");
    QTest::addColumn<EncodableValue>("arguments");
    QTest::newRow("no url") << "launch" << EncodableValue(EncodableMap{});
    QTest::newRow("url a number") << "canLaunch" << EncodableValue(EncodableMap{{"url", 5}});
    QTest::newRow("not a map") << "launch" << EncodableValue("https://tavrin.example/");
  }
  void badArgumentsAreErrors() {
    QFETCH(QString, method);
    QFETCH(EncodableValue, arguments);
    PlatformChannel channel(ChannelUrlLauncher::kChannelName, _host.messenger());
    try {
      test::runTask(channel.invoke(method, arguments));
      QFAIL("the call succeeded");
    } catch (const PlatformError& error) {
      QCOMPARE(error.code(), QString(plugins::kUrlLauncherBadArguments));
    }
  }

  void otherMethodsAreNotImplemented() {
    PlatformChannel channel(ChannelUrlLauncher::kChannelName, _host.messenger());
    // An unknown method is reported with its own error type, apart from the bad-arguments code.
    QVERIFY_THROWS_EXCEPTION(MissingPluginError, test::runTask(channel.invoke("closeWebView")));
  }
};

QTEST_GUILESS_MAIN(TestUrlLauncher)
#include "tst_url_launcher.moc"

// The share library through its channel: on Linux the link lands on the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>

#include "core/platform/platform_channel.h"
#include "core/platform/share_platform.h"
#include "core/utils/errors.h"
#include "plugin_host.h"
#include "task_runner.h"
#include "tavrin/plugins/share.h"

using namespace tavrin;
using engine::EncodableMap;
using engine::EncodableValue;

// One plugin host, built with the test object, serves all the tests; the clipboard is the state
// they share.
class TestShare : public QObject {
  Q_OBJECT

 public:
  TestShare() : _host(&SharePluginRegisterWithRegistrar) {}

 private:
  test::PluginHost _host;

 private slots:
  // Runs before every test function and every data row, so text left by an earlier case cannot
  // pass for the result of the current one.
  void init() { QGuiApplication::clipboard()->setText("before"); }

  void sharedLinkLandsOnTheClipboard() {
    ChannelSharePlatform share(_host.messenger());
    // The space in the name must arrive percent-encoded, as Anna%20Maria, while the & and = of the
    // query stay as they are.
    test::runTask(share.shareUri(QUrl("https://tavrin.example/invite?code=A1&from=Anna Maria")));
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QString("https://tavrin.example/invite?code=A1&from=Anna%20Maria"));
  }

  void textIsKeptAsSent() {
    // Calls the channel directly, so no QUrl on the test's side can re-encode the Cyrillic and the
    // emoji before the plugin sees them.
    PlatformChannel channel(ChannelSharePlatform::kChannelName, _host.messenger());
    const QString uri = QString::fromUtf8("https://tavrin.example/приглашение?ref=🙂");
    const EncodableValue answer =
        test::runTask(channel.invoke("shareUri", EncodableMap{{"uri", uri.toStdString()}}));
    QVERIFY(answer.IsNull());
    QCOMPARE(QGuiApplication::clipboard()->text(), uri);
  }

  void badArgumentsAreErrors_data() {
    QTest::addColumn<EncodableValue>("arguments");
    QTest::newRow("no uri") << EncodableValue(EncodableMap{});
    QTest::newRow("empty") << EncodableValue(EncodableMap{{"uri", ""}});
    QTest::newRow("a number") << EncodableValue(EncodableMap{{"uri", 7}});
    // The byte 0xff cannot occur in UTF-8, so the value has the right type but is not valid text.
    QTest::newRow("not UTF-8") << EncodableValue(EncodableMap{{"uri", "https://x/\xff"}});
    QTest::newRow("not a map") << EncodableValue("https://tavrin.example/");
  }
  void badArgumentsAreErrors() {
    QFETCH(EncodableValue, arguments);
    PlatformChannel channel(ChannelSharePlatform::kChannelName, _host.messenger());
    try {
      test::runTask(channel.invoke("shareUri", arguments));
      QFAIL("the call succeeded");
    } catch (const PlatformError& error) {
      QCOMPARE(error.code(), QString(plugins::kShareBadArguments));
      QVERIFY(!error.message().isEmpty());
    }
    // Still the text set by init, which shows that a refused call left the clipboard alone.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("before"));
  }
};

// The clipboard belongs to QGuiApplication, so this test needs the GUI main.
QTEST_MAIN(TestShare)
#include "tst_share.moc"

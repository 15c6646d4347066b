/*
 * Builds the analytics events from one fixed server record and checks what each gives out: its
 * name, its parameter map and its one-line text. The map is a QVariantMap, so its keys compare in
 * sorted order, while the text keeps an order of its own. The Windows service is only run, not
 * asked for a result: its case passes when nothing throws.
 */
#include <QtTest>

#include "core/services/analytics/analytics_event.h"
#include "core/services/analytics/windows_analytics_service.h"
#include "task_runner.h"

using namespace tavrin;

namespace {

ServerModel server() {
  ServerModel model;
  model.id = 17;
  model.name = "Tokyo #1";
  model.country = "Japan";
  model.serverAddress = "jp1.vpn.example";
  // The credentials are filled in so that the test for their absence from the events has something
  // to find.
  model.username = "tunnel-user";
  model.password = "tunnel-secret";
  return model;
}

}  // namespace

class TestAnalyticsEvents : public QObject {
  Q_OBJECT

 private slots:
  void connectCarriesTheServerUnderId() {
    const ConnectToVpnEvent event(server());
    QCOMPARE(event.name(), QString("connect_to_vpn"));
    const QVariantMap map = event.toMap();
    QCOMPARE(map.keys(), (QStringList{"id", "server_address", "server_country", "server_name"}));
    // The type is checked apart from the value, because toLongLong() would also turn an int or the
    // text "17" into 17.
    QCOMPARE(map.value("id").typeId(), QMetaType::LongLong);
    QCOMPARE(map.value("id").toLongLong(), 17);
    QCOMPARE(map.value("server_country"), QVariant("Japan"));
    QCOMPARE(map.value("server_name"), QVariant("Tokyo #1"));
    QCOMPARE(map.value("server_address"), QVariant("jp1.vpn.example"));
    // Here the country and name come before the address, unlike the sorted keys above, so the text
    // can't be made by walking the map.
    QCOMPARE(event.toString(),
             QString("connect_to_vpn: {id: 17, server_country: Japan, server_name: Tokyo #1, "
                     "server_address: jp1.vpn.example}"));
  }

  void disconnectCarriesServerIdAndTheFlagAsText_data() {
    QTest::addColumn<bool>("userRequested");
    QTest::addColumn<QString>("flag");
    QTest::newRow("user hang-up") << true << "true";
    QTest::newRow("sign-out") << false << "false";
  }
  void disconnectCarriesServerIdAndTheFlagAsText() {
    QFETCH(bool, userRequested);
    QFETCH(QString, flag);
    const DisconnectFromVpnEvent event(server(), userRequested);
    QCOMPARE(event.name(), QString("disconnect_from_vpn"));
    const QVariantMap map = event.toMap();
    QCOMPARE(map.keys(), (QStringList{"server_address", "server_country", "server_id",
                                      "server_name", "user_requested"}));
    QCOMPARE(map.value("server_id").typeId(), QMetaType::LongLong);
    QCOMPARE(map.value("server_id").toLongLong(), 17);
    // A bool would also read as "true" through toString(), so only this type check tells text from
    // a flag.
    QCOMPARE(map.value("user_requested").typeId(), QMetaType::QString);
    QCOMPARE(map.value("user_requested").toString(), flag);
  }

  void eventsNeverCarryTunnelCredentials() {
    const ConnectToVpnEvent connect(server());
    const DisconnectFromVpnEvent disconnect(server(), true);
    for (const Event* event : std::initializer_list<const Event*>{&connect, &disconnect}) {
      QVERIFY(!event->toString().contains("tunnel-secret"));
      QVERIFY(!event->toString().contains("tunnel-user"));
    }
  }

  void shareInviteLinkHasNoParameters() {
    const ShareInviteLinkPressedEvent event;
    QCOMPARE(event.name(), QString("share_invite_link_pressed"));
    QVERIFY(event.toMap().isEmpty());
    QCOMPARE(event.toString(), QString("share_invite_link_pressed: {}"));
  }

  void windowsAnalyticsAcceptsAndDiscards() {
    WindowsAnalyticsService analytics;
    test::runTask(analytics.init());
    test::runTask(analytics.logEvent(std::make_shared<ConnectToVpnEvent>(server())));
    test::runTask(analytics.logEvent(std::make_shared<ShareInviteLinkPressedEvent>()));
  }
};

QTEST_GUILESS_MAIN(TestAnalyticsEvents)
#include "tst_analytics_events.moc"

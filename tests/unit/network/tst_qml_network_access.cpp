// The QML engine's network access against a scripted loopback server: what it refuses, where it
// follows a redirect, the size cap, and that the app's own pictures still load beside it.
#include <QBuffer>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/qml_network_access.h"
#include "loopback_server.h"

using namespace tavrin;
using tavrin::test::LoopbackServer;
using tavrin::test::RecordedRequest;

namespace {

constexpr qint64 kCap = 64 * 1024;

QByteArray png() {
  QImage image(4, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray redirectTo(const QByteArray& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Pictures and redirects by path; a local PNG file for the cases that read from disk.
struct Rig {
  Rig()
      : server([this](const RecordedRequest& request) -> std::optional<QByteArray> {
          if (request.target == "/flag.png") return LoopbackServer::answer(200, png(), "image/png");
          if (request.target == "/to-flag") return redirectTo("/flag.png");
          if (request.target == "/to-file") return redirectTo(fileUrl().toEncoded());
          // TEST-NET: nothing answers there, so following it would only time out.
          if (request.target == "/to-remote") return redirectTo("http://192.0.2.1/flag.png");
          if (request.target == "/huge") {
            return LoopbackServer::answer(200, QByteArray(kCap + 1, 'x'), "image/png");
          }
          return LoopbackServer::answer(404, "");
        }) {
    QFile file(dir.filePath("flag.png"));
    file.open(QIODevice::WriteOnly);
    file.write(png());
  }

  QUrl fileUrl() const { return QUrl::fromLocalFile(dir.filePath("flag.png")); }
  QUrl resolve(const QString& path) const {
    if (path == "file") return fileUrl();
    return path.startsWith('/') ? QUrl(server.baseUrl() + path) : QUrl(path);
  }

  QTemporaryDir dir;
  LoopbackServer server;
  QmlNetworkAccessFactory factory{kCap};
};

}  // namespace

class TestQmlNetworkAccess : public QObject {
  Q_OBJECT

 private slots:
  void takesOnlyWhatTheRuleAllows_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("loads");
    QTest::newRow("http on this machine") << "/flag.png" << true;
    QTest::newRow("redirect on this machine") << "/to-flag" << true;
    QTest::newRow("redirect to a local file") << "/to-file" << false;
    QTest::newRow("redirect to plain http elsewhere") << "/to-remote" << false;
    QTest::newRow("past the size cap") << "/huge" << false;
    QTest::newRow("plain http elsewhere") << "http://192.0.2.1/flag.png" << false;
    QTest::newRow("local file") << "file" << false;
    QTest::newRow("other scheme") << "ftp://127.0.0.1/flag.png" << false;
  }
  void takesOnlyWhatTheRuleAllows() {
    QFETCH(QString, path);
    QFETCH(bool, loads);
    Rig rig;
    std::unique_ptr<QNetworkAccessManager> manager(rig.factory.create(nullptr));
    std::unique_ptr<QNetworkReply> reply(manager->get(QNetworkRequest(rig.resolve(path))));
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->error() == QNetworkReply::NoError, loads);
    QCOMPARE(reply->readAll() == png(), loads);
  }

  // Inside the engine: a network picture goes through the guarded access (also from the
  // engine's image thread), while pictures from files load as they always did.
  void engineGuardsNetworkPicturesOnly_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::newRow("local file") << "file" << 1;  // Image.Ready
    QTest::newRow("http on this machine") << "/flag.png" << 1;
    QTest::newRow("redirect elsewhere") << "/to-remote" << 3;  // Image.Error
    QTest::newRow("plain http elsewhere") << "http://192.0.2.1/flag.png" << 3;
  }
  void engineGuardsNetworkPicturesOnly() {
    QFETCH(QString, path);
    QFETCH(int, status);
    Rig rig;
    QQmlEngine engine;
    engine.setNetworkAccessManagerFactory(&rig.factory);
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nImage { asynchronous: true; cache: false; source: \"" +
                          rig.resolve(path).toEncoded() + "\" }",
                      QUrl());
    std::unique_ptr<QObject> image(component.create());
    QVERIFY2(image, qPrintable(component.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(image->property("status").toInt(), status, 10000);
  }
};

QTEST_MAIN(TestQmlNetworkAccess)
#include "tst_qml_network_access.moc"

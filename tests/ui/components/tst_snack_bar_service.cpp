// Notices: dropped before any screen exists, otherwise shown one after the
// other.
#include <QtTest>

#include "core/platform/scaffold_messenger_key.h"
#include "core/services/notice_queue.h"
#include "core/services/snack_bar_service.h"
#include "core/utils/service_registry.h"
#include "qml_fixture.h"

using namespace tavrin;

namespace {
// A high-DPI screen: every device-independent pixel is two device pixels. Set before the
// application object exists, which reads it once.
const bool kHighDpi = qputenv("QT_SCALE_FACTOR", "2");
}  // namespace

class TestSnackBarService : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<test::QmlFixture> qml_;
  ScaffoldMessengerKey key_;

  QQuickItem* makeHost() {
    QQuickItem* host = qml_->load("NoticeHost { width: 390; height: 844; displayTime: 40 }");
    key_.setHost(host);
    return host;
  }

 private slots:
  void init() {
    qml_ = std::make_unique<test::QmlFixture>();
    ServiceRegistry::instance().reset();
    ServiceRegistry::instance().registerLazySingleton<SnackBarService>(
        [this] { return std::make_shared<SnackBarService>(&key_); });
  }
  void cleanup() {
    key_.setHost(nullptr);
    qml_.reset();
    ServiceRegistry::instance().reset();
  }

  void aNoticeBeforeAnyScreenIsDropped() {
    auto service = ServiceRegistry::instance().get<SnackBarService>();
    service->show(QStringLiteral("too early"), SnackBarType::error);
    QQuickItem* host = makeHost();
    QCOMPARE(host->property("showing").toBool(), false);
    QCOMPARE(host->property("pending").toInt(), 0);
  }

  void twoNoticesAreShownOneAfterTheOther() {
    QQuickItem* host = makeHost();
    // Each notice shows for a few milliseconds only: a busy machine may never poll while the
    // second is up, so record every notice the queue shows.
    auto* queue = host->findChild<NoticeQueue*>();
    QVERIFY(queue);
    QStringList shown;
    connect(queue, &NoticeQueue::currentChanged, this, [&] { shown << queue->message(); });
    auto service = ServiceRegistry::instance().get<SnackBarService>();
    service->show(QStringLiteral("first"), SnackBarType::success);
    service->show(QStringLiteral("second"), SnackBarType::error);
    QCOMPARE(host->property("current").toString(), QStringLiteral("first"));
    QCOMPARE(host->property("pending").toInt(), 1);
    auto* bar = host->findChild<QQuickItem*>("snackBar");
    QCOMPARE(bar->property("color").value<QColor>(), Palette::accentGreen());
    QCOMPARE(bar->property("radius").toReal(), 58.0);
    QTRY_COMPARE(host->property("showing").toBool(), false);
    QCOMPARE(shown, QStringList({QStringLiteral("first"), QStringLiteral("second"), QString()}));
    service->show(QStringLiteral("third"), SnackBarType::error);
    QCOMPARE(bar->property("color").value<QColor>(), Palette::warningRed());
  }

  // The icon is drawn from a picture as large as its device pixels, not scaled up from one half
  // that size.
  void theNoticeIconIsSharpOnHighDpiScreens() {
    QVERIFY(kHighDpi);
    QCOMPARE(qml_->window.devicePixelRatio(), 2.0);
    QQuickItem* host = makeHost();
    ServiceRegistry::instance().get<SnackBarService>()->show(QStringLiteral("sharp"),
                                                             SnackBarType::success);
    auto* icon = host->findChild<QQuickItem*>("noticeIcon");
    QVERIFY(icon);
    QCOMPARE(icon->property("sourceSize").toSize(), QSize(48, 48));
    QTRY_COMPARE(icon->property("status").toInt(), 1);  // Image.Ready
  }

  void copyingEvenAnEmptyTextConfirmsIt() {
    QQuickItem* host = makeHost();
    QQuickItem* copy = qml_->load("CopyClipboard { text: \"\" }");
    QVERIFY(copy);
    QMetaObject::invokeMethod(copy, "activate");
    QCOMPARE(host->property("current").toString(), QStringLiteral("copy_clipboard_snackbar"));
  }
};

QTEST_MAIN(TestSnackBarService)
#include "tst_snack_bar_service.moc"

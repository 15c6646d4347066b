// The start-up floor of this stack: a bare Qt Quick window with one text, built and started the
// way the app is, so that the app's figures can be read against it on the same machine.
//
// With TAVRIN_FRAME_TIMESTAMPS set it prints the same "frame-presented first-frame <ns>" line as
// the app (steady clock, nanoseconds) when its first frame is presented. It runs until it is
// terminated.
#include <QGuiApplication>
#include <QQuickView>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  std::signal(SIGTERM, [](int) { std::_Exit(0); });
  const bool stamps = std::getenv("TAVRIN_FRAME_TIMESTAMPS") != nullptr;
  QQuickView view;
  view.setResizeMode(QQuickView::SizeRootObjectToView);
  QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [stamps, &view] {
    static bool first = true;
    if (!first) return;
    first = false;
    if (stamps) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::fprintf(stderr, "frame-presented first-frame %lld\n",
                   static_cast<long long>(std::chrono::nanoseconds(now).count()));
    }
  });
  view.setSource(QUrl(QStringLiteral("qrc:/Tavrin/Floor/Floor.qml")));
  // The app's window: 300 × 600 at 96 DPI.
  view.resize(300, 600);
  view.show();
  return QGuiApplication::exec();
}

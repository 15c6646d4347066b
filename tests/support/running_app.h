// The whole app in a window of its own at the design size (390×844), against the devserver in
// process on the port this build's app talks to: what the UI tests that start the real app share.
// The configuration goes to a temporary folder and sessions to an in-memory secure store on the
// engine's channel, since no host plugins are loaded; screenshots go under the build folder.
//
//   void initTestCase() { if (!app_.start()) return; ... }
//   void cleanupTestCase() { app_.stop(); }
#pragma once

#include <QPointF>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "tavrin/engine/embedding.h"

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

namespace tavrin {
class AppRouter;
namespace devserver {
class DevServer;
}
}  // namespace tavrin

namespace tavrin::test {

class FakeSecureStore;

class RunningApp {
 public:
  // Puts the test's own channel handlers on the engine's messenger before the app starts.
  using ChannelSetup = std::function<void(engine::BinaryMessenger*)>;

  RunningApp();
  ~RunningApp();

  // Starts the devserver (waiting while another test run holds the port), then the app, and waits
  // for its window and router. False when the test case cannot go on: the failure is recorded, or
  // the test case skipped where this build's backend is not the devserver.
  bool start(const ChannelSetup& setup = {});
  // Ends the app. Handlers the test put on the messenger must be gone first.
  void stop();

  devserver::DevServer& devserver() const { return *_devserver; }
  FakeSecureStore& secureStore() const { return *_secureStore; }
  QQuickWindow* window() const { return _window; }
  QQmlEngine* qmlEngine() const;
  AppRouter& router() const;

  // The first item of that name among the window's QObject children, as QObject::findChild.
  QQuickItem* find(const char* name) const;
  // The first of that name along the visual tree, which also holds the items that Repeaters and
  // list views create without a QObject parent.
  QQuickItem* findItem(const QString& name) const;
  static QQuickItem* findItem(QQuickItem* root, const QString& name);
  // The first visible item of that name along the visual tree; earlier screens may leave hidden
  // ones.
  QQuickItem* findVisible(const char* name) const;

  // A click at the centre of the item, which must be visible.
  void tap(QQuickItem* item);
  // Waits for a visible item of that name, then clicks at its centre.
  void tap(const char* name);
  void tapAt(QPointF scenePoint);

  // Past the splash, whose own navigation would otherwise follow later.
  void waitPastSplash();
  // Signs in through UserProvider with the devserver's e-mail code and waits for the user's
  // record. False when it did not (the failure is recorded).
  bool signIn(const QString& email);
  // Waits for the page transition, then for transitions, sheets and images to settle, and saves
  // the frame as SCREENSHOT_DIR/<name>.png.
  void settleAndSave(const QString& name);

 private:
  void startApp(const ChannelSetup& setup);
  void listenOnBackendPort();
  void signInAs(const QString& email);

  QTemporaryDir _config;
  std::unique_ptr<devserver::DevServer> _devserver;
  std::unique_ptr<FakeSecureStore> _secureStore;
  std::unique_ptr<engine::ViewController> _controller;
  QQuickWindow* _window = nullptr;
};

}  // namespace tavrin::test

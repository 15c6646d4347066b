// The top-level window on Linux. It follows the Windows host's steps (open, create the engine
// view, register plugins and the tunnel channel, show at the first frame, tear down on close); on
// this platform the engine's view is itself the top-level window.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <memory>
#include <string>

#include "tavrin/engine/embedding.h"
#include "window_placement.h"

namespace tavrin::host {

class DesktopTray;

class HostWindow : public QObject {
 public:
  explicit HostWindow(engine::EngineProject project);
  ~HostWindow() override;

  // Creates the engine view at `size` 96-DPI units scaled to the screen nearest `origin`, titles
  // it and centres it in the screen's available area. It stays invisible until the first frame.
  // `minimized` (a start at login) starts it hidden where the desktop has a tray to bring it back
  // from, else iconified; `ShowAndRaise` brings it up.
  bool OpenWindow(const std::string& title, Point origin, Size size, bool minimized = false);
  void SetQuitWhenClosed(bool quit_when_closed) { quit_when_closed_ = quit_when_closed; }
  void ShowHostWindow();
  // Brings the window back, restored and in front, as when another start hands over to this one.
  // `activation_token` is the desktop's token that start received (Wayland), possibly empty.
  void ShowAndRaise(const std::string& activation_token);
  // Asks the window to close as if the user had closed it: with a tray icon that hides it.
  void Close();
  // Closes the window and ends the app, tray or not.
  void Quit();
  void TearDown();

  QWindow* window() const { return window_; }
  // The tray icon and notifications; null without a session bus.
  DesktopTray* tray() const { return tray_.get(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool OnWindowCreated(int width, int height);
  void Raise(const std::string& activation_token);
  void OnWindowDestroyed();

  engine::EngineProject project_;
  std::unique_ptr<engine::ViewController> controller_;
  QPointer<QWindow> window_;
  std::unique_ptr<DesktopTray> tray_;
  bool quit_when_closed_ = false;
  bool quitting_ = false;
};

}  // namespace tavrin::host

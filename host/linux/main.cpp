// The Linux host: opens the window, starts the engine with `app`, runs the event loop.
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "command_line.h"
#include "host_window.h"
#include "single_instance.h"

namespace {

int g_signal_fds[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(g_signal_fds[0], &byte, 1);
}

// SIGTERM and SIGINT end the app as the tray's Quit would (a close only hides the window to the
// tray), so the process ends cleanly with 0.
void CloseOnTerminationSignals(tavrin::host::HostWindow* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte = 0;
    [[maybe_unused]] auto got = ::read(g_signal_fds[1], &byte, 1);
    window->Quit();
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

const char* Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  auto arguments = host::CollectCommandLineArguments(argc, argv);
  // Started at login: the window starts hidden when the desktop has a tray to bring it back
  // from, else iconified.
  const bool minimized =
      std::find(arguments.begin(), arguments.end(), "--minimized") != arguments.end();

  std::string error;
  host::InstanceLock instance;
  const std::string directory =
      host::InstanceDirectory(Environment("XDG_RUNTIME_DIR"), ::getuid(), "/tmp", &error);
  if (!directory.empty()) {
    instance = host::InstanceLock::Acquire(
        directory, host::InstanceKey(Environment("XDG_CONFIG_HOME"), Environment("HOME")), &error);
  }
  if (instance.role() == host::InstanceLock::Role::kSecondary) {
    // A start at login while the app already runs leaves the running window as it is.
    if (minimized) return 0;
    const char* token = Environment("XDG_ACTIVATION_TOKEN");
    if (token == nullptr) token = Environment("DESKTOP_STARTUP_ID");
    // The running copy may itself be starting on a slow machine: wait for it generously.
    if (host::AskRunningInstanceToShow(instance.socket_path(), token != nullptr ? token : "",
                                       std::chrono::seconds(20), &error)) {
      std::fprintf(stderr, "tavrin_vpn: already running; its window was brought forward\n");
      return 0;
    }
    std::fprintf(stderr, "tavrin_vpn: another start is running but did not answer: %s\n",
                 error.c_str());
    return 1;
  }
  if (instance.role() == host::InstanceLock::Role::kFailed) {
    std::fprintf(stderr, "tavrin_vpn: cannot make sure only one copy runs: %s\n", error.c_str());
  }

  // Desktops match the window to its menu entry and icon by this name (the Wayland app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavrinvpn.TavrinVpn"));
  host::HostWindow window(engine::EngineProject::FromRoot("data", std::move(arguments)));
  if (!window.OpenWindow("tavrin_vpn", {0, 0}, {300, 600}, minimized)) return 1;
  std::unique_ptr<host::InstanceListener> listener;
  if (instance.role() == host::InstanceLock::Role::kPrimary) {
    listener = std::make_unique<host::InstanceListener>(
        instance.listen_fd(), [&window](const std::string& token) { window.ShowAndRaise(token); });
  }
  window.SetQuitWhenClosed(true);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  CloseOnTerminationSignals(&window);
  const int status = QGuiApplication::exec();
  listener.reset();
  window.TearDown();
  return status;
}

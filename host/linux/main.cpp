// The Linux host: opens the window, starts the engine with `app`, runs the event loop.
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <csignal>

#include "command_line.h"
#include "host_window.h"

namespace {

int g_signal_fds[2] = {-1, -1};

void OnTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] auto written = ::write(g_signal_fds[0], &byte, 1);
}

// SIGTERM and SIGINT close the window the way the user would, so the process ends cleanly with 0.
void CloseOnTerminationSignals(tavrin::host::HostWindow* window) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0) return;
  auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, window, [window] {
    char byte = 0;
    [[maybe_unused]] auto got = ::read(g_signal_fds[1], &byte, 1);
    window->Close();
  });
  struct sigaction action = {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  auto arguments = host::CollectCommandLineArguments(argc, argv);
  // Desktops match the window to its menu entry and icon by this name (the Wayland app id).
  QGuiApplication::setDesktopFileName(QStringLiteral("com.tavrinvpn.TavrinVpn"));
  host::HostWindow window(engine::EngineProject::FromRoot("data", std::move(arguments)));
  if (!window.OpenWindow("tavrin_vpn", {0, 0}, {300, 600})) return 1;
  window.SetQuitWhenClosed(true);
  QGuiApplication::setQuitOnLastWindowClosed(false);
  CloseOnTerminationSignals(&window);
  const int status = QGuiApplication::exec();
  window.TearDown();
  return status;
}

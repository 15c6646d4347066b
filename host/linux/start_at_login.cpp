/*
 * Switches starting with the desktop session on and off by writing or removing an autostart entry.
 * The file is the only state: the channel handler works out its path from the environment on each
 * call, and its presence is the answer to isEnabled. Enabling passes the running executable's path
 * through the quoting rules into the entry's text, which reaches its place through a temporary
 * file and a rename.
 */
#include "start_at_login.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tavrin/engine/method_channel.h"

namespace tavrin::host {

namespace {

// The Exec key quotes an argument holding anything but plain characters; inside the quotes the
// desktop-entry rules escape ", `, $ and \, and the value's own escaping doubles each backslash.
std::string ExecArgument(const std::string& argument) {
  // An empty argument is not plain: it must appear as a pair of quotes or it would vanish from the
  // command line.
  const bool plain = !argument.empty() && argument.find_first_not_of(
                                              "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                              "0123456789/._-+") == std::string::npos;
  if (plain) return argument;
  std::string quoted = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') {
      // The literal is two backslashes in the file, so $ is written as \\$. Reading the value
      // turns that into \$, and undoing the quotes leaves $.
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      // One backslash becomes four: the value's escaping halves them to two, the quoting to one.
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      // In an Exec key a percent sign starts a field code, and a doubled one stands for itself.
      quoted += "%%";
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string RunningExecutable() {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  // If the link cannot be read, the bare command name is used, which relies on the session's
  // search path.
  return error ? std::string("tavrin-vpn") : path.string();
}

}  // namespace

std::string AutostartEntryPath(const char* config_home, const char* home) {
  std::string folder;
  if (config_home != nullptr && config_home[0] == '/') {
    folder = config_home;
  } else {
    folder = std::string(home != nullptr ? home : "") + "/.config";
  }
  return folder + "/autostart/com.tavrinvpn.TavrinVpn.desktop";
}

std::string AutostartEntry(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Tavrin VPN\n"
         "Comment=Connect to Tavrin VPN servers over IKEv2\n"
         "Exec=" +
         ExecArgument(executable) +
         " --minimized\n"
         "Icon=com.tavrinvpn.TavrinVpn\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

bool IsStartAtLoginEnabled(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool SetStartAtLogin(const std::string& path, bool enabled, const std::string& executable,
                     std::string* error) {
  std::error_code failure;
  if (!enabled) {
    // Removing a file that is not there sets no error, so switching off twice succeeds.
    std::filesystem::remove(path, failure);
    if (failure) *error = path + ": " + failure.message();
    return !failure;
  }
  const std::filesystem::path target(path);
  std::filesystem::create_directories(target.parent_path(), failure);
  if (failure) {
    *error = target.parent_path().string() + ": " + failure.message();
    return false;
  }
  // The temporary file sits beside the target, so the rename stays within one folder and replaces
  // the old entry in a single step.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << AutostartEntry(executable);
    // Flushing brings buffered write errors out before the test below. The enclosing block then
    // closes the file ahead of the rename.
    out.flush();
    if (!out) {
      *error = temporary + ": " + std::strerror(errno);
      std::filesystem::remove(temporary, failure);
      return false;
    }
  }
  std::filesystem::rename(temporary, target, failure);
  if (failure) {
    *error = path + ": " + failure.message();
    std::filesystem::remove(temporary, failure);
    return false;
  }
  return true;
}

void RegisterStartAtLoginChannel(engine::BinaryMessenger* messenger) {
  engine::MethodChannel(messenger, kStartAtLoginChannelName)
      .SetMethodCallHandler(
          [](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            const char* config_home = std::getenv("XDG_CONFIG_HOME");
            const std::string path = AutostartEntryPath(config_home, std::getenv("HOME"));
            if (call.method == "isEnabled") {
              result->Success(engine::EncodableValue(IsStartAtLoginEnabled(path)));
            } else if (call.method == "setEnabled") {
              const auto* enabled = call.arguments.TryAs<bool>();
              // Any argument but a bool is answered with an error before the file is touched.
              if (enabled == nullptr) return result->Error("bad_arguments", "a bool is expected");
              std::string error;
              if (SetStartAtLogin(path, *enabled, RunningExecutable(), &error)) {
                result->Success();
              } else {
                result->Error("io", error);
              }
            } else {
              result->NotImplemented();
            }
          });
}

}  // namespace tavrin::host

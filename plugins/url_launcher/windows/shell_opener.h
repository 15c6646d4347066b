// Opens URLs with the shell's "open" verb, which starts the application registered for the
// URL's scheme. The shell calls go through a table so tests can stand in for them.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string>

#include "url_opener.h"

namespace tavrin::plugins {

struct ShellFunctions {
  // Answers a value above 32 on success, as ShellExecuteW does.
  INT_PTR (*open)(const wchar_t* url);
  // Whether an application is registered for the URL scheme `scheme` (without ':').
  bool (*has_handler)(const wchar_t* scheme);

  static ShellFunctions System();
};

std::unique_ptr<UrlOpener> CreateShellOpener(ShellFunctions functions);

}  // namespace tavrin::plugins

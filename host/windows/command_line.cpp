/*
 * Splits a command line with the shell's own parser and converts what follows the program path to
 * UTF-8, in order. An argument that fails to convert stays in the list as an empty string, so the
 * positions of the others do not shift.
 */
#include "command_line.h"

#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cwchar>

namespace tavrin::host {

std::vector<std::string> CollectCommandLineArguments() {
  return ArgumentsFromCommandLine(GetCommandLineW());
}

std::vector<std::string> ArgumentsFromCommandLine(const wchar_t* command_line) {
  std::vector<std::string> arguments;
  int count = 0;
  wchar_t** split = CommandLineToArgvW(command_line, &count);
  if (split == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromUtf16(split[i]));
  // The pointers and the strings share one block, so a single LocalFree, after the last
  // conversion, releases both.
  LocalFree(split);
  return arguments;
}

std::string Utf8FromUtf16(const wchar_t* text) {
  if (text == nullptr) return {};
  const int units = static_cast<int>(wcsnlen(text, kMaxArgumentUnits));
  if (units == 0) return {};
  // This call only measures. Because the length is explicit, the count includes no terminator.
  const int bytes =
      WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string utf8(static_cast<size_t>(bytes), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, units, utf8.data(), bytes, nullptr,
                          nullptr) != bytes) {
    return {};
  }
  return utf8;
}

}  // namespace tavrin::host

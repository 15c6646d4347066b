// Text conversion for the Windows plugins, which hand the channel's UTF-8 to wide-character
// Win32 and Windows Runtime calls. Header-only: each plugin is a DLL of its own.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace tavrin::plugins {

// Strict UTF-8 to UTF-16: nullopt for malformed input; the empty string stays empty.
inline std::optional<std::wstring> WideFromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return std::nullopt;
  std::wstring wide(static_cast<size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        wide.data(), size);
  return wide;
}

}  // namespace tavrin::plugins

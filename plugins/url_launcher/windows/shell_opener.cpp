/*
 * Turns UTF-8 URLs into wide strings and passes them to two shell calls held in a function table.
 * Open sends the whole URL, CanOpen only its scheme, and text that cannot be converted makes both
 * answer false.
 */
#include "shell_opener.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <optional>

#include "wide_text.h"

namespace tavrin::plugins {
namespace {

INT_PTR SystemOpen(const wchar_t* url) {
  return reinterpret_cast<INT_PTR>(
      ::ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL));
}

bool SystemHasHandler(const wchar_t* scheme) {
  DWORD size = 0;
  // Without an output buffer the call only measures the command: S_FALSE when one exists.
  const HRESULT result =
      ::AssocQueryStringW(ASSOCF_IS_PROTOCOL, ASSOCSTR_COMMAND, scheme, L"open", nullptr, &size);
  // S_FALSE counts as a success code, so SUCCEEDED lets it through.
  return SUCCEEDED(result) && size > 0;
}

class ShellOpener : public UrlOpener {
 public:
  explicit ShellOpener(ShellFunctions functions) : functions_(functions) {}

  bool CanOpen(const std::string& url) override {
    const auto wide = WideFromUtf8(url.substr(0, url.find(':')));
    return wide && functions_.has_handler(wide->c_str());
  }

  bool Open(const std::string& url) override {
    const auto wide = WideFromUtf8(url);
    // ShellExecuteW reports errors as values up to 32, so a non-zero result alone does not mean
    // success.
    return wide && functions_.open(wide->c_str()) > 32;
  }

 private:
  ShellFunctions functions_;
};

}  // namespace

ShellFunctions ShellFunctions::System() { return {&SystemOpen, &SystemHasHandler}; }

std::unique_ptr<UrlOpener> CreateShellOpener(ShellFunctions functions) {
  return std::make_unique<ShellOpener>(functions);
}

std::unique_ptr<UrlOpener> CreatePlatformUrlOpener() {
  return CreateShellOpener(ShellFunctions::System());
}

}  // namespace tavrin::plugins

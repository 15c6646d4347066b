// The platform's way of opening a URL in its default external application.
#pragma once

#include <memory>
#include <string>

namespace tavrin::plugins {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;

  // Whether an application is there to open `url` (already checked by IsLaunchableUrl).
  virtual bool CanOpen(const std::string& url) = 0;
  // Hands `url` to that application; false when it could not be started.
  virtual bool Open(const std::string& url) = 0;
};

// xdg-open on Linux, the shell's "open" verb on Windows.
std::unique_ptr<UrlOpener> CreatePlatformUrlOpener();

}  // namespace tavrin::plugins

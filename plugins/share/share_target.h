// Where a shared link goes: the platform's share facility. Called on the platform thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tavrin::plugins {

struct ShareError {
  std::string code;  // one of the kShare* codes
  std::string message;
};

class ShareTarget {
 public:
  virtual ~ShareTarget() = default;
  // `uri` is non-empty, valid UTF-8. Answers nullopt once the platform has taken it.
  virtual std::optional<ShareError> ShareUri(const std::string& uri) = 0;
};

// The clipboard on Linux, the share sheet on Windows.
std::unique_ptr<ShareTarget> CreatePlatformShareTarget();

}  // namespace tavrin::plugins

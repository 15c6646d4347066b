// Which URLs the launcher hands to the system. A URL reaches an external program (a browser's
// command line on Windows, xdg-open's argument list on Linux), so only web and mail links in
// plain URI characters pass.
#pragma once

#include <string>

namespace tavrin::plugins {

// True for an http or https URL with a host, or a mailto URL, made only of the characters a URI
// may contain (RFC 3986: unreserved, reserved and percent escapes). The scheme is matched without
// regard to case.
bool IsLaunchableUrl(const std::string& url);

}  // namespace tavrin::plugins

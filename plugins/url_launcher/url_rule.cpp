/*
 * Decides whether a URL may be launched, first by its characters, then by its scheme and, for web
 * links, by the presence of a host.
 */
#include "url_rule.h"

#include <cstring>

namespace tavrin::plugins {
namespace {

bool IsUriCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also matches the terminating null, so '\0' has to be ruled out first.
  return c != '\0' && std::strchr("-._~:/?#[]@!$&'()*+,;=%", c) != nullptr;
}

std::string LowerAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

bool IsLaunchableUrl(const std::string& url) {
  for (char c : url) {
    if (!IsUriCharacter(c)) return false;
  }
  const size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  const std::string scheme = LowerAscii(url.substr(0, colon));
  const std::string rest = url.substr(colon + 1);
  if (scheme == "mailto") return true;
  if (scheme != "http" && scheme != "https") return false;
  if (rest.rfind("//", 0) != 0) return false;
  // The authority runs to the first '/', '?' or '#'; its host (after any user info, before any
  // port) must not be empty.
  const std::string authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // With "//me@:80/x" as the rest, the authority is "me@:80" and the part after the last '@' is
  // ":80"; it starts with the port's colon, so the host is empty and the URL is refused.
  const size_t at = authority.rfind('@');
  const std::string host_port = at == std::string::npos ? authority : authority.substr(at + 1);
  return !host_port.empty() && host_port[0] != ':';
}

}  // namespace tavrin::plugins

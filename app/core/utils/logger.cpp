/*
 * Writes developer log lines tagged with the runtime class of the logging object. The
 * implementation's type name is first made readable, then stripped of its outer qualifiers, and
 * the result precedes the message in a single qDebug line.
 */
#include "core/utils/logger.h"

#include <QDebug>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

namespace tavrin {

namespace {

std::string demangle(const char* name) {
#if defined(__GNUG__)
  int status = 0;
  // __cxa_demangle allocates with malloc, so the buffer must be released with free.
  std::unique_ptr<char, decltype(&std::free)> demangled(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  if (status == 0 && demangled) return demangled.get();
  return name;
#else
  // MSVC already gives a readable name, prefixed with its kind.
  std::string_view readable(name);
  for (std::string_view kind : {"class ", "struct ", "union ", "enum "}) {
    if (readable.starts_with(kind)) {
      readable.remove_prefix(kind.size());
      break;
    }
  }
  return std::string(readable);
#endif
}

// Drops the qualifiers of the outermost name only, so "ns::Box<ns::Item>" becomes
// "Box<ns::Item>" and "(anonymous namespace)::Worker" becomes "Worker".
std::string_view withoutNamespaces(std::string_view name) {
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '<' || c == '(' || c == '[') {
      ++depth;
    } else if (c == '>' || c == ')' || c == ']') {
      --depth;
    } else if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      // The last "::" outside brackets wins: in "a::b::C" start moves to 3, then 6, leaving "C".
      start = i + 2;
      ++i;
    }
  }
  return name.substr(start);
}

}  // namespace

QString Logger::tag() const {
  // Inside a base class constructor this still names the base. The string must outlive the view
  // taken from it below.
  const std::string name = demangle(typeid(*this).name());
  const std::string_view bare = withoutNamespaces(name);
  return QString::fromUtf8(bare.data(), qsizetype(bare.size()));
}

void Logger::log(const QString& message) const {
  qDebug().noquote().nospace() << tag() << ": " << message;
}

}  // namespace tavrin

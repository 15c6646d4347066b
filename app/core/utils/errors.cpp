/*
 * Turns exceptions into short text for logs. The functions taking an exception_ptr rethrow it to
 * recover the dynamic type; a standard exception then goes to the reference overload, which asks
 * an AppError for its own name and demangles the runtime type name of others.
 */
#include "core/utils/errors.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tavrin {
namespace {

QString Demangled(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> readable(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  QString text = QString::fromLatin1(status == 0 && readable ? readable.get() : name);
  // The namespace says nothing a reader needs; keep the class name.
  const int template_start = text.indexOf(QLatin1Char('<'));
  // Searching back from the first '<' skips qualifiers inside template arguments. Without one,
  // template_start is -1, which makes lastIndexOf start at the last character.
  const int colons = text.lastIndexOf(QLatin1String("::"), template_start);
  return colons >= 0 ? text.mid(colons + 2) : text;
}

}  // namespace

QString typeNameOf(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const AppError*>(&error)) return ours->typeName();
  return Demangled(typeid(error).name());
}

QString typeNameOf(const std::exception_ptr& error) {
  // rethrow_exception needs a non-null pointer, so null is answered first.
  if (!error) return QStringLiteral("null");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return typeNameOf(e);
  } catch (...) {
    // Something that is not an exception class at all.
    auto* type = abi::__cxa_current_exception_type();
    // A thrown int gives "int".
    return type != nullptr ? Demangled(type->name()) : QStringLiteral("unknown");
  }
}

QString describeError(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    const QString message = QString::fromUtf8(e.what());
    return message.isEmpty() ? typeNameOf(e) : typeNameOf(e) + QStringLiteral(": ") + message;
  } catch (...) {
    return typeNameOf(error);
  }
}

QString errorTypeAndCode(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const PlatformError& platform) {
    return platform.typeName() + QLatin1Char('(') + platform.code() + QLatin1Char(')');
  } catch (...) {
    // Other errors yield the name alone, so no message text gets through.
    return typeNameOf(error);
  }
}

}  // namespace tavrin

// The app's error idiom: exceptions with stable class names. Logs and the diagnostics file record
// only `typeName()`, never the message, which may carry user data.
#pragma once

#include <QString>
#include <exception>
#include <string>

namespace tavrin {

class AppError : public std::exception {
 public:
  explicit AppError(QString message = {})
      : message_(std::move(message)), what_(message_.toStdString()) {}
  const char* what() const noexcept override { return what_.c_str(); }
  const QString& message() const { return message_; }
  virtual QString typeName() const = 0;

 private:
  QString message_;
  std::string what_;
};

// Declares an error class whose type name is its own class name.
#define TAVRIN_ERROR(Name, Base)                                        \
  class Name : public Base {                                            \
   public:                                                              \
    using Base::Base;                                                   \
    QString typeName() const override { return QStringLiteral(#Name); } \
  };

// A call on a platform channel that the host answered with an error.
class PlatformError : public AppError {
 public:
  PlatformError(QString code, QString message, QString details = {})
      : AppError(message), code_(std::move(code)), details_(std::move(details)) {}
  QString typeName() const override { return QStringLiteral("PlatformError"); }
  const QString& code() const { return code_; }
  const QString& details() const { return details_; }

 private:
  QString code_;
  QString details_;
};

TAVRIN_ERROR(MissingPluginError, AppError)
TAVRIN_ERROR(FormatError, AppError)
TAVRIN_ERROR(TypeError, AppError)
TAVRIN_ERROR(FileSystemError, AppError)
TAVRIN_ERROR(EnvFileError, AppError)
// Work whose holder was disposed while it waited: it unwinds, and nobody needs to hear of it.
TAVRIN_ERROR(DisposedError, AppError)

// The stable type name of any error: ours report their own, others their demangled C++ name.
QString typeNameOf(const std::exception& error);
QString typeNameOf(const std::exception_ptr& error);

// For the developer log: the type name, then ": " and the message when there is one.
QString describeError(const std::exception_ptr& error);
// For logs that must not carry messages: the type name, with a platform error's code in
// parentheses, e.g. "PlatformError(691)".
QString errorTypeAndCode(const std::exception_ptr& error);

}  // namespace tavrin

// A backend envelope that reports failure on the e-mail sign-in endpoints.
#pragma once

#include <QStringList>

#include "core/utils/errors.h"

namespace tavrin {

class UserException : public AppError {
 public:
  explicit UserException(QStringList errors)
      : AppError(errors.isEmpty() ? QString() : errors.first()), _errors(std::move(errors)) {}

  QString typeName() const override { return QStringLiteral("UserException"); }

  // The envelope's "errors"; screens show the first one.
  const QStringList& errors() const { return _errors; }

 private:
  QStringList _errors;
};

}  // namespace tavrin

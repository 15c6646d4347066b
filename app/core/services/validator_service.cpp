#include "core/services/validator_service.h"

#include <QRegularExpression>

namespace tavrin {

bool ValidatorService::isValidEmail(const QString& text) {
  // ASCII classes only (no Unicode properties), case-sensitive, single-line.
  static const QRegularExpression pattern(QStringLiteral(
      R"RE(^(([^<>()[\]\\.,;:\s@\"]+(\.[^<>()[\]\\.,;:\s@\"]+)*)|(\".+\"))@((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))$)RE"));
  const QRegularExpressionMatch match = pattern.match(text);
  // PCRE's "$" also matches before a final line feed; the match must cover the whole text.
  return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

}  // namespace tavrin

#include "core/services/validator_service.h"

#include <QRegularExpression>

namespace tavrin {

bool ValidatorService::isValidEmail(const QString& text) {
  // The regular expression engine's "\s" and "." are narrower and wider than they look: "\s"
  // misses the Unicode spaces (a no-break space pasted from a web page would pass as part of the
  // name) and "." takes carriage returns and the Unicode line separators. Both are spelled out.
  static const QString space =
      QStringLiteral(R"RE(\s\x{0085}\x{00A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})RE");
  // Inside quotes an ordinary space is allowed, nothing else that breaks or hides.
  static const QString quoted = QStringLiteral(
      R"RE([^\r\n\x{0085}\x{00A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF}])RE");
  static const QString unquoted = QStringLiteral(R"RE([^<>()[\]\\.,;:)RE") + space +
                                  QStringLiteral(R"RE(@\"])RE");
  // Case-sensitive and single-line; the letter classes are ASCII.
  static const QRegularExpression pattern(
      QStringLiteral("^((%1+(\\.%1+)*)|(\"%2+\"))@((\\[[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\])|(([a-zA-Z\\-0-9]+\\.)+[a-zA-Z]{2,}))$")
          .arg(unquoted, quoted));
  const QRegularExpressionMatch match = pattern.match(text);
  // PCRE's "$" also matches before a final line feed; the match must cover the whole text.
  return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

}  // namespace tavrin

#include "core/services/validator_service.h"

#include <QRegularExpression>

namespace tavrin {

namespace {

// The regular expression engine's "\s" misses the Unicode spaces (a no-break space pasted from a
// web page would pass as part of a name) and its "." takes carriage returns and the Unicode line
// separators; these are spelled out instead.
constexpr char kUnicodeSpaces[] =
    R"(\x{0085}\x{00A0}\x{1680}\x{2000}-\x{200A}\x{2028}\x{2029}\x{202F}\x{205F}\x{3000}\x{FEFF})";

QRegularExpression emailPattern() {
  const QString spaces = QString::fromLatin1(kUnicodeSpaces);
  // A local-part character outside quotes: no specials, no space of any kind.
  const QString unquoted = QStringLiteral(R"([^<>()[\]\\.,;:\s@"%1])").arg(spaces);
  // Inside quotes an ordinary space is allowed; nothing that breaks the line or hides.
  const QString quoted = QStringLiteral(R"([^\r\n%1])").arg(spaces);
  const QString local = QStringLiteral(R"((%1+(\.%1+)*)|("%2+"))").arg(unquoted, quoted);
  const QString domain = QStringLiteral(
      R"((\[[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\.[0-9]{1,3}\])|(([a-zA-Z\-0-9]+\.)+[a-zA-Z]{2,}))");
  // Case-sensitive and single-line; the letter classes are ASCII.
  return QRegularExpression(QStringLiteral("^(%1)@(%2)$").arg(local, domain));
}

}  // namespace

bool ValidatorService::isValidEmail(const QString& text) {
  static const QRegularExpression pattern = emailPattern();
  const QRegularExpressionMatch match = pattern.match(text);
  // PCRE's "$" also matches before a final line feed; the match must cover the whole text.
  return match.hasMatch() && match.capturedStart() == 0 && match.capturedLength() == text.size();
}

}  // namespace tavrin

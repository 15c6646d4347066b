// Checks on what the user types before anything is sent.
#pragma once

#include <QString>

namespace tavrin {

class ValidatorService {
 public:
  // True when the whole text is an e-mail address of the accepted shape: a dotted or quoted local
  // part, then a domain of dotted labels ending in two or more letters, or a bracketed IPv4
  // literal.
  static bool isValidEmail(const QString& text);
};

}  // namespace tavrin

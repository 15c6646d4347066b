// Locale settings of the application shell.
#pragma once

#include <QList>
#include <QString>

namespace tavrin {

// A locale as the shell uses it: language code and optional country code.
struct AppLocale {
  QString languageCode;
  QString countryCode;

  // "en-US", or "en" without a country.
  QString tag() const {
    return countryCode.isEmpty() ? languageCode : languageCode + QLatin1Char('-') + countryCode;
  }
  // Accepts "en-US", "en_US" and "en".
  static AppLocale fromTag(const QString& tag);
  friend bool operator==(const AppLocale& a, const AppLocale& b) {
    return a.languageCode == b.languageCode && a.countryCode == b.countryCode;
  }
};

// Every Language in declaration order, English (United States) first.
const QList<AppLocale>& supportedLocales();
// English (United States).
AppLocale fallbackLocale();

}  // namespace tavrin

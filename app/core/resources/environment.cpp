/*
 * Builds AppLocale values from text tags and derives the supported locales from the language
 * table.
 */
#include "core/resources/environment.h"

#include "core/resources/language.h"

namespace tavrin {

AppLocale AppLocale::fromTag(const QString& tag) {
  // value() yields an empty string past the end, so "en" gets an empty country; "zh-Hans-CN" keeps
  // only zh and Hans.
  const QStringList parts = QString(tag).replace(QLatin1Char('_'), QLatin1Char('-')).split('-');
  return {parts.value(0), parts.value(1)};
}

const QList<AppLocale>& supportedLocales() {
  static const QList<AppLocale> locales = [] {
    QList<AppLocale> list;
    for (const auto& language : languages()) {
      list.append({QString::fromLatin1(language.code), QString::fromLatin1(language.countryCode)});
    }
    return list;
  }();
  return locales;
}

AppLocale fallbackLocale() { return {QStringLiteral("en"), QStringLiteral("US")}; }

}  // namespace tavrin

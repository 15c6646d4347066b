/*
 * Holds the fixed table of interface languages and builds locale tags and flag icon paths from it.
 * A Language value serves as the index into the table, so both helpers reach their row through
 * info() without a search. The supported locales are built from the same table.
 */
#include "core/resources/language.h"

namespace tavrin {

const std::array<LanguageInfo, kLanguageCount>& languages() {
  // Rows must stand in the enum's order, because info() never checks the language field. A new
  // language needs an enumerator, a row at the same position and a higher kLanguageCount; with a
  // row too few, the last entry would hold null strings.
  static const std::array<LanguageInfo, kLanguageCount> table = {{
      {Language::english, "en", "English", "US"},
      {Language::arabic, "ar", "العربية", "AE"},
      {Language::german, "de", "Deutsch", "DE"},
      {Language::spanish, "es", "Español", "ES"},
      {Language::french, "fr", "Français", "FR"},
      {Language::hebrew, "he", "עברית", "IL"},
      {Language::russian, "ru", "Русский", "RU"},
      {Language::turkish, "tr", "Türkçe", "TR"},
      {Language::chinese, "zh", "中文", "CN"},
      {Language::portuguese, "pt", "Português", "PT"},
      {Language::japanese, "ja", "日本語", "JP"},
      {Language::korean, "ko", "한국어", "KR"},
      {Language::italian, "it", "Italiano", "IT"},
      {Language::hindi, "hi", "हिन्दी", "IN"},
      {Language::polish, "pl", "Polski", "PL"},
      {Language::dutch, "nl", "Nederlands", "NL"},
      {Language::thai, "th", "ไทย", "TH"},
      {Language::vietnamese, "vi", "Tiếng Việt", "VN"},
      {Language::swedish, "sv", "Svenska", "SE"},
      {Language::bengali, "bn", "বাংলা", "BD"},
      {Language::urdu, "ur", "اردو", "PK"},
      {Language::slovak, "sk", "Slovenčina", "SK"},
      {Language::romanian, "ro", "Română", "RO"},
      {Language::punjabi, "pa", "ਪੰਜਾਬੀ", "IN"},
      {Language::norwegian, "nb", "Norsk", "NO"},
      {Language::malay, "ms", "Bahasa Melayu", "MY"},
      {Language::indonesian, "id", "Bahasa Indonesia", "ID"},
      {Language::hungarian, "hu", "Magyar", "HU"},
      {Language::croatian, "hr", "Hrvatski", "HR"},
      {Language::finnish, "fi", "Suomi", "FI"},
      {Language::greek, "el", "Ελληνικά", "GR"},
      {Language::danish, "da", "Dansk", "DK"},
      {Language::czech, "cs", "Čeština", "CZ"},
      {Language::catalan, "ca", "Català", "ES"},
  }};
  return table;
}

// Language::german has the value 2 and so picks the third row, "de". The index is not
// range-checked.
const LanguageInfo& info(Language language) { return languages()[static_cast<size_t>(language)]; }

QString localeTag(Language language) {
  const auto& i = info(language);
  return QString::fromLatin1(i.code) + QLatin1Char('-') + QString::fromLatin1(i.countryCode);
}

QString flagIcon(Language language) {
  return QStringLiteral("assets/icons/languages/") + QString::fromLatin1(info(language).code) +
         QStringLiteral(".svg");
}

}  // namespace tavrin

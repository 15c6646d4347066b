// The offered interface languages, in the order of the language screen and the supported locales.
#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <array>

namespace tavrin {

enum class Language {
  english,
  arabic,
  german,
  spanish,
  french,
  hebrew,
  russian,
  turkish,
  chinese,
  portuguese,
  japanese,
  korean,
  italian,
  hindi,
  polish,
  dutch,
  thai,
  vietnamese,
  swedish,
  bengali,
  urdu,
  slovak,
  romanian,
  punjabi,
  norwegian,
  malay,
  indonesian,
  hungarian,
  croatian,
  finnish,
  greek,
  danish,
  czech,
  catalan,
};

struct LanguageInfo {
  Language language;
  const char* code;         // language code; also names the flag icon and the remote set
  const char* shownName;    // the language's own name, UTF-8
  const char* countryCode;  // the locale's country
};

inline constexpr int kLanguageCount = 34;

const std::array<LanguageInfo, kLanguageCount>& languages();
const LanguageInfo& info(Language language);

// "en-US": the locale's tag, which also names the language's asset file.
QString localeTag(Language language);
// The flag icon below the assets folder, e.g. "assets/icons/languages/en.svg".
QString flagIcon(Language language);

}  // namespace tavrin

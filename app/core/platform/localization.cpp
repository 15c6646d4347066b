/*
 * Keeps the current locale with its texts and serves them to Qt's translation lookups and to QML.
 * init() only picks a locale; start() and setLocale() bring in texts through _load(), which
 * replaces texts and locale together once the loader has answered. _apply() then sets the layout
 * direction, has the engine re-evaluate its texts and emits localeChanged. setInstance() must run
 * before QML first asks for the singleton, because create() hands out that pointer.
 */
#include "core/platform/localization.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QTranslator>

#include "core/async/spawn.h"
#include "core/platform/preferences_store.h"
#include "core/resources/language.h"
#include "core/utils/errors.h"

namespace tavrin {
namespace {

Localization* g_instance = nullptr;

std::optional<AppLocale> Supported(const AppLocale& wanted) {
  for (const auto& locale : supportedLocales()) {
    if (locale == wanted) return locale;
  }
  return std::nullopt;
}

// Looks at the language code alone, so where a language is offered for several regions the first
// entry in supportedLocales() wins.
std::optional<AppLocale> FirstWithLanguage(const QString& languageCode) {
  for (const auto& locale : supportedLocales()) {
    if (locale.languageCode == languageCode) return locale;
  }
  return std::nullopt;
}

}  // namespace

// Answers every lookup, whatever the QML file, with the text of the key in the current language.
class Localization::Translator : public QTranslator {
 public:
  explicit Translator(const Localization* owner) : owner_(owner) {}
  // The context is ignored, so one key has the same text everywhere. An unknown key gives a null
  // string, on which Qt falls back to the source text, that is, the key.
  QString translate(const char*, const char* sourceText, const char*, int) const override {
    return owner_->lookup(QString::fromUtf8(sourceText));
  }
  // QTranslator counts itself empty while no translation file is loaded; the texts here come from
  // the owner instead.
  bool isEmpty() const override { return false; }

 private:
  const Localization* owner_;
};

Localization::Localization(PreferencesStore* preferences, QString assetsRoot)
    : preferences_(preferences),
      assetsRoot_(std::move(assetsRoot)),
      loader_(std::make_unique<AssetTranslationLoader>(assetsRoot_)),
      translator_(std::make_unique<Translator>(this)),
      locale_(fallbackLocale()) {}

Localization::~Localization() {
  // Lookups reach texts_ through the translator, so it leaves the application before the members
  // are destroyed.
  QCoreApplication::removeTranslator(translator_.get());
  if (g_instance == this) g_instance = nullptr;
}

void Localization::init(const QLocale& system) {
  if (auto saved = preferences_->getString(QString::fromLatin1(kLocaleKey))) {
    if (auto locale = Supported(AppLocale::fromTag(*saved))) {
      locale_ = *locale;
      return;
    }
  }
  // QLocale already reads legacy codes ("iw", "no") as their current form.
  const AppLocale system_locale = AppLocale::fromTag(system.name());
  locale_ = FirstWithLanguage(system_locale.languageCode).value_or(fallbackLocale());
}

void Localization::setLoader(std::unique_ptr<TranslationLoader> loader) {
  loader_ = std::move(loader);
}

void Localization::attach(QQmlEngine* engine) {
  engine_ = engine;
  QCoreApplication::installTranslator(translator_.get());
  // Texts may have been loaded before the engine came, so the current state is applied at once.
  _apply();
}

QCoro::Task<void> Localization::start() {
  // GCC 12 cannot compile co_await inside a condition: each awaited step gets its own statement.
  const bool loaded = co_await _load(locale_);
  if (loaded) co_return;
  // When the fallback itself has just failed, loading it again is skipped.
  if (!(locale_ == fallbackLocale())) {
    const bool fallback_loaded = co_await _load(fallbackLocale());
    if (fallback_loaded) co_return;
  }
  // Without any texts the keys show through; the app stays usable.
  texts_.clear();
  // A failed load leaves locale_ alone, so the layout direction still follows the locale chosen
  // earlier.
  _apply();
}

QCoro::Task<bool> Localization::setLocale(AppLocale locale) {
  const auto supported = Supported(locale);
  if (!supported) co_return false;
  const bool loaded = co_await _load(*supported);
  if (!loaded) co_return false;
  // Stored only after the load succeeded, so a locale without loadable texts is not remembered. If
  // storing throws, the caller gets the exception while the new language is already showing.
  co_await preferences_->setString(QString::fromLatin1(kLocaleKey), supported->tag());
  co_return true;
}

void Localization::startSetLocale(const QString& tag) {
  if (switching_) return;
  switching_ = true;
  emit switchingChanged();
  // The pointer and the locale are parameters, not captures: parameters are copied into the
  // coroutine frame, while captures would die with the temporary lambda at the first suspension.
  spawn([](QPointer<Localization> self, AppLocale locale) -> QCoro::Task<void> {
    bool switched = false;
    try {
      QCoro::Task<bool> switching = self->setLocale(locale);
      switched = co_await switching;
    } catch (const std::exception& error) {
      // The texts may be in place while the choice could not be kept; the switch is over.
      qWarning().noquote() << "Localization: cannot keep the chosen locale:" << error.what();
    }
    if (!self) co_return;
    // Cleared before the signals go out, so that a handler of either one can start the next
    // switch.
    self->switching_ = false;
    emit self->switchingChanged();
    emit self->localeSwitched(switched);
  }(this, AppLocale::fromTag(tag)));
}

QVariantList Localization::languages() {
  QVariantList list;
  for (const LanguageInfo& language : tavrin::languages()) {
    list << QVariantMap{{QStringLiteral("code"), QString::fromLatin1(language.code)},
                        {QStringLiteral("name"), QString::fromUtf8(language.shownName)},
                        {QStringLiteral("tag"), tavrin::localeTag(language.language)},
                        {QStringLiteral("flag"), flagIcon(language.language)}};
  }
  return list;
}

QCoro::Task<bool> Localization::_load(AppLocale locale) {
  try {
    Translations texts = co_await loader_->load(QString::fromLatin1(kTranslationsPath), locale);
    // Nothing is changed until the load has returned, and _apply() comes last because
    // retranslating looks up every bound text again.
    texts_ = std::move(texts);
    locale_ = locale;
    _apply();
    co_return true;
  } catch (const std::exception& error) {
    qWarning().noquote() << "Localization: cannot load" << locale.tag() << "texts:" << error.what();
    co_return false;
  }
}

void Localization::_apply() {
  QGuiApplication::setLayoutDirection(rightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
  if (engine_) engine_->retranslate();
  emit localeChanged();
}

bool Localization::rightToLeft() const {
  const QString& code = locale_.languageCode;
  return code == QLatin1String("ar") || code == QLatin1String("he") || code == QLatin1String("ur");
}

QString Localization::text(const QString& key, const QVariant& arguments) const {
  const QString text = texts_.value(key, key);
  return arguments.isValid() ? format(text, arguments) : text;
}

// Fills placeholders in one pass, so braces inside an inserted value are not expanded. With the
// list [3], "{} of {}" becomes "3 of {}": the second pair finds no item left and is copied as it
// stands. With the map {count: 3}, "{count} left" becomes "3 left", and an unknown name keeps its
// braces.
QString Localization::format(const QString& text, const QVariant& arguments) {
  const QVariantMap named = arguments.toMap();
  const QVariantList positional = arguments.toList();
  QString out;
  out.reserve(text.size());
  qsizetype next_positional = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('{')) {
      const qsizetype close = text.indexOf(QLatin1Char('}'), i + 1);
      // Without a closing brace indexOf gives -1, and the opening one is copied like any other
      // character.
      if (close > i) {
        const QString name = text.mid(i + 1, close - i - 1);
        if (name.isEmpty() && next_positional < positional.size()) {
          out += positional.at(next_positional++).toString();
          // Moves to the closing brace; the loop's own increment then steps past it.
          i = close;
          continue;
        }
        if (!name.isEmpty() && named.contains(name)) {
          out += named.value(name).toString();
          i = close;
          continue;
        }
      }
    }
    out += text[i];
  }
  return out;
}

Localization* Localization::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT_X(g_instance != nullptr, "I18n", "created before the app set it up");
  // The app owns this instance; without the call the QML engine could take it over and delete it.
  QJSEngine::setObjectOwnership(g_instance, QJSEngine::CppOwnership);
  return g_instance;
}

void Localization::setInstance(Localization* instance) { g_instance = instance; }

}  // namespace tavrin

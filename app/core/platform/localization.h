// The localization facility, `I18n` in QML: the current locale, its texts, the chosen locale kept
// in the preferences store under "locale", and right-to-left layout for Arabic, Hebrew and Urdu.
//
// QML writes visible texts as qsTr("key"): the facility answers Qt's translation lookups, so a
// language switch re-evaluates every bound text at once through QQmlEngine::retranslate().
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <memory>

#include "core/platform/translation_loader.h"
#include "core/resources/environment.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class PreferencesStore;

class Localization : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(I18n)
  QML_SINGLETON
  Q_PROPERTY(QString localeTag READ localeTag NOTIFY localeChanged)
  Q_PROPERTY(bool rightToLeft READ rightToLeft NOTIFY localeChanged)
  // The offered languages in their fixed order: [{code, name, tag, flag}].
  Q_PROPERTY(QVariantList languages READ languages CONSTANT)
  // True while a switch started from QML is loading its texts.
  Q_PROPERTY(bool switching READ switching NOTIFY switchingChanged)

 public:
  static constexpr const char* kLocaleKey = "locale";
  static constexpr const char* kTranslationsPath = "assets/languages";

  Localization(PreferencesStore* preferences, QString assetsRoot);
  ~Localization() override;

  // Chooses the locale: the saved choice when it is still supported, else the first supported
  // locale with the system's language, else English (United States). Loads no texts yet.
  void init(const QLocale& system);

  void setLoader(std::unique_ptr<TranslationLoader> loader);
  // Answers Qt's translation lookups for `engine` and re-evaluates its texts on every change.
  void attach(QQmlEngine* engine);

  // Loads the texts of the current locale; when that fails, those of the fallback locale.
  QCoro::Task<void> start();
  // Switches to `locale` once its texts are loaded and remembers the choice. A failed load keeps
  // the current language and answers false.
  QCoro::Task<bool> setLocale(AppLocale locale);

  // setLocale for QML, by tag ("ar-AE"); answers with localeSwitched once the switch is over,
  // whatever its outcome. A call while a switch is running is ignored.
  Q_INVOKABLE void startSetLocale(const QString& tag);

  static QVariantList languages();
  bool switching() const { return switching_; }

  AppLocale locale() const { return locale_; }
  QString localeTag() const { return locale_.tag(); }
  bool rightToLeft() const;

  // The text of `key` in the current language, the key itself when there is none, with
  // arguments filled in (see format).
  Q_INVOKABLE QString text(const QString& key, const QVariant& arguments = {}) const;
  // "{name}" takes the value of a map entry; "{}" takes the next list item.
  Q_INVOKABLE static QString format(const QString& text, const QVariant& arguments);

  QString lookup(const QString& key) const { return texts_.value(key); }

  // The QML singleton is the instance the app created.
  static Localization* create(QQmlEngine*, QJSEngine*);
  static void setInstance(Localization* instance);

 signals:
  void localeChanged();
  void switchingChanged();
  void localeSwitched(bool switched);

 private:
  class Translator;

  QCoro::Task<bool> _load(AppLocale locale);
  void _apply();

  PreferencesStore* preferences_;
  QString assetsRoot_;
  std::unique_ptr<TranslationLoader> loader_;
  std::unique_ptr<Translator> translator_;
  QPointer<QQmlEngine> engine_;
  AppLocale locale_;
  Translations texts_;
  bool switching_ = false;
};

}  // namespace tavrin

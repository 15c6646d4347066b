/*
 * Takes one language row from the user's choice to the outcome. choose() marks the row and starts
 * the switch through the steps; the outcome reaches onSwitched(), where the mark decides whether
 * this row acts on it. Only the default constructor connects to the localization facility, so a
 * row built over its own steps must be told the outcome.
 */
#include "core/providers/language_choice.h"

#include "core/platform/localization.h"
#include "core/services/snack_bar_service.h"
#include "router/app_router.h"

namespace tavrin {

LanguageChoiceSteps LanguageChoiceSteps::application() {
  const auto i18n = [] { return Localization::create(nullptr, nullptr); };
  LanguageChoiceSteps steps;
  steps.isSwitching = [i18n] { return i18n()->switching(); };
  steps.switchTo = [i18n](const QString& tag) { i18n()->startSetLocale(tag); };
  steps.leave = [] { AppRouter::create(nullptr, nullptr)->pop(); };
  steps.showError = [i18n](const QString& key) {
    SnackBarService::create(nullptr, nullptr)->show(i18n()->text(key), SnackBarType::error);
  };
  return steps;
}

LanguageChoice::LanguageChoice(QObject* parent)
    : LanguageChoice(LanguageChoiceSteps::application(), parent) {
  connect(Localization::create(nullptr, nullptr), &Localization::localeSwitched, this,
          &LanguageChoice::onSwitched);
}

LanguageChoice::LanguageChoice(LanguageChoiceSteps steps, QObject* parent)
    : QObject(parent), _steps(std::move(steps)) {}

void LanguageChoice::setTag(const QString& tag) {
  if (tag == _tag) return;
  _tag = tag;
  emit tagChanged();
}

void LanguageChoice::choose() {
  if (_tag.isEmpty() || _steps.isSwitching()) return;
  // Set before the switch starts, so an outcome that arrives during switchTo() still finds the row
  // marked.
  _choosing = true;
  emit choosingChanged();
  emit chosen();
  _steps.switchTo(_tag);
}

void LanguageChoice::onSwitched(bool switched) {
  if (!_choosing) return;
  // Cleared before the steps run, so one choice is answered once.
  _choosing = false;
  emit choosingChanged();
  if (switched) {
    _steps.leave();
  } else {
    _steps.showError(QString::fromLatin1(kFailedKey));
    emit failed();
  }
}

}  // namespace tavrin

/*
 * Follows one country request at a time from submission to answer. submit() remembers the name it
 * sent, and onRequestFinished() compares answers with that name before it acts on them. Only the
 * default constructor listens to the servers provider; a form built over its own steps must be
 * handed its answers.
 */
#include "core/providers/country_request_form.h"

#include <QCoreApplication>

#include "core/providers/servers_provider.h"
#include "core/services/snack_bar_service.h"

namespace tavrin {

CountryRequestSteps CountryRequestSteps::application() {
  // The provider is looked up at each call, not when the steps are built.
  const auto servers = [] { return ServersProvider::create(nullptr, nullptr); };
  CountryRequestSteps steps;
  steps.isRequesting = [servers] { return servers()->isRequestingCountry(); };
  steps.request = [servers](const QString& name) { servers()->startRequestCountry(name); };
  steps.showError = [](const QString& key) {
    // The localization facility answers Qt's lookups.
    const QByteArray utf8 = key.toUtf8();
    SnackBarService::create(nullptr, nullptr)
        ->show(QCoreApplication::translate("CountryRequestForm", utf8.constData()),
               SnackBarType::error);
  };
  return steps;
}

CountryRequestForm::CountryRequestForm(QObject* parent)
    : CountryRequestForm(CountryRequestSteps::application(), parent) {
  connect(ServersProvider::create(nullptr, nullptr), &ServersProvider::countryRequestFinished, this,
          &CountryRequestForm::onRequestFinished);
}

CountryRequestForm::CountryRequestForm(CountryRequestSteps steps, QObject* parent)
    : QObject(parent), _steps(std::move(steps)) {}

void CountryRequestForm::setText(const QString& text) {
  if (text == _text) return;
  _text = text;
  emit changed();
}

void CountryRequestForm::submit() {
  const QString name = countryName();
  if (name.isEmpty() || _steps.isRequesting()) return;
  // Recorded before the request starts: an answer arriving during the call would otherwise find no
  // pending name and be dropped.
  _pendingName = name;
  emit changed();
  _steps.request(name);
}

void CountryRequestForm::onRequestFinished(const QString& countryName, bool accepted) {
  // With "Peru" pending, an answer for "Chile" changes nothing and the wait goes on.
  if (_pendingName.isEmpty() || countryName != _pendingName) return;
  _pendingName.clear();
  emit changed();
  if (accepted) {
    emit succeeded();
  } else {
    _steps.showError(QString::fromLatin1(kFailedKey));
  }
}

}  // namespace tavrin

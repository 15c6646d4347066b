/*
 * Keeps the two start-up choices in memory for QML and carries changes out to the host's entry and
 * the preferences. The constructor takes the stored choices, and init then corrects the autostart
 * one from the host. The coroutines do the work, and the functions QML calls only launch them. The
 * properties share one change signal.
 */
#include "core/providers/startup_provider.h"

#include <QQmlEngine>

#include "core/async/spawn.h"
#include "core/platform/start_at_login.h"
#include "core/services/preferences_service.h"
#include "core/utils/errors.h"

namespace tavrin {

namespace {
std::function<StartupProvider*()> g_lookup;
}  // namespace

StartupProvider::StartupProvider(std::shared_ptr<PreferencesService> preferences,
                                 std::shared_ptr<StartAtLogin> startAtLogin)
    : _preferences(std::move(preferences)), _startAtLoginEntry(std::move(startAtLogin)) {
  _startAtLogin = _preferences->getStartAtLogin();
  _connectOnStart = _preferences->getConnectOnStart();
}

QCoro::Task<void> StartupProvider::init() {
  try {
    const bool present = co_await _startAtLoginEntry->isEnabled();
    // With true stored but the entry gone, the host's false becomes the shown value and then
    // replaces the stored one.
    if (present != _startAtLogin) {
      _startAtLogin = present;
      emit changed();
      co_await _preferences->setStartAtLogin(present);
    }
  } catch (const MissingPluginError&) {
    _startAtLoginAvailable = false;
    emit changed();
  } catch (const std::exception& error) {
    log(QStringLiteral("the autostart entry could not be read: ") + typeNameOf(error));
  }
}

QCoro::Task<void> StartupProvider::setStartAtLogin(bool enabled) {
  if (_changingStartAtLogin) co_return;
  _changingStartAtLogin = true;
  emit changed();
  try {
    co_await _startAtLoginEntry->setEnabled(enabled);
  } catch (...) {
    // The choice still has its old value here, so the signal makes bindings read that again before
    // the error goes on to the caller.
    _changingStartAtLogin = false;
    emit changed();
    throw;
  }
  _changingStartAtLogin = false;
  _startAtLogin = enabled;
  emit changed();
  co_await _preferences->setStartAtLogin(enabled);
}

QCoro::Task<void> StartupProvider::setConnectOnStart(bool enabled) {
  if (_connectOnStart == enabled) co_return;
  _connectOnStart = enabled;
  emit changed();
  co_await _preferences->setConnectOnStart(enabled);
}

QCoro::Task<void> StartupProvider::connectIfAsked(bool startedSignedIn, CanDial canDial,
                                                  Dial dial) {
  if (_startDialConsidered) co_return;
  // Spent before the conditions are checked: a first call with startedSignedIn false uses up the
  // chance, and a later one with true dials nothing.
  _startDialConsidered = true;
  if (!_connectOnStart || !startedSignedIn || !canDial()) co_return;
  log(QStringLiteral("dialing the last server on start"));
  co_await dial();
}

void StartupProvider::startSetStartAtLogin(bool enabled) {
  // Passed as parameters, not captured: a coroutine copies its parameters into its frame, while
  // captures would go with the temporary lambda.
  spawn([](StartupProvider* self, bool enabled) -> QCoro::Task<void> {
    try {
      co_await self->setStartAtLogin(enabled);
    } catch (const std::exception& error) {
      self->log(QStringLiteral("the autostart entry could not be changed: ") + typeNameOf(error));
      if (self->_showError) self->_showError(QString::fromLatin1(kStartAtLoginFailedKey));
    }
  }(this, enabled));
}

void StartupProvider::startSetConnectOnStart(bool enabled) { spawn(setConnectOnStart(enabled)); }

void StartupProvider::setLookup(std::function<StartupProvider*()> lookup) {
  g_lookup = std::move(lookup);
}

StartupProvider* StartupProvider::create(QQmlEngine*, QJSEngine*) {
  Q_ASSERT_X(g_lookup, "StartupProvider", "no state tree to look the holder up in");
  StartupProvider* provider = g_lookup();
  // The state tree owns the holder; without this the QML engine could take it for its own and
  // delete it.
  QQmlEngine::setObjectOwnership(provider, QQmlEngine::CppOwnership);
  return provider;
}

}  // namespace tavrin

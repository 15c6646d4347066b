// The account view's two start-up choices: start hidden with the desktop session, and dial the
// last server when the app starts signed in. Both are kept in the preferences; the session's
// autostart entry itself belongs to the host and is reached through `StartAtLogin`.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <memory>

#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

class PreferencesService;
class StartAtLogin;

class StartupProvider : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(bool startAtLogin READ startAtLogin NOTIFY changed)
  Q_PROPERTY(bool connectOnStart READ connectOnStart NOTIFY changed)
  // False when the host has no way to start the app at login; the row is not shown then.
  Q_PROPERTY(bool isStartAtLoginAvailable READ isStartAtLoginAvailable NOTIFY changed)
  // True while a change of the autostart entry is being written.
  Q_PROPERTY(bool isChangingStartAtLogin READ isChangingStartAtLogin NOTIFY changed)

 public:
  // Whether a dial makes sense now (a server is selected and no tunnel is up), and the dial.
  using CanDial = std::function<bool()>;
  using Dial = std::function<QCoro::Task<void>()>;
  // Shows an error notice with the translated text of `key`.
  using ShowError = std::function<void(const QString& key)>;

  // The notice for a switch of the autostart entry that the host could not carry out.
  static constexpr const char* kStartAtLoginFailedKey = "start_at_login_failed";

  StartupProvider(std::shared_ptr<PreferencesService> preferences,
                  std::shared_ptr<StartAtLogin> startAtLogin);

  // Reads both choices. The session's entry wins over the stored choice: the desktop's own
  // settings may have removed it. Never fails.
  QCoro::Task<void> init();

  bool startAtLogin() const { return _startAtLogin; }
  bool connectOnStart() const { return _connectOnStart; }
  bool isChangingStartAtLogin() const { return _changingStartAtLogin; }
  bool isStartAtLoginAvailable() const { return _startAtLoginAvailable; }

  // Writes or removes the session's entry, then stores the choice. A failure leaves both as they
  // were and reaches the caller.
  QCoro::Task<void> setStartAtLogin(bool enabled);
  QCoro::Task<void> setConnectOnStart(bool enabled);

  // At most once per run: when the user chose it and the app started signed in, dials the last
  // server, unless a tunnel is already up (one that outlived the previous run). A failed dial is
  // the dial's own business (the tunnel's holder shows it).
  QCoro::Task<void> connectIfAsked(bool startedSignedIn, CanDial canDial, Dial dial);

  // Where a failed switch is told; without it the failure is only logged.
  void setErrorNotice(ShowError showError) { _showError = std::move(showError); }

  // The switch as the row flips it: a failure is logged and told with a notice, and the row
  // springs back to what the session has.
  Q_INVOKABLE void startSetStartAtLogin(bool enabled);
  Q_INVOKABLE void startSetConnectOnStart(bool enabled);

  static void setLookup(std::function<StartupProvider*()> lookup);
  static StartupProvider* create(QQmlEngine*, QJSEngine*);

 signals:
  void changed();

 private:
  std::shared_ptr<PreferencesService> _preferences;
  std::shared_ptr<StartAtLogin> _startAtLoginEntry;
  ShowError _showError;
  bool _startAtLogin = false;
  bool _connectOnStart = false;
  bool _changingStartAtLogin = false;
  bool _startAtLoginAvailable = true;
  bool _startDialConsidered = false;
};

}  // namespace tavrin

// A UserProvider over the devserver in process: real AuthService, NetworkService and
// PreferencesService, a fake clock shared with the devserver, and recorders for the notices, the
// router refreshes, the analytics events and the shared links.
#pragma once

#include <QPair>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "backend_rig.h"
#include "core/platform/preferences_store.h"
#include "core/platform/share_platform.h"
#include "core/providers/user_provider.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/preferences_service.h"
#include "core/services/referral_service.h"
#include "core/utils/errors.h"

namespace tavrin::test {

class RecordingAnalytics : public AnalyticsService {
 public:
  QCoro::Task<void> init() override { co_return; }
  QCoro::Task<void> logEvent(std::shared_ptr<const Event> event) override {
    names.append(event->name());
    co_return;
  }
  QStringList names;
};

class RecordingShare : public SharePlatform {
 public:
  QCoro::Task<void> shareUri(QUrl uri) override {
    if (fail) throw PlatformError(QStringLiteral("share_failed"), QStringLiteral("no sheet"));
    uris.append(uri);
    co_return;
  }
  QList<QUrl> uris;
  bool fail = false;
};

class UserProviderRig {
 public:
  static constexpr const char* kInviteBase = "https://invite.tavrin.test/r";

  UserProviderRig() {
    store = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("preferences.ini")));
    preferences = std::make_shared<PreferencesService>(store, backend.store.client());
    runTask(preferences->init());
  }
  // The provider caches the user with writes nobody awaits; they reach the fake keyring before it
  // goes, since a call whose messenger is gone is never answered and its caller never resumes.
  // Disposing first keeps a user fetch still on the wire from starting one more write after the
  // drain, which is what happens when its answer comes late on a slow machine.
  ~UserProviderRig() {
    if (_provider) _provider->dispose();
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // The provider over the rig's current AuthService; built on demand so that a test can prepare
  // the stores and the session first, as start-up does.
  UserProvider& provider() {
    if (!_provider) {
      _provider = std::make_unique<UserProvider>(
          backend.auth, backend.network(), preferences, [this] { ++routerRefreshes; },
          [this](const QString& message, SnackBarType type) {
            notices.append({message, type});
          },
          analytics, std::make_shared<ReferralService>(QString::fromLatin1(kInviteBase)), share,
          backend.clock);
    }
    return *_provider;
  }

  QStringList errorNotices() const {
    QStringList texts;
    for (const auto& [message, type] : notices) {
      if (type == SnackBarType::error) texts.append(message);
    }
    return texts;
  }

  int userFetches() const { return backend.server->requestCount("/backend/users/current"); }

  BackendRig backend;
  QTemporaryDir dir;
  std::shared_ptr<PreferencesStore> store;
  std::shared_ptr<PreferencesService> preferences;
  std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
  std::shared_ptr<RecordingShare> share = std::make_shared<RecordingShare>();
  QList<QPair<QString, SnackBarType>> notices;
  int routerRefreshes = 0;

 private:
  std::unique_ptr<UserProvider> _provider;
};

}  // namespace tavrin::test

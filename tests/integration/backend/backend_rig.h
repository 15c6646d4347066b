// The devserver in process on a free loopback port, sharing a fake clock with an AuthService whose
// session lives in a recording secure store, and NetworkServices built the way the registry does.
#pragma once

#include <memory>

#include "core/platform/http_client.h"
#include "core/services/auth/auth_service.h"
#include "core/services/auth/session_storage.h"
#include "core/services/network/network_service.h"
#include "core/utils/fake_clock.h"
#include "dev_server.h"
#include "recording_secure_store.h"
#include "task_runner.h"

namespace tavrin::test {

class BackendRig {
 public:
  BackendRig() : clock(QDateTime::currentDateTimeUtc()) {
    devserver::DevServerOptions options;
    options.now = [this] { return clock.millisecondsSinceEpoch(); };
    server = std::make_unique<devserver::DevServer>(options);
    server->listenOnLoopback();
    auth = std::make_shared<AuthService>(nullptr, backendClient(),
                                         std::make_shared<SessionStorage>(store.client()), clock);
  }

  std::shared_ptr<HttpClient> backendClient() const {
    HttpClientOptions options = HttpClientOptions::backend();
    options.baseUrl = QUrl(server->baseUrl() + "/backend");
    return std::make_shared<HttpClient>(options);
  }

  std::shared_ptr<NetworkService> network() const {
    return std::make_shared<NetworkService>(auth, backendClient(),
                                            QUrl(server->baseUrl() + "/json"));
  }

  // Signs in with a session the devserver issued, whose tokens have these lifetimes left.
  SessionModel signIn(qint64 accessLeftMs, qint64 refreshLeftMs = 86'400'000) {
    const auto issued = server->issueSession("test@tavrin.test", accessLeftMs, refreshLeftMs);
    const SessionModel session = SessionModel::fromJson(issued.toJson());
    runTask(auth->_setSession(session));
    return session;
  }

  FakeClock clock;
  RecordingSecureStore store;
  std::unique_ptr<devserver::DevServer> server;
  std::shared_ptr<AuthService> auth;
};

}  // namespace tavrin::test

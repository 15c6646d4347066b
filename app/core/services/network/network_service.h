// The signed-in user's backend calls and the public IP lookup, over one backend client carrying the
// session interceptor. Every failure reaches the caller unchanged.
#pragma once

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "core/models/ip_info_model.h"
#include "core/models/server_model.h"
#include "core/models/user_model.h"
#include "core/utils/logger.h"

namespace tavrin {

class AuthService;
class HttpClient;

class NetworkService : public Logger {
 public:
  // Installs an AuthInterceptor bound to `auth` and to `client` itself. Without `ipServiceUrl` the
  // build's setting is used.
  NetworkService(std::shared_ptr<AuthService> auth, std::shared_ptr<HttpClient> client,
                 QUrl ipServiceUrl = {});

  QCoro::Task<QList<ServerModel>> fetchServers();
  QCoro::Task<UserModel> fetchCurrentUser();
  // These three look only at the HTTP status: any 2xx is success, whatever the body says.
  QCoro::Task<void> logout();
  QCoro::Task<void> deleteAccount();
  QCoro::Task<void> requestCountry(QString countryName);
  // Sends the moment as whole milliseconds since the epoch, rounded down.
  QCoro::Task<void> reportConnectionIntent(std::chrono::system_clock::time_point connectedAt,
                                           qint64 serverId);
  QCoro::Task<void> reportConnectionIntent(const QDateTime& connectedAt, qint64 serverId);
  QCoro::Task<IpInfoModel> getPublicIP();

  HttpClient& client() { return *_client; }

 private:
  std::shared_ptr<HttpClient> _client;
  QUrl _ipServiceUrl;
};

}  // namespace tavrin

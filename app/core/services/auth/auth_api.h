// The backend's sign-in and refresh endpoints, on a client without interceptor: these requests
// never carry a bearer token.
#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

#include "core/models/session_model.h"

namespace tavrin {

class HttpClient;

class AuthApi {
 public:
  explicit AuthApi(std::shared_ptr<HttpClient> client);

  // POST "/auth/login/refresh" with {"token": refresh token}; the envelope's response is the new
  // session.
  QCoro::Task<SessionModel> refreshToken(QString refreshToken);

  const std::shared_ptr<HttpClient>& client() const { return _client; }

 private:
  std::shared_ptr<HttpClient> _client;
};

}  // namespace tavrin

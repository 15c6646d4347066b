// The backend's sign-in and refresh endpoints, on a client without interceptor: these requests
// never carry a bearer token.
#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

#include "core/models/auth_response.h"
#include "core/models/session_model.h"

namespace tavrin {

class HttpClient;

class AuthApi {
 public:
  explicit AuthApi(std::shared_ptr<HttpClient> client);

  // POST "/auth/login/refresh" with {"token": refresh token}; the envelope's response is the new
  // session.
  QCoro::Task<SessionModel> refreshToken(QString refreshToken);

  // POST "/auth/request-code" with {"email"}: the backend mails a one-time code. A failure envelope
  // raises UserException with its errors.
  QCoro::Task<void> emailLogin(QString email);
  // POST "/auth/verify-code" with {"code", "email", "device"}. A failure envelope raises
  // UserException with its errors; otherwise the envelope's response is the sign-in answer.
  QCoro::Task<AuthResponseModel> emailVerifyCode(QString code, QString device, QString email);
  // POST "/auth/login/google" with {"token", "device"}. The envelope's response is the sign-in
  // answer; a failure envelope has none and fails as a TypeError.
  QCoro::Task<AuthResponseModel> googleLogin(QString idToken);

  const std::shared_ptr<HttpClient>& client() const { return _client; }

 private:
  std::shared_ptr<HttpClient> _client;
};

}  // namespace tavrin

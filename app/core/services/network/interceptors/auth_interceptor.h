// Attaches the session to requests that ask for it, refreshing it first when it is about to run
// out, and recovers a request refused with 403 by refreshing once and retrying it once.
#pragma once

#include <memory>

#include "core/platform/http_client.h"
#include "core/utils/logger.h"

namespace tavrin {

class AuthService;

class AuthInterceptor : public HttpInterceptor, public Logger {
 public:
  // `client` is the client this interceptor is installed on; retries go through it.
  AuthInterceptor(std::shared_ptr<AuthService> auth, std::weak_ptr<HttpClient> client);

  QCoro::Task<RequestAction> onRequest(HttpRequest request) override;
  QCoro::Task<ErrorAction> onError(RequestError error) override;

 private:
  std::shared_ptr<AuthService> _auth;
  std::weak_ptr<HttpClient> _client;
};

}  // namespace tavrin

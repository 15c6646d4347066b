// Google sign-in through the system browser: an installed-application OAuth flow with PKCE and a
// loopback redirect, ending with the user's OpenID Connect ID token. One object per attempt.
#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>
#include <chrono>
#include <memory>

#include "core/utils/clock.h"
#include "core/utils/logger.h"

namespace tavrin {

class HttpClient;
class LoopbackCallbackServer;
class UrlLauncher;

struct WindowsGoogleAuthOptions {
  // Google's authorization and token hosts; empty means the build's settings.
  QUrl authorizationBaseUrl;
  QUrl tokenBaseUrl;
  // Opens the authorization page; none means the host's launcher.
  std::shared_ptr<UrlLauncher> urlLauncher;
  // How long the browser has to come back, from the moment it is opened.
  std::chrono::milliseconds callbackTimeout = std::chrono::seconds(300);
  // None means the system clock.
  Clock* clock = nullptr;
};

class WindowsGoogleAuth : public Logger {
 public:
  static constexpr char kAuthorizationPath[] = "/o/oauth2/v2/auth";
  static constexpr char kTokenPath[] = "/token";
  static constexpr char kSuccessPage[] =
      "<html><body><p>Sign-in complete. You can close this window.</p></body></html>";
  static constexpr char kInvalidPage[] =
      "<html><body><p>Invalid sign-in response. You can close this window.</p></body></html>";

  // `httpClient` is a plain client (no base URL, limits or default headers) for the code exchange.
  WindowsGoogleAuth(QString clientId, QString clientSecret, std::shared_ptr<HttpClient> httpClient,
                    WindowsGoogleAuthOptions options = {});
  ~WindowsGoogleAuth() override;

  // Runs the browser flow and returns the ID token. Fails with GoogleAuthCanceledException when
  // the user declines, TimeoutError when the browser does not come back in time, and
  // GoogleAuthException (or the underlying error) otherwise. The callback server is closed on
  // every way out.
  QCoro::Task<QString> authenticate();

  // Ends the attempt that is running as if the user had declined: the callback server closes at
  // once, so nothing waits for the browser any more. Nothing on this object is touched after the
  // server has closed, since the attempt's owner may release it as the attempt ends.
  void cancel();
  bool isCanceled() const { return _canceled; }

  // The port the callback server was bound to in the last attempt; 0 when none was bound.
  quint16 boundPort() const { return _boundPort; }

  // The query parameters of the first request that reaches `server`, which is then answered and
  // no longer listens. A request whose "state" is not `state` gets the invalid page and fails.
  static QCoro::Task<QMap<QString, QString>> _waitForCallback(
      std::shared_ptr<LoopbackCallbackServer> server, QString state);
  // `length` bytes from the system's secure random source in unpadded base64url.
  static QString _randomUrlSafeValue(int length = 32);
  // The S256 challenge of a PKCE code verifier: unpadded base64url of its SHA-256 digest.
  static QString _codeChallenge(const QString& verifier);

 private:
  QCoro::Task<QString> _authenticateOn(std::shared_ptr<LoopbackCallbackServer> server);
  QCoro::Task<QString> _exchangeCode(QString code, QString verifier, QString redirectUri);
  QUrl _authorizationUrl(const QString& redirectUri, const QString& state,
                         const QString& challenge) const;

  QString _clientId;
  QString _clientSecret;
  std::shared_ptr<HttpClient> _httpClient;
  WindowsGoogleAuthOptions _options;
  quint16 _boundPort = 0;
  bool _canceled = false;
  std::weak_ptr<LoopbackCallbackServer> _server;
};

}  // namespace tavrin

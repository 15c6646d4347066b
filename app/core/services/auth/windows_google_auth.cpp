/*
 * Signs in with Google through the system browser, using the OAuth authorization-code flow with
 * PKCE, and yields an ID token. authenticate() opens a loopback server and hands it to
 * _authenticateOn(), which waits for the redirect, checks its state and trades the code for the
 * token over HTTP. The browser sees only a hash of the verifier; the verifier itself goes out with
 * the code exchange. The server reference, bound port and cancel flag belong to one attempt, so
 * attempts on the same object must not overlap.
 */
#include "core/services/auth/windows_google_auth.h"

#include <QCryptographicHash>
#include <QJsonObject>
#include <QRandomGenerator>
#include <exception>
#include <optional>

#include "core/async/timeout.h"
#include "core/platform/http_client.h"
#include "core/platform/url_launcher.h"
#include "core/services/auth/google_auth_exceptions.h"
#include "core/services/auth/loopback_callback_server.h"
#include "tavrin/build_config.h"

namespace tavrin {
namespace {

using Fields = QList<std::pair<QString, QString>>;

// Every byte outside the unreserved set percent-encoded, so that no value can read as a
// separator or, in a form body, a '+' as a space.
QByteArray formEncode(const Fields& fields) {
  // For example, a = "x+y" and b = "1 2" become "a=x%2By&b=1%202".
  QByteArray encoded;
  for (const auto& [name, value] : fields) {
    if (!encoded.isEmpty()) encoded += '&';
    encoded += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
  }
  return encoded;
}

QUrl endpoint(const QUrl& base, const char* path) {
  // Trailing slashes are cut because `path` brings its own: a base ending in "/v1//" joined with
  // "/token" ends in "/v1/token".
  QString text = base.toString(QUrl::FullyEncoded);
  while (text.endsWith(QLatin1Char('/'))) text.chop(1);
  return QUrl(text + QLatin1String(path));
}

QUrl orBuildSetting(const QUrl& url, const char* setting) {
  return url.isEmpty() ? QUrl(QString::fromUtf8(setting)) : url;
}

}  // namespace

WindowsGoogleAuth::WindowsGoogleAuth(QString clientId, QString clientSecret,
                                     std::shared_ptr<HttpClient> httpClient,
                                     WindowsGoogleAuthOptions options)
    : _clientId(std::move(clientId)),
      _clientSecret(std::move(clientSecret)),
      _httpClient(std::move(httpClient)),
      _options(std::move(options)) {
  _options.authorizationBaseUrl =
      orBuildSetting(_options.authorizationBaseUrl, build_config::kGoogleAuthBaseUrl);
  _options.tokenBaseUrl = orBuildSetting(_options.tokenBaseUrl, build_config::kGoogleTokenBaseUrl);
  // _authenticateOn() dereferences the clock without a check, so it must be set from here on.
  if (_options.clock == nullptr) _options.clock = &Clock::system();
}

WindowsGoogleAuth::~WindowsGoogleAuth() = default;

QCoro::Task<QString> WindowsGoogleAuth::authenticate() {
  if (_clientId.isEmpty()) {
    throw GoogleAuthException(QStringLiteral(
        "Google sign-in is not configured for Windows. Set GOOGLE_WINDOWS_CLIENT_ID to a Google "
        "OAuth \"Desktop app\" client ID."));
  }
  if (_clientSecret.isEmpty()) {
    throw GoogleAuthException(QStringLiteral(
        "Google sign-in is not configured for Windows. Set GOOGLE_WINDOWS_CLIENT_SECRET for the "
        "Desktop app OAuth client."));
  }

  // Clears what an earlier attempt left, so that a cancelled one does not end this one as a
  // decline.
  _boundPort = 0;
  _canceled = false;
  const auto server = std::make_shared<LoopbackCallbackServer>();
  _server = server;
  if (!server->listen()) {
    throw GoogleAuthException(QStringLiteral("Could not listen for the Google sign-in callback."));
  }
  _boundPort = server->port();

  // Whatever happens next, the server is closed before the attempt ends.
  std::exception_ptr failure;
  QString idToken;
  try {
    QCoro::Task<QString> flow = _authenticateOn(server);
    idToken = co_await flow;
  } catch (...) {
    // Held rather than passed on at once, so that success and failure both go through the close
    // and the cancel check below.
    failure = std::current_exception();
  }
  server->close();
  // Whatever the flow was doing when the user gave up, giving up is how it ended.
  if (_canceled) throw GoogleAuthCanceledException();
  if (failure) std::rethrow_exception(failure);
  co_return idToken;
}

// The flag is set before the close because closing can resume the waiting flow at once, and
// authenticate() then reads the flag. The local reference keeps the server alive through that
// call. During the code exchange the close does not interrupt the HTTP call; the flag makes
// authenticate() discard its result.
void WindowsGoogleAuth::cancel() {
  _canceled = true;
  const std::shared_ptr<LoopbackCallbackServer> server = _server.lock();
  if (server) server->close();
}

QCoro::Task<QString> WindowsGoogleAuth::_authenticateOn(
    std::shared_ptr<LoopbackCallbackServer> server) {
  const QString redirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(server->port());
  const QString state = _randomUrlSafeValue();
  // 64 bytes give 86 base64url characters without padding, inside the 43 to 128 that PKCE allows.
  const QString verifier = _randomUrlSafeValue(64);
  const QString challenge = _codeChallenge(verifier);

  // Listening before the browser opens, so that no callback can be missed.
  QCoro::Task<QMap<QString, QString>> callback = _waitForCallback(server, state);

  const QUrl url = _authorizationUrl(redirectUri, state, challenge);
  // Not the URL itself: its "state" is what keeps another local program from answering the
  // callback in the browser's place.
  log(QStringLiteral("Opening Google authorization URL"));
  if (!_options.urlLauncher) _options.urlLauncher = UrlLauncher::platform();
  const auto launcher = _options.urlLauncher;
  QCoro::Task<bool> launching = launcher->launchUrl(url);
  const bool opened = co_await launching;
  if (!opened) {
    throw GoogleAuthException(QStringLiteral("Could not open the browser for Google sign-in."));
  }

  // The time limit starts once launchUrl() has finished, so a slow browser start does not use it
  // up. A redirect that arrived meanwhile is already held by the task.
  QCoro::Task<QMap<QString, QString>> waiting =
      withTimeout(std::move(callback), _options.callbackTimeout, *_options.clock);
  const QMap<QString, QString> parameters = co_await waiting;

  if (parameters.contains(QStringLiteral("error"))) {
    const QString error = parameters.value(QStringLiteral("error"));
    if (error == QLatin1String("access_denied")) throw GoogleAuthCanceledException();
    throw GoogleAuthException(QStringLiteral("Google sign-in failed: ") + error);
  }
  const QString code = parameters.value(QStringLiteral("code"));
  // A missing parameter reads as an empty string, so both cases end here.
  if (code.isEmpty()) {
    throw GoogleAuthException(QStringLiteral("Google did not return an authorization code."));
  }

  QCoro::Task<QString> exchange = _exchangeCode(code, verifier, redirectUri);
  co_return co_await exchange;
}

QCoro::Task<QString> WindowsGoogleAuth::_exchangeCode(QString code, QString verifier,
                                                      QString redirectUri) {
  HttpRequest request;
  request.method = "POST";
  request.path = endpoint(_options.tokenBaseUrl, kTokenPath).toString(QUrl::FullyEncoded);
  request.headers.insert(QStringLiteral("Content-Type"),
                         QStringLiteral("application/x-www-form-urlencoded"));
  // The redirect URI must be the same text the browser was sent with, and the verifier the one
  // behind the challenge; otherwise the token endpoint refuses the code.
  request.body = formEncode({
      {QStringLiteral("client_id"), _clientId},
      {QStringLiteral("client_secret"), _clientSecret},
      {QStringLiteral("code"), code},
      {QStringLiteral("code_verifier"), verifier},
      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
      {QStringLiteral("redirect_uri"), redirectUri},
  });

  const auto client = _httpClient;
  std::optional<HttpResponse> response;
  std::optional<QString> refusal;
  // Only a RequestError becomes a GoogleAuthException; anything else passes through unchanged.
  // Without a response the message ends in "null".
  try {
    QCoro::Task<HttpResponse> call = client->fetch(std::move(request));
    response = co_await call;
  } catch (const RequestError& error) {
    // Google's error answer names the problem ("invalid_grant", ...); it holds no credentials.
    refusal =
        error.response() ? QString::fromUtf8(error.response()->rawBody) : QStringLiteral("null");
  }
  if (refusal)
    throw GoogleAuthException(QStringLiteral("Google token exchange failed: ") + *refusal);

  const QJsonValue idToken = response->jsonObject().value(QStringLiteral("id_token"));
  if (!idToken.isString() || idToken.toString().isEmpty()) {
    throw GoogleAuthException(QStringLiteral("Google did not return an ID token."));
  }
  co_return idToken.toString();
}

QUrl WindowsGoogleAuth::_authorizationUrl(const QString& redirectUri, const QString& state,
                                          const QString& challenge) const {
  QUrl url = endpoint(_options.authorizationBaseUrl, kAuthorizationPath);
  // The query is already percent-encoded, the spaces in the scope as "%20", so strict mode takes
  // it as it stands.
  url.setQuery(QString::fromLatin1(formEncode({
                   {QStringLiteral("client_id"), _clientId},
                   {QStringLiteral("redirect_uri"), redirectUri},
                   {QStringLiteral("response_type"), QStringLiteral("code")},
                   {QStringLiteral("scope"), QStringLiteral("openid email profile")},
                   {QStringLiteral("state"), state},
                   {QStringLiteral("code_challenge"), challenge},
                   {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
               })),
               QUrl::StrictMode);
  return url;
}

// Both parameters are taken by value because the coroutine stays suspended long after the call
// that started it.
QCoro::Task<QMap<QString, QString>> WindowsGoogleAuth::_waitForCallback(
    std::shared_ptr<LoopbackCallbackServer> server, QString state) {
  std::optional<LoopbackRequest> request;
  std::exception_ptr failure;
  try {
    QCoro::Task<LoopbackRequest> first = server->firstRequest();
    request = co_await first;
  } catch (...) {
    failure = std::current_exception();
  }
  // One request only: later ones, such as the browser's icon request, are not served.
  server->stopListening();
  if (failure) std::rethrow_exception(failure);

  const QMap<QString, QString>& parameters = request->query;
  const auto received = parameters.find(QStringLiteral("state"));
  // A missing state counts as a mismatch. Either ends the attempt, since listening has stopped and
  // no second request can correct it.
  if (received == parameters.end() || *received != state) {
    server->respond(400, kInvalidPage);
    throw GoogleAuthException(QStringLiteral("Invalid Google OAuth state."));
  }
  // Answered before returning, because authenticate() closes the server later and that drops a
  // connection still unanswered. The page therefore goes out before the code is exchanged.
  server->respond(200, kSuccessPage);
  co_return parameters;
}

// `length` counts random bytes, not characters: every 3 bytes become 4 characters, so 32 bytes
// give 43. The bytes come from the operating system's generator, as the state and verifier must be
// unpredictable.
QString WindowsGoogleAuth::_randomUrlSafeValue(int length) {
  QByteArray bytes(length, Qt::Uninitialized);
  QRandomGenerator* random = QRandomGenerator::system();
  for (char& byte : bytes) byte = static_cast<char>(random->bounded(256));
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString WindowsGoogleAuth::_codeChallenge(const QString& verifier) {
  // Hashes the verifier's text, not the random bytes it was made from, since the text is what the
  // token endpoint receives and hashes to compare. The 32-byte digest gives 43 characters; PKCE
  // wants them without padding.
  const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(
      digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

}  // namespace tavrin

/*
 * Runs a loopback HTTP server that plays a VPN account backend, a Google sign-in, an IP lookup and
 * an admin interface, with its state held in memory. handleRequest turns each request into a Call,
 * records it, and either forces a fault or passes it to _dispatch, which picks a handler by path
 * prefix. Handlers return a plain Answer, and handleRequest alone decides whether that goes out at
 * once, late or byte by byte. Sessions live in two maps, by access token and from refresh to
 * access token, which have to change together. The server must be listening before the server
 * catalogue is first asked for, because its flag links contain the port.
 */
#include "dev_server.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <algorithm>

namespace tavrin::devserver {
namespace {

using Answer = DevServer::Answer;

// A value that is neither array nor object, such as null or a number, comes out as {} because
// toObject() falls back to an empty object.
QByteArray compact(const QJsonValue& value) {
  if (value.isArray()) return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
  return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
}

Answer json(int status, const QJsonValue& value) { return Answer{status, compact(value)}; }

// Success envelope. Backend answers use it, while the translations, admin and Google answers are
// bare JSON.
Answer ok(const QJsonValue& response = QJsonValue::Null) {
  return json(200, QJsonObject{{"status", 1}, {"errors", QJsonArray()}, {"response", response}});
}

// The HTTP status and the envelope's own status are separate: failure(200, ...) is a refusal that
// still arrives as HTTP 200, which the sign-in endpoints use.
Answer failure(int status, const QString& message) {
  return json(
      status,
      QJsonObject{{"status", 0}, {"errors", QJsonArray{message}}, {"response", QJsonValue::Null}});
}

Answer text(int status, const QString& body, QByteArray type = "text/plain; charset=utf-8") {
  return Answer{status, body.toUtf8(), std::move(type)};
}

// The padding must stay off: a PKCE challenge is compared as text against this output, and it is
// defined without trailing "=" signs.
QString base64Url(const QByteArray& bytes) {
  return QString::fromLatin1(
      bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A Host header that names this machine: a loopback address or "localhost", with any port.
bool isLoopbackHostHeader(const QByteArray& header) {
  const QUrl url(QStringLiteral("http://") + QString::fromLatin1(header));
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || !url.path().isEmpty())
    return false;
  // QHostAddress parses address literals and looks no names up, so a name gives a null address.
  // That is why "localhost" needs its own comparison.
  const QHostAddress host(url.host());
  return url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback());
}

// Unlike the Host check, a path and a port are welcome here, since a desktop client picks its own
// callback; https is refused.
bool isLoopbackRedirect(const QUrl& url) {
  const QHostAddress host(url.host());
  return url.scheme() == QLatin1String("http") &&
         (url.host() == QLatin1String("localhost") || (!host.isNull() && host.isLoopback()));
}

// Builds a new catalogue with new passwords on each call, so callers store the result in _servers
// and reuse it. The base ends up inside the flag links and must already hold the real port.
QJsonArray seededServers(const QString& base) {
  struct Seed {
    int id;
    const char* name;
    const char* country;
    const char* code;
    const char* address;
  };
  const Seed seeds[] = {{1, "Frankfurt", "Germany", "de", "10.77.0.1"},
                        {2, "Amsterdam", "Netherlands", "nl", "10.77.0.2"},
                        {3, "New York", "United States", "us", "10.77.0.3"},
                        {4, "Tokyo", "Japan", "jp", "10.77.0.4"}};
  QJsonArray servers;
  for (const Seed& seed : seeds) {
    // Fresh per start: credentials exist only in the answer.
    const QString password =
        base64Url(QByteArray::number(QRandomGenerator::system()->generate64()));
    QJsonObject server{{"id", seed.id},
                       {"name", seed.name},
                       {"flag", base + "/flags/" + seed.code + ".svg"},
                       {"country", seed.country},
                       {"server_address", QString(seed.code) + "1.vpn.tavrin.test"},
                       {"username", QString("dev-") + seed.code},
                       {"password", password}};
    // Server 4 leaves ipAddress out, so clients also meet an entry without that key.
    if (seed.id != 4) server.insert("ipAddress", seed.address);
    servers.append(server);
  }
  return servers;
}

Answer flag(const QString& code) {
  static const QHash<QString, QStringList> colours{{"de", {"#000000", "#DD0000", "#FFCE00"}},
                                                   {"nl", {"#AE1C28", "#FFFFFF", "#21468B"}},
                                                   {"us", {"#B22234", "#FFFFFF", "#3C3B6E"}},
                                                   {"jp", {"#FFFFFF", "#BC002D", "#FFFFFF"}}};
  // This check also protects the indexing below, which relies on three colours being there.
  if (!colours.contains(code)) return text(404, "no such flag");
  const QStringList c = colours.value(code);
  return text(200,
              QString("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 3 3'>"
                      "<rect width='3' height='1' fill='%1'/><rect y='1' width='3' height='1' "
                      "fill='%2'/><rect y='2' width='3' height='1' fill='%3'/></svg>")
                  .arg(c[0], c[1], c[2]),
              "image/svg+xml");
}

}  // namespace

// Names that are not set go out as JSON null rather than as empty strings.
QJsonObject DevUser::toJson() const {
  return QJsonObject{{"id", id},
                     {"firstName", firstName.isEmpty() ? QJsonValue() : QJsonValue(firstName)},
                     {"lastName", lastName.isEmpty() ? QJsonValue() : QJsonValue(lastName)},
                     {"email", email},
                     {"photo", QJsonValue::Null},
                     {"registeredBy", registeredBy}};
}

// The owner's userId is left out; sign-in answers add the user separately as "userDto". Times are
// on the scale of _now(), milliseconds since the epoch unless a clock was injected.
QJsonObject DevSession::toJson() const {
  return QJsonObject{{"access_token", accessToken},
                     {"expiresAt", expiresAt},
                     {"refresh_token", refreshToken},
                     {"refreshExpiresAt", refreshExpiresAt}};
}

// A body that is not JSON, or whose top level is an array, gives an empty object. Handlers
// therefore see missing fields, not a parse error.
QJsonObject DevServer::Call::json() const { return QJsonDocument::fromJson(body).object(); }

QMap<QString, QString> DevServer::Call::form() const {
  QMap<QString, QString> fields;
  // In form encoding "+" means a space, but QUrlQuery leaves it alone. It must be replaced before
  // percent-decoding so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
  const QUrlQuery query(QString::fromUtf8(body).replace('+', ' '));
  // When a field is repeated, the last value wins.
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) fields.insert(key, value);
  return fields;
}

DevServer::DevServer(DevServerOptions options, QObject* parent)
    : QAbstractHttpServer(parent), _options(std::move(options)) {
  _users.append(DevUser{_nextUserId++, "test@tavrin.test", "Test", "User", "APPLICATION"});
  _translations.insert("en", QJsonObject{{"strings", QJsonObject{}}, {"updated_at", "dev-1"}});
  _translations.insert("de",
                       QJsonObject{{"strings", QJsonObject{{"app_title", "Tavrin VPN (Dev)"}}},
                                   {"updated_at", "dev-1"}});
  // An empty expected token would equal the value read for an absent header in _adminAllowed, so a
  // random one is made when the options give none.
  if (_options.adminToken.isEmpty()) _options.adminToken = _token(QStringLiteral("adm_"));
  _ipInfo = QJsonObject{{"YourFuckingIPAddress", "203.0.113.7"},
                        {"YourFuckingLocation", "Devtown, Loopland"},
                        {"YourFuckingHostname", "dev.host.test"},
                        {"YourFuckingISP", "Loopback Networks"},
                        {"YourFuckingTorExit", false},
                        {"YourFuckingCity", "Devtown"},
                        {"YourFuckingCountry", "Loopland"},
                        {"YourFuckingCountryCode", "LL"}};
}

// Port 0 lets the system choose a free port. The return value is the port in use, or 0 if
// listening failed.
quint16 DevServer::listenOnLoopback(quint16 port) { return listen(QHostAddress::LocalHost, port); }

// Before the server listens this gives port 0, which is no usable address. The const_cast is there
// to call serverPorts() from a const method.
QString DevServer::baseUrl() const {
  const auto ports = const_cast<DevServer*>(this)->serverPorts();
  return QStringLiteral("http://127.0.0.1:%1").arg(ports.isEmpty() ? 0 : ports.first());
}

// Token expiry and issue times go through here, so an injected clock can move them without
// waiting. The delay and drip timers run on real time.
qint64 DevServer::_now() const {
  return _options.now ? _options.now() : QDateTime::currentMSecsSinceEpoch();
}

void DevServer::_say(const QString& line) const {
  if (_options.console) _options.console(line);
}

QString DevServer::_token(const QString& prefix) const {
  // 24 bytes are six 32-bit words, which is the count given to fillRange. As 24 divides by 3, they
  // encode to exactly 32 characters after the prefix.
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 6);
  return prefix + base64Url(bytes);
}

// Sessions stay in the maps with a past expiry instead of being removed. Without refreshToo, the
// access token is refused while its refresh token can still be exchanged. DevSession copies handed
// out earlier keep their old times.
void DevServer::expireTokens(bool refreshToo) {
  const qint64 past = _now() - 1;
  for (auto& session : _sessionsByAccess) {
    session.expiresAt = past;
    if (refreshToo) session.refreshExpiresAt = past;
  }
}

// Creates the user if the address is new. A lifetime left unset falls back to the configured one.
DevSession DevServer::issueSession(const QString& email, std::optional<qint64> accessLifetimeMs,
                                   std::optional<qint64> refreshLifetimeMs) {
  return _newSession(_userFor(email, "APPLICATION").id, accessLifetimeMs, refreshLifetimeMs);
}

std::optional<DevUser> DevServer::userByEmail(const QString& email) const {
  for (const DevUser& user : _users) {
    if (user.email.compare(email, Qt::CaseInsensitive) == 0) return user;
  }
  return std::nullopt;
}

// Does not look at expiry: the refresh endpoint needs to find sessions whose access token has
// already run out.
std::optional<DevSession> DevServer::sessionByAccessToken(const QString& token) const {
  const auto it = _sessionsByAccess.constFind(token);
  if (it == _sessionsByAccess.cend()) return std::nullopt;
  return *it;
}

void DevServer::setTranslations(const QString& language, QJsonObject strings,
                                QJsonValue updatedAt) {
  _translations.insert(language,
                       QJsonObject{{"strings", std::move(strings)}, {"updated_at", updatedAt}});
}

// The one place where sessions are created. Both maps get an entry here, and code that ends a
// session must remove both, or a refresh token would point at nothing.
DevSession DevServer::_newSession(qint64 userId, std::optional<qint64> accessLifetimeMs,
                                  std::optional<qint64> refreshLifetimeMs) {
  const qint64 now = _now();
  // Expiry checks use "<=", so a lifetime of 0 gives a token that is expired from the start.
  DevSession session{_token("at_"), now + accessLifetimeMs.value_or(_options.accessLifetimeMs),
                     _token("rt_"), now + refreshLifetimeMs.value_or(_options.refreshLifetimeMs),
                     userId};
  _sessionsByAccess.insert(session.accessToken, session);
  _accessByRefresh.insert(session.refreshToken, session.accessToken);
  // These lists are a log for /admin/secrets and keep tokens that have since been rotated or
  // logged out.
  _issuedAccessTokens.append(session.accessToken);
  _issuedRefreshTokens.append(session.refreshToken);
  return session;
}

// Finds the user without regard to case, or adds one. registeredBy counts just for a new user:
// someone who first came by e-mail code stays "APPLICATION" after a Google sign-in. The reference
// points into _users, so use it before anything adds or removes users.
DevUser& DevServer::_userFor(const QString& email, const QString& registeredBy) {
  for (DevUser& user : _users) {
    if (user.email.compare(email, Qt::CaseInsensitive) == 0) return user;
  }
  _users.append(DevUser{_nextUserId++, email, QString(), QString(), registeredBy});
  return _users.last();
}

std::optional<DevSession> DevServer::_sessionOf(const Call& call) const {
  const QByteArray header = call.headers.value("authorization");
  // The scheme is matched with exact case; "Bearer " is 7 characters, hence mid(7). Expiry is left
  // to the caller.
  if (!header.startsWith("Bearer ")) return std::nullopt;
  return sessionByAccessToken(QString::fromUtf8(header.mid(7)));
}

bool DevServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  Call call;
  // The enum key is in mixed case, such as "Get", while the handlers compare with "GET".
  call.method = QByteArray(QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(
                               static_cast<int>(request.method())))
                    .toUpper();
  call.path = request.url().path();
  for (const auto& [key, value] : request.query().queryItems(QUrl::FullyDecoded)) {
    call.query.insert(key, value);
  }
  // Header names are case-insensitive in HTTP, so they are stored in lower case and must be looked
  // up that way.
  for (const auto& [name, value] : request.headers()) call.headers.insert(name.toLower(), value);
  call.body = request.body();

  // Counted before faults are applied, so forced failures and unknown paths show up in
  // /admin/state too.
  ++_requestCounts[call.path];
  const QByteArray bearer = call.headers.value("authorization");
  if (bearer.startsWith("Bearer "))
    _bearerTokens[call.path].append(QString::fromUtf8(bearer.mid(7)));

  std::optional<Answer> forced;
  Fault applied;
  // Faults match the whole path including its prefix: "/backend/vpn-servers", not "/vpn-servers".
  auto fault = _faults.find(call.path);
  // A remaining count of 0 is used up and a negative one has no limit. With a count of 2, two
  // requests are hit (2 to 1, 1 to 0) and the third is handled normally.
  if (fault != _faults.end() && fault->remaining != 0) {
    if (fault->remaining > 0) --fault->remaining;
    applied = *fault;
    // One forced answer at most: a status beats malformed, which beats statusZero. Delay, drip and
    // oversize combine with any of them, or with the real answer.
    if (fault->status != 0) {
      forced = failure(fault->status, QStringLiteral("Forced HTTP %1").arg(fault->status));
    } else if (fault->malformed) {
      // JSON cut off in the middle, under a status and content type that promise a good answer.
      forced = Answer{200, "{\"status\": 1, \"response\": [", "application/json"};
    } else if (fault->statusZero) {
      forced = failure(200, QStringLiteral("Forced failure envelope"));
    }
  }
  // A forced answer skips _dispatch, so the request has no effect on users, sessions or codes.
  // Otherwise the effects happen now, even if the answer is delayed and the client leaves before
  // it arrives.
  Answer answer = forced ? *forced : _dispatch(call);
  // A bound on what a typing slip in a fault can make this process allocate.
  constexpr qint64 kLargestOversize = 512LL * 1024 * 1024;
  applied.oversizeBytes = std::min(applied.oversizeBytes, kLargestOversize);
  // Pads in front with spaces, which JSON allows before a value, so a padded JSON body still
  // parses. A 100-byte body with oversizeBytes 1000 gets 900 spaces; a body already that long is
  // left alone.
  if (applied.oversizeBytes > answer.body.size()) {
    answer.body.prepend(QByteArray(applied.oversizeBytes - answer.body.size(), ' '));
  }

  // Captures the answer by value because the delayed path runs this after handleRequest has
  // returned.
  auto respond = [answer](QHttpServerResponder& responder) {
    using Status = QHttpServerResponder::StatusCode;
    const auto status = static_cast<Status>(answer.status);
    if (!answer.location.isEmpty()) {
      responder.write(answer.body,
                      {{"Content-Type", answer.contentType}, {"Location", answer.location}},
                      status);
    } else {
      responder.write(answer.body, answer.contentType, status);
    }
  };
  if (applied.delayMs <= 0 && applied.dripMs <= 0) {
    QHttpServerResponder responder = makeResponder(request, socket);
    respond(responder);
    return true;
  }
  // The responder is held by the timer's slot, and the timer by the socket: when the client goes
  // (and the server deletes its socket), or the server goes with its sockets, the responder goes
  // too, whether or not it was ever used.
  auto held = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
  auto* timer = new QTimer(socket);
  // The default coarse timer may be off by about 5 percent; a precise one keeps to the requested
  // milliseconds more closely.
  timer->setTimerType(Qt::PreciseTimer);
  if (applied.dripMs <= 0) {
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, timer, [timer, held, respond] {
      respond(*held);
      // Deleting the timer destroys its slot, and with it the last hold on the responder.
      timer->deleteLater();
    });
    timer->start(applied.delayMs);
    return true;
  }
  // Dripped: the head now (after any delay the fault also asks for), the body a byte per tick.
  connect(timer, &QTimer::timeout, timer,
          [timer, held, answer, dripMs = applied.dripMs, sent = qsizetype(-1)]() mutable {
            // sent is -1 until the head has gone out. For a 3-byte body the head goes at delayMs,
            // one byte on each of the next three ticks, and the tick after that stops the timer.
            if (sent < 0) {
              held->writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
              // The full length is announced up front, so the client knows how much is still to
              // come while the bytes trickle in.
              held->writeHeaders({{"Content-Type", answer.contentType},
                                  {"Content-Length", QByteArray::number(answer.body.size())}});
              sent = 0;
              // Restarting replaces the first interval, delayMs, with the drip interval for the
              // ticks that follow.
              timer->start(dripMs);
              return;
            }
            if (sent < answer.body.size()) {
              held->writeBody(answer.body.constData() + sent, 1);
              ++sent;
              return;
            }
            timer->stop();
            timer->deleteLater();
          });
  // With a delay of 0 the first tick comes as soon as the event loop runs again.
  timer->start(applied.delayMs);
  return true;
}

// The base class calls this when handleRequest returns false; here it returns true on each path.
void DevServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

Answer DevServer::_dispatch(const Call& call) {
  const QString& path = call.path;
  // mid(8) keeps the slash that ends the prefix, so "/backend/auth/verify-code" is passed on as
  // "/auth/verify-code". The Google and admin prefixes are cut the same way.
  if (path.startsWith(QLatin1String("/backend/"))) return _backend(call, path.mid(8));
  if (path == QLatin1String("/json") && call.method == "GET") return _ipInfoAnswer();
  if (path.startsWith(QLatin1String("/google/"))) return _google(call, path.mid(7));
  if (path.startsWith(QLatin1String("/admin/"))) {
    // Checked once for the whole prefix, before _admin sees the call, so the branches there do no
    // checking of their own.
    if (!_adminAllowed(call)) return text(403, QStringLiteral("Not for this caller"));
    return _admin(call, path.mid(6));
  }
  if (path.startsWith(QLatin1String("/flags/")) && path.endsWith(QLatin1String(".svg"))) {
    // 11 is the length of "/flags/" plus ".svg": "/flags/de.svg" has 13 characters, which leaves
    // the 2 of "de".
    return flag(path.mid(7, path.size() - 11));
  }
  return text(404, QStringLiteral("Nothing at %1").arg(path));
}

Answer DevServer::_ipInfoAnswer() const { return json(200, _ipInfo); }

// Endpoints up to the translations need no access token. Those after them pass a fixed series of
// checks: known endpoint, bearer header, forced refusal, live session.
Answer DevServer::_backend(const Call& call, const QString& path) {
  const QJsonObject body = call.json();
  if (call.method == "POST" && path == QLatin1String("/auth/request-code")) {
    const QString email = body.value("email").toString().trimmed();
    if (!email.contains('@')) return failure(200, QStringLiteral("Invalid e-mail address"));
    // The upper bound is exclusive, so codes run from 100000 to 999999 and have six digits.
    const QString code = QString::number(QRandomGenerator::system()->bounded(100000, 1000000));
    // Keyed in lower case, so the address may be typed differently when verifying. A second
    // request replaces the first code.
    _emailCodes.insert(email.toLower(), code);
    _issuedEmailCodes.append(code);
    // Only the code: the address stays off the console.
    _say(QStringLiteral("e-mail code: %1 (the fixed dev code %2 works too)")
             .arg(code, _options.fixedEmailCode));
    return ok();
  }
  if (call.method == "POST" && path == QLatin1String("/auth/verify-code")) {
    const QString email = body.value("email").toString().trimmed();
    const QString code = body.value("code").toString().trimmed();
    // The empty check matters: an address with no pending code looks up as an empty string, which
    // an empty submitted code would equal.
    const bool known = !code.isEmpty() && (code == _emailCodes.value(email.toLower()) ||
                                           code == _options.fixedEmailCode);
    if (email.isEmpty() || !known) return failure(200, QStringLiteral("Invalid or expired code"));
    // An issued code works once. The fixed code is not stored here and keeps working.
    _emailCodes.remove(email.toLower());
    const DevUser user = _userFor(email, "APPLICATION");
    QJsonObject response = _newSession(user.id).toJson();
    response.insert("userDto", user.toJson());
    return ok(response);
  }
  if (call.method == "POST" && path == QLatin1String("/auth/login/google")) {
    // Looked up among the ID tokens handed out by /google/token; the token itself is not decoded.
    // An unknown one yields an empty address.
    const QString email = _googleIdTokens.value(body.value("token").toString());
    if (email.isEmpty()) return failure(200, QStringLiteral("Invalid Google token"));
    // Taken by reference so that the name filled in below is stored with the user, not just in
    // this answer.
    DevUser& user = _userFor(email, "GOOGLE");
    if (user.firstName.isEmpty()) user.firstName = QStringLiteral("Google");
    QJsonObject response = _newSession(user.id).toJson();
    response.insert("userDto", user.toJson());
    return ok(response);
  }
  if (call.method == "POST" && path == QLatin1String("/auth/login/refresh")) {
    ++_refreshCalls;
    const QString refreshToken = body.value("token").toString();
    const QString access = _accessByRefresh.value(refreshToken);
    // An unknown refresh token gives an empty access token, which finds no session, so one check
    // covers unknown and expired alike.
    const auto old = sessionByAccessToken(access);
    if (!old || old->refreshExpiresAt <= _now()) {
      return failure(401, QStringLiteral("Refresh token invalid or expired"));
    }
    // Rotation: both old tokens stop working.
    _accessByRefresh.remove(refreshToken);
    _sessionsByAccess.remove(access);
    // The new pair takes the configured lifetimes, not those of the session it replaces.
    return ok(_newSession(old->userId).toJson());
  }
  if (call.method == "GET" && path.startsWith(QLatin1String("/translations/"))) {
    // "/translations/" is 14 characters, so "/translations/de" leaves "de".
    const QString language = path.mid(14);
    const QJsonValue set = _translations.value(language);
    if (set.isObject()) return json(200, set);
    return json(200, QJsonObject{{"strings", QJsonObject{}}, {"updated_at", QJsonValue::Null}});
  }

  // A new protected POST endpoint needs an entry here and a branch in _authorised, which treats
  // any path it does not recognise as "/users/server/connected".
  static const QStringList authorisedPosts{"/users/current", "/users/logout", "/users/delete",
                                           "/users/server/country-request",
                                           "/users/server/connected"};
  const bool authorised = (call.method == "GET" && path == QLatin1String("/vpn-servers")) ||
                          (call.method == "POST" && authorisedPosts.contains(path));
  if (!authorised) return failure(404, QStringLiteral("No endpoint %1 %2").arg(call.method, path));
  // No bearer header is 401; a bearer token that is unknown or expired is 403 below, so clients
  // can tell the two apart.
  if (!call.headers.value("authorization").startsWith("Bearer ")) {
    return failure(401, QStringLiteral("Missing bearer token"));
  }
  // Comes before the session lookup, so even a valid token is refused. Calls to unknown endpoints
  // or without a bearer header do not use up the count.
  if (_forbidNext > 0) {
    --_forbidNext;
    return failure(403, QStringLiteral("Forbidden (forced)"));
  }
  const auto session = _sessionOf(call);
  if (!session || session->expiresAt <= _now()) {
    return failure(403, QStringLiteral("Access token invalid or expired"));
  }
  return _authorised(call, path, *session);
}

Answer DevServer::_authorised(const Call& call, const QString& path, const DevSession& session) {
  if (path == QLatin1String("/vpn-servers")) {
    // Filled on first use because the flag links need the listening port. _serversSet keeps a
    // catalogue deliberately set to empty from being seeded over.
    if (!_serversSet && _servers.isEmpty()) _servers = seededServers(baseUrl());
    return ok(_servers);
  }
  if (path == QLatin1String("/users/current")) {
    for (const DevUser& user : _users) {
      if (user.id == session.userId) return ok(user.toJson());
    }
    return failure(404, QStringLiteral("User not found"));
  }
  if (path == QLatin1String("/users/logout")) {
    // The session is the caller's own copy, so its refresh token can still be read after the map
    // entry is gone.
    _sessionsByAccess.remove(session.accessToken);
    _accessByRefresh.remove(session.refreshToken);
    return ok();
  }
  if (path == QLatin1String("/users/delete")) {
    _users.removeIf([&](const DevUser& user) { return user.id == session.userId; });
    // Ends all of the user's sessions, not just the calling one. erase() returns the next entry,
    // so the iterator advances by itself only when nothing was removed.
    for (auto it = _sessionsByAccess.begin(); it != _sessionsByAccess.end();) {
      if (it->userId == session.userId) {
        _accessByRefresh.remove(it->refreshToken);
        it = _sessionsByAccess.erase(it);
      } else {
        ++it;
      }
    }
    return ok();
  }
  if (path == QLatin1String("/users/server/country-request")) {
    const QJsonValue country = call.json().value("countryName");
    // Blank text is refused, but an accepted name is recorded as sent, with any spaces around it.
    if (!country.isString() || country.toString().trimmed().isEmpty()) {
      return failure(400, QStringLiteral("countryName is required"));
    }
    _countryRequests.append(country.toString());
    return ok();
  }
  // "/users/server/connected"
  bool timeOk = false;
  bool serverOk = false;
  // Both numbers come from the query string, not the body. Missing or non-numeric text clears the
  // flag, which tells it apart from a real 0. The server id is not checked against the catalogue.
  const qint64 connectedAt = call.query.value("connectedAt").toLongLong(&timeOk);
  const qint64 serverId = call.query.value("serverId").toLongLong(&serverOk);
  if (!timeOk || !serverOk)
    return failure(400, QStringLiteral("connectedAt and serverId required"));
  _connectionReports.append(ConnectionReport{session.userId, connectedAt, serverId});
  return ok();
}

// Two steps of the authorization code flow: the first redirects back with a one-time code, the
// second exchanges that code for an ID token that /backend/auth/login/google accepts.
Answer DevServer::_google(const Call& call, const QString& path) {
  if (call.method == "GET" && path == QLatin1String("/o/oauth2/v2/auth")) {
    const QUrl redirect(call.query.value("redirect_uri"));
    if (call.query.value("client_id") != _options.googleClientId) {
      return text(400, QStringLiteral("Unknown client_id"));
    }
    // Checked before any code is made, and answered here as text: errors up to this point must not
    // be sent to an address that was not accepted.
    if (!isLoopbackRedirect(redirect)) {
      return text(400, QStringLiteral("redirect_uri must be an http loopback address"));
    }
    if (call.query.value("response_type") != QLatin1String("code") ||
        call.query.value("code_challenge_method") != QLatin1String("S256") ||
        call.query.value("code_challenge").isEmpty()) {
      return text(400, QStringLiteral("PKCE with S256 and response_type=code are required"));
    }
    QUrlQuery back;
    // A denial is still a redirect back to the client, with "error" in place of "code" and the
    // same state.
    if (_denyGoogle) {
      back.addQueryItem("error", "access_denied");
    } else {
      const QString code = _token("gc_");
      // Stores what the exchange must match: the same redirect_uri text and a verifier that hashes
      // to this challenge.
      _googleCodes.insert(code, GoogleGrant{call.query.value("client_id"), redirect.toString(),
                                            call.query.value("code_challenge")});
      back.addQueryItem("code", code);
    }
    // Returned unchanged, so the client can match the answer to the request it started.
    back.addQueryItem("state", call.query.value("state"));
    QUrl target = redirect;
    // Replaces any query that redirect_uri already had.
    target.setQuery(back);
    Answer answer = text(302, QStringLiteral("<html><body>Redirecting to the app</body></html>"),
                         "text/html; charset=utf-8");
    answer.location = target.toEncoded();
    return answer;
  }
  if (call.method == "POST" && path == QLatin1String("/token")) {
    // The token endpoint takes form fields, not JSON like the rest of the server.
    const auto form = call.form();
    auto invalid = [](const QString& why) {
      return json(400, QJsonObject{{"error", "invalid_grant"}, {"error_description", why}});
    };
    if (form.value("grant_type") != QLatin1String("authorization_code")) {
      return invalid(QStringLiteral("grant_type must be authorization_code"));
    }
    if (form.value("client_id") != _options.googleClientId ||
        form.value("client_secret") != _options.googleClientSecret) {
      return json(401, QJsonObject{{"error", "invalid_client"}});
    }
    const auto grant = _googleCodes.find(form.value("code"));
    if (grant == _googleCodes.end()) return invalid(QStringLiteral("Unknown or used code"));
    // Copied out because erasing the entry below invalidates the iterator.
    const GoogleGrant issued = *grant;
    // A code is good for one exchange, right or wrong.
    _googleCodes.erase(grant);
    if (issued.redirectUri != form.value("redirect_uri")) {
      return invalid(QStringLiteral("redirect_uri does not match"));
    }
    // S256 defines the challenge as the unpadded base64url of the verifier's SHA-256 hash: 32
    // bytes, 43 characters.
    const QString challenge = base64Url(
        QCryptographicHash::hash(form.value("code_verifier").toUtf8(), QCryptographicHash::Sha256));
    if (challenge != issued.challenge) return invalid(QStringLiteral("code_verifier mismatch"));

    const QString email = QStringLiteral("google.user@tavrin.test");
    // Has the header.payload.signature shape of a JWT, but the last part is random text instead of
    // a signature. It makes each token distinct, even two issued within the same second.
    const QString idToken = base64Url(R"({"alg":"none","typ":"JWT"})") + '.' +
                            base64Url(compact(QJsonObject{{"iss", "tavrin-devserver"},
                                                          {"aud", issued.clientId},
                                                          {"email", email},
                                                          {"iat", _now() / 1000}})) +
                            '.' + _token("");
    // This entry is what makes the token valid for the backend sign-in. It is not removed on use,
    // so the same token can sign in again.
    _googleIdTokens.insert(idToken, email);
    return json(200, QJsonObject{{"access_token", _token("ya29.")},
                                 {"expires_in", 3599},
                                 {"token_type", "Bearer"},
                                 {"scope", "openid email profile"},
                                 {"id_token", idToken}});
  }
  return text(404, QStringLiteral("Nothing at /google%1").arg(path));
}

// Needs both a loopback Host header and the admin token. A request that reached this port under
// another host name carries that name and is refused, even with the right token.
bool DevServer::_adminAllowed(const Call& call) const {
  if (!isLoopbackHostHeader(call.headers.value("host"))) return false;
  const QByteArray token = call.headers.value(QByteArray(kAdminTokenHeader).toLower());
  const QByteArray expected = _options.adminToken.toUtf8();
  // Must come before the loop, which indexes both arrays by the length of one.
  if (token.size() != expected.size()) return false;
  // Compared in constant time: a local process may time the answers.
  char difference = 0;
  // Collects differing bits over the whole length without leaving early; one unequal byte, such as
  // 'a' against 'c' (bits 0x02), keeps the result from being zero.
  for (qsizetype i = 0; i < token.size(); ++i) difference |= token[i] ^ expected[i];
  return difference == 0;
}

Answer DevServer::_admin(const Call& call, const QString& path) {
  const QJsonObject body = call.json();
  if (call.method == "GET" && path == QLatin1String("/state")) {
    QJsonArray reports;
    for (const auto& report : _connectionReports) {
      reports.append(QJsonObject{{"userId", report.userId},
                                 {"connectedAt", report.connectedAt},
                                 {"serverId", report.serverId}});
    }
    QJsonArray users;
    for (const DevUser& user : _users) users.append(user.toJson());
    QJsonObject requestCounts;
    for (auto it = _requestCounts.cbegin(); it != _requestCounts.cend(); ++it) {
      requestCounts.insert(it.key(), it.value());
    }
    return json(200, QJsonObject{{"refreshCalls", _refreshCalls},
                                 {"requestCounts", requestCounts},
                                 {"countryRequests", QJsonArray::fromStringList(_countryRequests)},
                                 {"connectionReports", reports},
                                 {"users", users},
                                 {"sessions", _sessionsByAccess.size()}});
  }
  if (call.method == "GET" && path == QLatin1String("/secrets")) {
    // Every token and e-mail code issued since the start, and the catalogue with its passwords.
    if (!_serversSet && _servers.isEmpty()) _servers = seededServers(baseUrl());
    return json(200,
                QJsonObject{{"accessTokens", QJsonArray::fromStringList(_issuedAccessTokens)},
                            {"refreshTokens", QJsonArray::fromStringList(_issuedRefreshTokens)},
                            {"emailCodes", QJsonArray::fromStringList(_issuedEmailCodes)},
                            {"servers", _servers}});
  }
  // The two reads are done; everything below changes state, so other methods stop here, even on
  // unknown paths.
  if (call.method != "POST") return text(405, QStringLiteral("POST only"));
  if (path == QLatin1String("/fault")) {
    const QString target = body.value("path").toString();
    if (!target.startsWith('/')) return text(400, QStringLiteral("path is required"));
    // Absent fields read as 0 or false and so switch that part off. An absent count becomes -1, no
    // limit, while an explicit 0 stores a fault that never fires.
    setFault(target, Fault{body.value("status").toInt(), body.value("delayMs").toInt(),
                           body.value("malformed").toBool(), body.value("statusZero").toBool(),
                           body.value("count").toInt(-1), body.value("dripMs").toInt(),
                           body.value("oversizeBytes").toInteger()});
    return json(200, QJsonObject{{"ok", true}});
  }
  if (path == QLatin1String("/forbid")) {
    forbidNext(body.value("count").toInt(1));
    return json(200, QJsonObject{{"ok", true}});
  }
  if (path == QLatin1String("/expire-tokens")) {
    expireTokens(body.value("refresh").toBool());
    return json(200, QJsonObject{{"ok", true}});
  }
  if (path == QLatin1String("/reset")) {
    clearFaults();
    // Set through /config rather than as a fault, so it is put back separately.
    _denyGoogle = false;
    return json(200, QJsonObject{{"ok", true}});
  }
  if (path == QLatin1String("/config")) {
    // Only keys that are present change anything. New lifetimes apply to sessions issued from now
    // on; existing ones keep their expiry.
    if (body.contains("accessLifetimeMs")) {
      _options.accessLifetimeMs = body.value("accessLifetimeMs").toInteger();
    }
    if (body.contains("refreshLifetimeMs")) {
      _options.refreshLifetimeMs = body.value("refreshLifetimeMs").toInteger();
    }
    if (body.contains("denyGoogle")) _denyGoogle = body.value("denyGoogle").toBool();
    return json(200, QJsonObject{{"ok", true}});
  }
  if (path == QLatin1String("/session")) {
    const QString email = body.value("email").toString(QStringLiteral("test@tavrin.test"));
    // Optionals keep "not given" apart from 0: absent means the configured lifetime, 0 means a
    // session that has already expired.
    std::optional<qint64> access;
    std::optional<qint64> refresh;
    if (body.contains("accessLifetimeMs")) access = body.value("accessLifetimeMs").toInteger();
    if (body.contains("refreshLifetimeMs")) refresh = body.value("refreshLifetimeMs").toInteger();
    return json(200, issueSession(email, access, refresh).toJson());
  }
  if (path == QLatin1String("/translations")) {
    // Replaces the language's whole set instead of merging, so strings left out of the request are
    // gone.
    setTranslations(body.value("language").toString(), body.value("strings").toObject(),
                    body.value("updated_at"));
    return json(200, QJsonObject{{"ok", true}});
  }
  return text(404, QStringLiteral("Nothing at /admin%1").arg(path));
}

}  // namespace tavrin::devserver

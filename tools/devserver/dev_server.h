// The development stand-in for every outside service the app talks to, served on loopback only:
// the backend under "/backend", the public IP service at "/json", Google's authorization and token
// endpoints under "/google", and an "/admin" endpoint that injects faults for tests and demos.
// All state lives in memory. The admin side hands out every secret the server issued, so it answers
// only requests that name this machine in their Host header (a web page reaching the port through a
// rebound DNS name names its own host) and carry the run's admin token in kAdminTokenHeader.
#pragma once

#include <QAbstractHttpServer>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace tavrin::devserver {

inline constexpr char kAdminTokenHeader[] = "X-Devserver-Token";
// Where scripts hand the devserver its admin token, and read it back to call the admin side.
inline constexpr char kAdminTokenVariable[] = "TAVRIN_DEVSERVER_ADMIN_TOKEN";

struct DevServerOptions {
  qint64 accessLifetimeMs = 15 * 60 * 1000;
  qint64 refreshLifetimeMs = 30LL * 24 * 60 * 60 * 1000;
  // Accepted for every address besides the code generated for it.
  QString fixedEmailCode = QStringLiteral("111111");
  QString googleClientId = QStringLiteral("tavrin-dev-client.apps.googleusercontent.com");
  QString googleClientSecret = QStringLiteral("tavrin-dev-client-secret");
  // Lines for the console (the code of each e-mail request); none in tests.
  std::function<void(const QString&)> console;
  // Milliseconds since the epoch; tests hand in their own clock.
  std::function<qint64()> now;
  // The token the admin side requires; empty picks a random one (see DevServer::adminToken).
  QString adminToken;
};

// A fault for one request path (the full path, e.g. "/backend/vpn-servers").
struct Fault {
  int status = 0;            // answer with this HTTP status instead; 0 keeps the real one
  int delayMs = 0;           // answer this much later
  bool malformed = false;    // a body that is not JSON
  bool statusZero = false;   // an envelope {"status": 0} with an error and no response
  int remaining = -1;        // how many requests it applies to; -1 for all
  int dripMs = 0;            // the head at once, then the body one byte every this many ms
  qint64 oversizeBytes = 0;  // the real answer led by blanks to this many bytes (still JSON)
};

struct DevUser {
  qint64 id = 0;
  QString email;
  QString firstName;
  QString lastName;
  QString registeredBy;
  QJsonObject toJson() const;
};

struct DevSession {
  QString accessToken;
  qint64 expiresAt = 0;
  QString refreshToken;
  qint64 refreshExpiresAt = 0;
  qint64 userId = 0;
  QJsonObject toJson() const;
};

struct ConnectionReport {
  qint64 userId = 0;
  qint64 connectedAt = 0;
  qint64 serverId = 0;
};

class DevServer : public QAbstractHttpServer {
 public:
  explicit DevServer(DevServerOptions options = {}, QObject* parent = nullptr);

  // Listens on 127.0.0.1 only; 0 picks a free port. Returns the port, 0 on failure.
  quint16 listenOnLoopback(quint16 port = 0);
  QString baseUrl() const;
  // What a caller of the admin side sends in kAdminTokenHeader.
  const QString& adminToken() const { return _options.adminToken; }

  // Direct access for in-process tests; the admin endpoint offers the same over HTTP.
  DevServerOptions& options() { return _options; }
  void setFault(const QString& path, Fault fault) { _faults.insert(path, fault); }
  void clearFaults() {
    _faults.clear();
    _forbidNext = 0;
  }
  // The next `count` authorised backend requests are answered 403, whatever their token.
  void forbidNext(int count) { _forbidNext = count; }
  // While set, the Google authorization page answers as if the user declined ("access_denied").
  void setDenyGoogle(bool deny) { _denyGoogle = deny; }
  // Every access token (and, if asked, refresh token) expires now.
  void expireTokens(bool refreshToo);
  // A session for the user with this e-mail, created as an e-mail account if needed.
  DevSession issueSession(const QString& email, std::optional<qint64> accessLifetimeMs = {},
                          std::optional<qint64> refreshLifetimeMs = {});

  int refreshCalls() const { return _refreshCalls; }
  int requestCount(const QString& path) const { return _requestCounts.value(path); }
  // The bearer tokens seen on each path, in arrival order.
  QStringList bearerTokens(const QString& path) const { return _bearerTokens.value(path); }
  const QStringList& countryRequests() const { return _countryRequests; }
  const QList<ConnectionReport>& connectionReports() const { return _connectionReports; }
  std::optional<DevUser> userByEmail(const QString& email) const;
  std::optional<DevSession> sessionByAccessToken(const QString& token) const;
  void setTranslations(const QString& language, QJsonObject strings, QJsonValue updatedAt);
  void setIpInfo(QJsonObject info) { _ipInfo = std::move(info); }
  // Replaces the seeded catalogue of "/vpn-servers"; an empty array is answered as it is.
  void setServers(QJsonArray servers) {
    _servers = std::move(servers);
    _serversSet = true;
  }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 public:
  struct Call {
    QByteArray method;
    QString path;
    QMap<QString, QString> query;
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
    QJsonObject json() const;
    QMap<QString, QString> form() const;
  };
  struct Answer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    QByteArray location;
  };

 private:
  Answer _dispatch(const Call& call);
  Answer _backend(const Call& call, const QString& path);
  Answer _authorised(const Call& call, const QString& path, const DevSession& session);
  Answer _google(const Call& call, const QString& path);
  Answer _admin(const Call& call, const QString& path);
  bool _adminAllowed(const Call& call) const;
  Answer _ipInfoAnswer() const;
  std::optional<DevSession> _sessionOf(const Call& call) const;
  DevSession _newSession(qint64 userId, std::optional<qint64> accessLifetimeMs = {},
                         std::optional<qint64> refreshLifetimeMs = {});
  DevUser& _userFor(const QString& email, const QString& registeredBy);
  QString _token(const QString& prefix) const;
  qint64 _now() const;
  void _say(const QString& line) const;

  struct GoogleGrant {
    QString clientId;
    QString redirectUri;
    QString challenge;
  };

  DevServerOptions _options;
  QMap<QString, Fault> _faults;
  int _forbidNext = 0;
  bool _denyGoogle = false;
  QList<DevUser> _users;
  qint64 _nextUserId = 1;
  QHash<QString, DevSession> _sessionsByAccess;
  QHash<QString, QString> _accessByRefresh;
  QHash<QString, QString> _emailCodes;
  QHash<QString, GoogleGrant> _googleCodes;
  QHash<QString, QString> _googleIdTokens;  // id_token -> e-mail
  QJsonObject _translations;                // language -> {"strings", "updated_at"}
  QJsonObject _ipInfo;
  QJsonArray _servers;
  bool _serversSet = false;
  QStringList _countryRequests;
  QList<ConnectionReport> _connectionReports;
  // Everything secret ever handed out, for "/admin/secrets": tests look for it where it must not
  // be.
  QStringList _issuedAccessTokens;
  QStringList _issuedRefreshTokens;
  QStringList _issuedEmailCodes;
  int _refreshCalls = 0;
  QHash<QString, int> _requestCounts;
  QHash<QString, QStringList> _bearerTokens;
};

}  // namespace tavrin::devserver

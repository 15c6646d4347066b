#include "core/services/auth/loopback_callback_server.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "core/services/auth/google_auth_exceptions.h"

namespace tavrin {
namespace {

// A request head larger than this is not a sign-in redirect.
constexpr qsizetype kMaxHeadSize = 64 * 1024;
// How long an answered connection may take to be read before it is dropped.
constexpr std::chrono::seconds kAnsweredGracePeriod{10};

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 400:
      return "Bad Request";
    default:
      return "Status";
  }
}

}  // namespace

std::optional<LoopbackRequest> parseCallbackRequest(const QByteArray& head) {
  const QByteArray requestLine = head.left(head.indexOf("\r\n"));
  const QList<QByteArray> parts = requestLine.split(' ');
  if (parts.size() < 2 || parts[0].isEmpty()) return std::nullopt;
  LoopbackRequest request;
  request.method = parts[0];
  QByteArray target = parts[1];
  const qsizetype question = target.indexOf('?');
  const QByteArray rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
  request.path = QUrl::fromPercentEncoding(question < 0 ? target : target.left(question));
  // Query strings are form-encoded: '+' stands for a space.
  QUrlQuery query(QString::fromLatin1(QByteArray(rawQuery).replace('+', "%20")));
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    if (!request.query.contains(key)) request.query.insert(key, value);
  }
  return request;
}

LoopbackCallbackServer::LoopbackCallbackServer(LoopbackCallbackLimits limits)
    : _limits(limits), _first(detail::Completion<LoopbackRequest>::create()) {
  connect(&_server, &QTcpServer::newConnection, this, &LoopbackCallbackServer::_accept);
}

LoopbackCallbackServer::~LoopbackCallbackServer() { close(); }

bool LoopbackCallbackServer::listen() {
  if (!_server.listen(QHostAddress::LocalHost, 0)) return false;
  _port = _server.serverPort();
  return true;
}

QCoro::Task<LoopbackRequest> LoopbackCallbackServer::firstRequest() {
  const auto first = _first;
  co_return co_await first->wait();
}

void LoopbackCallbackServer::respond(int status, const QByteArray& html) {
  QTcpSocket* socket = _taken;
  if (socket == nullptr) return;
  _taken = nullptr;
  socket->disconnect(this);
  // From here the connection looks after itself: it goes once the page is out, or after a grace
  // period if the browser never reads it, whether or not this server still exists.
  connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
  QTimer::singleShot(kAnsweredGracePeriod, socket, [socket] {
    socket->abort();
    socket->deleteLater();
  });
  const QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) +
                          "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          QByteArray::number(html.size()) +
                          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  socket->write(head + html);
  socket->flush();
  socket->disconnectFromHost();
}

void LoopbackCallbackServer::stopListening() {
  _taking = false;
  _server.close();
}

void LoopbackCallbackServer::close() {
  stopListening();
  // Everything not answered goes now.
  QList<QTcpSocket*> open = _buffers.keys();
  _buffers.clear();
  if (_taken) open.append(_taken);
  _taken = nullptr;
  for (QTcpSocket* socket : open) _drop(socket);
  // Last: a waiter resumes from here and may release this server.
  _first->setError(std::make_exception_ptr(
      GoogleAuthException(QStringLiteral("Google sign-in callback server stopped unexpectedly."))));
}

void LoopbackCallbackServer::_drop(QTcpSocket* socket) {
  socket->disconnect(this);
  socket->abort();
  // Never deleted on the spot: this may run inside one of the socket's own signals.
  socket->deleteLater();
}

void LoopbackCallbackServer::_accept() {
  while (QTcpSocket* socket = _server.nextPendingConnection()) {
    // Not a child of the listener or of this server, so that neither deletes it mid-signal.
    socket->setParent(nullptr);
    if (!_taking || _buffers.size() >= _limits.maxConnections) {
      _drop(socket);
      continue;
    }
    _buffers.insert(socket, {});
    // Owned by the socket, so it goes with it; once the connection is taken or dropped it finds
    // nothing to do.
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    connect(idle, &QTimer::timeout, this, [this, socket] {
      if (_buffers.remove(socket) > 0) _drop(socket);
    });
    idle->start(_limits.idleTimeout);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { _read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
      if (_buffers.remove(socket) > 0) _drop(socket);
    });
  }
}

void LoopbackCallbackServer::_read(QTcpSocket* socket) {
  if (!_taking || !_buffers.contains(socket)) return;
  QByteArray& buffer = _buffers[socket];
  buffer += socket->readAll();
  const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
  if (headEnd < 0 && buffer.size() <= kMaxHeadSize) return;
  const std::optional<LoopbackRequest> request =
      headEnd < 0 ? std::nullopt : parseCallbackRequest(buffer.left(headEnd + 2));
  _buffers.remove(socket);
  if (!request) {
    _drop(socket);
    return;
  }
  // This connection is the callback: it leaves the set that close() drops unanswered.
  _taking = false;
  _taken = socket;
  _first->setValue(*request);
}

}  // namespace tavrin

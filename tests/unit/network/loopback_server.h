// A scripted HTTP/1.1 server on 127.0.0.1 for client tests: records each request and answers it
// with whatever raw bytes the test's handler returns, or stays silent when it returns nothing.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace tavrin::test {

// One request, complete with its body, as onData() parsed it. If a header is repeated, the last
// value replaces the earlier ones.
struct RecordedRequest {
  QByteArray method;
  QByteArray target;                     // path and query as sent
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
};

// Works entirely through the event loop of its thread, so a test has to keep that loop running
// while it waits for an answer.
class LoopbackServer : public QObject {
 public:
  using Handler = std::function<std::optional<QByteArray>(const RecordedRequest&)>;

  explicit LoopbackServer(Handler handler) : _handler(std::move(handler)) {
    // Port 0 lets the system pick a free port, so servers can run side by side; port() tells which
    // one it was.
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
      }
    });
  }

  quint16 port() const { return _server.serverPort(); }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  const QList<RecordedRequest>& requests() const { return _requests; }
  // How long the server keeps each answer back.
  std::chrono::milliseconds answerDelay{0};
  // When set, each answer's head goes out at once and its body one byte per interval.
  std::chrono::milliseconds dripInterval{0};

  // The length is counted in bytes, and Connection: close matches the server, which hangs up after
  // each answer.
  static QByteArray answer(int status, const QByteArray& body,
                           const QByteArray& contentType = "application/json") {
    return "HTTP/1.1 " + QByteArray::number(status) + " Status\r\nContent-Type: " + contentType +
           "\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }

 private:
  // Runs whenever bytes arrive, so a request may take several calls. It returns until the blank
  // line and then the whole body are there: with the blank line at 100 and a length of 5, it waits
  // for 109 bytes.
  void onData(QTcpSocket* socket) {
    QByteArray& buffer = _buffers[socket];
    buffer += socket->readAll();
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    RecordedRequest request;
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (int i = 1; i < lines.size(); ++i) {
      const int colon = lines[i].indexOf(':');
      if (colon > 0) {
        request.headers.insert(lines[i].left(colon).trimmed().toLower(),
                               lines[i].mid(colon + 1).trimmed());
      }
    }
    const int length = request.headers.value("content-length", "0").toInt();
    if (buffer.size() < headerEnd + 4 + length) return;
    request.body = buffer.mid(headerEnd + 4, length);
    // buffer refers to the entry in _buffers, so the next request on this socket starts empty.
    buffer.clear();
    // Recorded before the handler decides, so requests that get no answer are counted too.
    _requests.append(request);
    if (const auto reply = _handler(request)) {
      // Dripping takes precedence; answerDelay is not consulted then.
      if (dripInterval.count() > 0) {
        drip(socket, *reply);
        return;
      }
      if (answerDelay.count() <= 0) {
        socket->write(*reply);
        socket->disconnectFromHost();
        return;
      }
      // A coarse timer may be about 5 % off, too much for tests near a time limit. With the socket
      // as context, the call is dropped if the socket is gone.
      QTimer::singleShot(answerDelay, Qt::PreciseTimer, socket, [socket, answer = *reply] {
        socket->write(answer);
        socket->disconnectFromHost();
      });
    }
  }

  // The reply must contain the blank line that ends its head, as the split is made there.
  void drip(QTcpSocket* socket, const QByteArray& reply) {
    const qsizetype headEnd = reply.indexOf("\r\n\r\n") + 4;
    socket->write(reply.left(headEnd));
    auto* timer = new QTimer(socket);
    timer->setTimerType(Qt::PreciseTimer);
    // The lambda owns the remaining body and shortens it by a byte per tick; the tick after the
    // last byte closes the connection.
    connect(timer, &QTimer::timeout, socket, [socket, timer, body = reply.mid(headEnd)]() mutable {
      if (body.isEmpty()) {
        timer->stop();
        socket->disconnectFromHost();
        return;
      }
      socket->write(body.left(1));
      body.remove(0, 1);
    });
    timer->start(dripInterval);
  }

  Handler _handler;
  QTcpServer _server;
  QMap<QTcpSocket*, QByteArray> _buffers;
  QList<RecordedRequest> _requests;
};

}  // namespace tavrin::test

// A one-shot HTTP listener on 127.0.0.1 for the browser's sign-in redirect. It reads just enough
// HTTP to take the first complete request from any connection, answers it with a small page, and
// can drop every other connection at once. Browsers open spare connections that never send
// anything, so the first request, not the first connection, is the callback. Any local process
// can connect too: a connection that has not sent a whole request head in a short while is dropped,
// and only so many wait at once.
#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <chrono>
#include <memory>
#include <optional>

#include "core/async/completion.h"

class QTcpSocket;

namespace tavrin {

struct LoopbackRequest {
  QByteArray method;
  QString path;
  // Decoded query parameters; the first of repeated names wins.
  QMap<QString, QString> query;
};

// The request line of a request head (the bytes up to and including the CRLF that ends the last
// header line): nothing when it has no method or no target. Takes untrusted bytes.
std::optional<LoopbackRequest> parseCallbackRequest(const QByteArray& head);

struct LoopbackCallbackLimits {
  // How long a connection may take, from being accepted, to send its whole request head.
  std::chrono::milliseconds idleTimeout = std::chrono::seconds(10);
  // The most connections waiting for their request at once; any beyond are dropped on arrival.
  int maxConnections = 16;
};

class LoopbackCallbackServer : public QObject {
 public:
  explicit LoopbackCallbackServer(LoopbackCallbackLimits limits = {});
  ~LoopbackCallbackServer() override;
  LoopbackCallbackServer(const LoopbackCallbackServer&) = delete;
  LoopbackCallbackServer& operator=(const LoopbackCallbackServer&) = delete;

  // Binds 127.0.0.1 on a port the system picks; false when that fails.
  bool listen();
  quint16 port() const { return _port; }
  bool isListening() const { return _server.isListening(); }

  // The first request whose head has fully arrived. Fails with GoogleAuthException when the
  // server is closed before one arrives.
  QCoro::Task<LoopbackRequest> firstRequest();
  // Answers the request firstRequest() returned with an HTML page and closes that connection once
  // the page is written.
  void respond(int status, const QByteArray& html);
  // Takes no further connections and reads no further requests; open connections stay open.
  void stopListening();
  // Stops listening and drops every connection that has not been answered.
  void close();

 private:
  void _accept();
  void _read(QTcpSocket* socket);
  void _drop(QTcpSocket* socket);

  LoopbackCallbackLimits _limits;
  QTcpServer _server;
  quint16 _port = 0;
  bool _taking = true;
  QHash<QTcpSocket*, QByteArray> _buffers;
  QPointer<QTcpSocket> _taken;
  std::shared_ptr<detail::Completion<LoopbackRequest>> _first;
};

}  // namespace tavrin

// tavrin_devserver [--port N] [--access-lifetime SECONDS] [--refresh-lifetime SECONDS]
// Serves the backend, the IP service and Google's OAuth endpoints on 127.0.0.1 for development.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "dev_server.h"

int main(int argc, char* argv[]) {
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("tavrin_devserver"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral(
      "Development stand-in for the backend, the public IP service and Google sign-in, on "
      "loopback only."));
  parser.addHelpOption();
  const QCommandLineOption port({"p", "port"}, "Port on 127.0.0.1 (0 picks a free one).", "port",
                                "8765");
  const QCommandLineOption accessLifetime("access-lifetime", "Access token lifetime in seconds.",
                                          "seconds", "900");
  const QCommandLineOption refreshLifetime("refresh-lifetime", "Refresh token lifetime in seconds.",
                                           "seconds", "2592000");
  parser.addOptions({port, accessLifetime, refreshLifetime});
  parser.process(app);

  QTextStream out(stdout);
  tavrin::devserver::DevServerOptions options;
  options.accessLifetimeMs = parser.value(accessLifetime).toLongLong() * 1000;
  options.refreshLifetimeMs = parser.value(refreshLifetime).toLongLong() * 1000;
  options.console = [&out](const QString& line) { out << "devserver: " << line << Qt::endl; };

  bool portOk = false;
  const uint requested = parser.value(port).toUInt(&portOk);
  if (!portOk || requested > 65535) {
    QTextStream(stderr) << "devserver: invalid port " << parser.value(port) << Qt::endl;
    return 2;
  }
  tavrin::devserver::DevServer server(options);
  if (server.listenOnLoopback(static_cast<quint16>(requested)) == 0) {
    QTextStream(stderr) << "devserver: cannot listen on 127.0.0.1:" << requested << Qt::endl;
    return 1;
  }
  out << "devserver: listening on " << server.baseUrl() << Qt::endl
      << "devserver: backend " << server.baseUrl() << "/backend, IP service " << server.baseUrl()
      << "/json, Google " << server.baseUrl() << "/google" << Qt::endl
      << "devserver: test account test@tavrin.test, e-mail code " << options.fixedEmailCode
      << " always accepted" << Qt::endl;
  return app.exec();
}

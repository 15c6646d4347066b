// tavrin_devserver [--port N] [--access-lifetime SECONDS] [--refresh-lifetime SECONDS]
// Serves the backend, the IP service and Google's OAuth endpoints on 127.0.0.1 for development.
// The admin side's token comes from TAVRIN_DEVSERVER_ADMIN_TOKEN (scripts set it for the run);
// without it the server picks one and prints it.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include "dev_server.h"

// Turns the command line and the environment into DevServerOptions, starts one DevServer on
// loopback and prints what a developer needs to reach it. The port is checked before the server is
// built, and the addresses are printed only once listening has succeeded. A bad port exits with 2,
// a failed listen with 1; otherwise the event loop runs and its result is the exit code.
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
  // The options hold milliseconds, so the default of 900 seconds becomes 900000.
  options.accessLifetimeMs = parser.value(accessLifetime).toLongLong() * 1000;
  options.refreshLifetimeMs = parser.value(refreshLifetime).toLongLong() * 1000;
  // The lambda keeps a reference to `out`, so `out` must outlive the server; declared earlier, it
  // is destroyed later.
  options.console = [&out](const QString& line) { out << "devserver: " << line << Qt::endl; };
  options.adminToken = qEnvironmentVariable(tavrin::devserver::kAdminTokenVariable);
  // Noted now because the server gets a copy of the options: a token it picks itself shows up in
  // server.adminToken(), not here.
  const bool tokenGiven = !options.adminToken.isEmpty();

  bool portOk = false;
  const uint requested = parser.value(port).toUInt(&portOk);
  // The range check has to come before the cast to quint16, where 65536 would wrap to 0 and
  // silently mean "any free port".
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
  if (!tokenGiven) {
    out << "devserver: admin token " << server.adminToken() << " (send it in "
        << tavrin::devserver::kAdminTokenHeader << ")" << Qt::endl;
  }
  return app.exec();
}

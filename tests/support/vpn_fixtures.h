// What the VPN tests share: server records with credentials, as the secure store keeps them, and
// the "VPN state" lines the service writes to the diagnostics log.
#pragma once

#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include "core/models/server_model.h"

namespace tavrin::test {

inline ServerModel makeServer(qint64 id, const QString& address) {
  ServerModel server;
  server.id = id;
  server.name = QStringLiteral("Server %1").arg(id);
  server.flag = QStringLiteral("https://cdn.example.net/flags/de.png");
  server.country = QStringLiteral("Germany");
  server.serverAddress = address;
  server.username = QStringLiteral("user%1").arg(id);
  server.password = QStringLiteral("password%1").arg(id);
  return server;
}

// The record as the secure store holds it.
inline QString compactJson(const ServerModel& server) {
  return QString::fromUtf8(QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact));
}

// The "VPN state" lines of the diagnostics log in `folder`, without their timestamps.
inline QStringList vpnStateLines(const QString& folder) {
  QFile file(folder + QStringLiteral("/morvekvpn-diagnostics.log"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines;
  for (const QString& entry : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
    const int at = entry.indexOf(QStringLiteral(" VPN state "));
    if (at >= 0) lines << entry.mid(at + 1);
  }
  return lines;
}

}  // namespace tavrin::test

// Where the app may fetch from: only TLS leaves the machine; plain HTTP is for a development
// server on this machine. The HTTP client, the records that carry image URLs and the QML engine's
// network access all hold to this one rule.
#pragma once

#include <QString>
#include <QUrl>

namespace tavrin {

// "localhost" or a loopback address (127.0.0.0/8, ::1).
bool isLoopbackHost(const QString& host);

// An https URL with a host, or an http URL to a loopback host.
bool isAllowedRemoteUrl(const QUrl& url);

// The text itself when it is an allowed remote URL, else empty text: a record's picture that may
// not be fetched is shown as no picture.
QString allowedImageUrl(const QString& text);

}  // namespace tavrin

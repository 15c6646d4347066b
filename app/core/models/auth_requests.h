// Bodies of the sign-in requests, each sent as a JSON object with exactly its fields.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tavrin {

// The device every sign-in from this client names.
inline constexpr char kSignInDevice[] = "WINDOWS";

// Asks the backend to mail a one-time code: {"email"}.
struct EmailRequest {
  QString email;

  QJsonObject toJson() const;
};

// Trades the mailed code for a session: {"code", "email", "device"}.
struct CodeVerificationRequest {
  QString code;
  QString email;
  QString device;

  QJsonObject toJson() const;
};

// Trades a Google ID token for a session: {"token", "device"}.
struct GoogleLoginRequest {
  QString token;
  QString device = QString::fromLatin1(kSignInDevice);

  QJsonObject toJson() const;
};

}  // namespace tavrin

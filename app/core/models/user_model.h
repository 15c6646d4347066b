// The signed-in user as the backend describes them, also kept as the cached user between runs.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace tavrin {

// How the account was created, in wire order.
enum class RegistrationSource { apple, google, application };

namespace registration_source {
QString wireText(RegistrationSource source);
// None for none or empty text, and for any text that is not exactly a member's wire text.
std::optional<RegistrationSource> tryParse(const std::optional<QString>& text);
}  // namespace registration_source

struct UserModel {
  // Shown when the user has no usable name; a translation key.
  static constexpr const char* kDisplayNameFallback = "user_display_name_fallback";

  qint64 id = 0;
  std::optional<QString> firstName;
  std::optional<QString> lastName;
  QString email;
  // An https URL, or an http one on this machine; anything else the backend sends reads as none.
  std::optional<QString> photo;
  std::optional<RegistrationSource> registeredBy;

  // A missing required key or any present value of another JSON type raises TypeError. An
  // unknown "registeredBy" text is not an error: it reads as none.
  static UserModel fromJson(const QJsonObject& json);
  static UserModel fromJson(const QJsonValue& json);
  QJsonObject toJson() const;

  // The trimmed first and last names that are not empty, joined with one space; the fallback
  // label (translated when translations are loaded) when neither remains.
  QString displayName() const;

  bool operator==(const UserModel&) const = default;
};

}  // namespace tavrin

/*
 * Turns the backend's user object into a UserModel, writes it back under the same keys, and builds
 * the name to show. Required fields go through strict json helpers, while a picture URL the policy
 * refuses or an unrecognised registration source becomes none instead of failing the whole user.
 * wireText() holds the source texts for both reading and writing.
 */
#include "core/models/user_model.h"

#include <QCoreApplication>
#include <QStringList>
#include <array>

#include "core/models/json_fields.h"
#include "core/utils/url_policy.h"

namespace tavrin {
namespace registration_source {
namespace {

// tryParse() searches only this list, so a new enumerator must be added here as well as to
// wireText(); left out, its text would read as none.
constexpr std::array kMembers{RegistrationSource::apple, RegistrationSource::google,
                              RegistrationSource::application};

}  // namespace

QString wireText(RegistrationSource source) {
  switch (source) {
    case RegistrationSource::apple:
      return QStringLiteral("APPLE");
    case RegistrationSource::google:
      return QStringLiteral("GOOGLE");
    case RegistrationSource::application:
      return QStringLiteral("APPLICATION");
  }
  return {};
}

std::optional<RegistrationSource> tryParse(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  for (RegistrationSource member : kMembers) {
    // The match is exact and case-sensitive: "APPLE" gives apple, "apple" gives none.
    if (wireText(member) == *text) return member;
  }
  return std::nullopt;
}

}  // namespace registration_source

UserModel UserModel::fromJson(const QJsonObject& json) {
  UserModel user;
  user.id = json::requireInteger(json, QStringLiteral("id"));
  user.firstName = json::optionalString(json, QStringLiteral("firstName"));
  user.lastName = json::optionalString(json, QStringLiteral("lastName"));
  user.email = json::requireString(json, QStringLiteral("email"));
  // A picture the app may not fetch (plain HTTP to another machine, a local file, ...) is none.
  user.photo = json::optionalString(json, QStringLiteral("photo"));
  if (user.photo && allowedImageUrl(*user.photo).isEmpty()) user.photo.reset();
  user.registeredBy =
      registration_source::tryParse(json::optionalString(json, QStringLiteral("registeredBy")));
  return user;
}

UserModel UserModel::fromJson(const QJsonValue& json) {
  return fromJson(json::asObject(json, QStringLiteral("user")));
}

QJsonObject UserModel::toJson() const {
  // Absent optionals are written as null, not left out, so the object has the same six keys for
  // each user.
  return QJsonObject{
      {QStringLiteral("id"), id},
      {QStringLiteral("firstName"), json::orNull(firstName)},
      {QStringLiteral("lastName"), json::orNull(lastName)},
      {QStringLiteral("email"), email},
      {QStringLiteral("photo"), json::orNull(photo)},
      {QStringLiteral("registeredBy"),
       registeredBy ? QJsonValue(registration_source::wireText(*registeredBy))
                    : QJsonValue(QJsonValue::Null)},
  };
}

QString UserModel::displayName() const {
  QStringList parts;
  for (const auto& part : {firstName, lastName}) {
    if (!part) continue;
    const QString trimmed = part->trimmed();
    // A blank part is dropped before joining: " Ann " with a last name of spaces gives "Ann", with
    // no stray space.
    if (!trimmed.isEmpty()) parts.append(trimmed);
  }
  if (parts.isEmpty()) return QCoreApplication::translate("UserModel", kDisplayNameFallback);
  return parts.join(QLatin1Char(' '));
}

}  // namespace tavrin

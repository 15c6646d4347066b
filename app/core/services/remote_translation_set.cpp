/*
 * Decodes a translation set in two steps: text to a JSON object or nothing, then that object to
 * its usable strings.
 */
#include "core/services/remote_translation_set.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

namespace tavrin {

std::optional<QJsonObject> parseRemoteTranslationSet(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  // A top-level array is valid JSON and sets no error, so the object test is needed as well.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  return document.object();
}

Translations remoteTranslationStrings(const QJsonObject& set) {
  Translations strings;
  const QJsonValue remote = set.value(QLatin1String("strings"));
  if (!remote.isObject()) return strings;
  const QJsonObject object = remote.toObject();
  // From {"a":"x","b":"","c":1} only "a" is taken.
  for (auto it = object.begin(); it != object.end(); ++it) {
    // An empty or non-text remote value leaves the asset text in force.
    if (it->isString() && !it->toString().isEmpty()) strings.insert(it.key(), it->toString());
  }
  return strings;
}

}  // namespace tavrin

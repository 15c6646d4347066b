// Reading a set of remote interface texts as the backend sent it and the cache keeps it: a JSON
// object whose "strings" maps keys to texts, with an optional "updated_at" stamp. The text comes
// from outside, so anything malformed reads as no set at all.
#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/platform/translation_loader.h"

namespace tavrin {

// The set, or nothing when the text is not a JSON object.
std::optional<QJsonObject> parseRemoteTranslationSet(const QString& text);

// The set's usable texts: the entries of its "strings" object whose value is non-empty text;
// empty when "strings" is missing or not an object.
Translations remoteTranslationStrings(const QJsonObject& set);

}  // namespace tavrin

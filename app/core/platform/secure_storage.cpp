/*
 * Turns each storage operation into one method call on the channel and checks the type of what
 * comes back. Keys and values cross as UTF-8 std::string and become QString again on return. read
 * and readAll raise TypeError for an answer of the wrong type, while write, remove and removeAll
 * wait for the answer and ignore its value.
 */
#include "core/platform/secure_storage.h"

#include "core/utils/errors.h"

namespace tavrin {

using engine::EncodableMap;
using engine::EncodableValue;

namespace {

EncodableValue keyArguments(const QString& key) {
  return EncodableMap{{EncodableValue("key"), EncodableValue(key.toStdString())}};
}

// Being noreturn, it lets callers dereference the checked pointer right after the null test.
[[noreturn]] void unexpectedAnswer(const char* method) {
  throw TypeError(QStringLiteral("The secure store answered %1 with an unexpected value")
                      .arg(QLatin1String(method)));
}

}  // namespace

SecureStorage::SecureStorage(engine::BinaryMessenger* messenger)
    : _channel(QString::fromLatin1(kChannelName), messenger) {}

QCoro::Task<std::optional<QString>> SecureStorage::read(QString key) const {
  const EncodableValue answer = co_await _channel.invoke(QStringLiteral("read"), keyArguments(key));
  // Null stands for an absent key; a stored empty text comes back as an empty QString instead.
  if (answer.IsNull()) co_return std::nullopt;
  const auto* text = answer.TryAs<std::string>();
  if (text == nullptr) unexpectedAnswer("read");
  co_return QString::fromStdString(*text);
}

QCoro::Task<void> SecureStorage::write(QString key, QString value) const {
  EncodableMap arguments{{EncodableValue("key"), EncodableValue(key.toStdString())},
                         {EncodableValue("value"), EncodableValue(value.toStdString())}};
  co_await _channel.invoke(QStringLiteral("write"), std::move(arguments));
}

QCoro::Task<void> SecureStorage::remove(QString key) const {
  co_await _channel.invoke(QStringLiteral("delete"), keyArguments(key));
}

QCoro::Task<QMap<QString, QString>> SecureStorage::readAll() const {
  const EncodableValue answer = co_await _channel.invoke(QStringLiteral("readAll"));
  const auto* map = answer.TryAs<EncodableMap>();
  // A null answer fails here as well, so an empty store has to answer with an empty map.
  if (map == nullptr) unexpectedAnswer("readAll");
  QMap<QString, QString> values;
  for (const auto& [key, value] : *map) {
    const auto* keyText = key.TryAs<std::string>();
    const auto* valueText = value.TryAs<std::string>();
    // One entry that is not text on both sides fails the whole call; no partial map is returned.
    if (keyText == nullptr || valueText == nullptr) unexpectedAnswer("readAll");
    values.insert(QString::fromStdString(*keyText), QString::fromStdString(*valueText));
  }
  co_return values;
}

QCoro::Task<void> SecureStorage::removeAll() const {
  co_await _channel.invoke(QStringLiteral("deleteAll"));
}

}  // namespace tavrin

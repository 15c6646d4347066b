// Feeds arbitrary bytes, read as JSON text, to every decoder of backend and cached records: the
// answer envelope and the records mapped from its "response", the cached server, server list (which
// leaves bad records out) and user, the IP information record and a cached set of remote texts. A
// decoder may only refuse with the app's own format or type errors; whatever it accepts must
// encode back to a record that decodes to the same value and carry no picture URL the app may not
// fetch.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/models/api_response_model.h"
#include "core/models/auth_response.h"
#include "core/models/ip_info_model.h"
#include "core/models/json_fields.h"
#include "core/models/server_model.h"
#include "core/models/session_model.h"
#include "core/models/user_model.h"
#include "core/services/remote_translation_set.h"
#include "core/utils/errors.h"
#include "core/utils/url_policy.h"

using namespace tavrin;

namespace {

// Runs one decoder: an AppError is a refusal; any other exception escapes to the fuzzer.
template <typename Decode>
void refusesOnlyWithAppErrors(Decode&& decode) {
  try {
    decode();
  } catch (const AppError&) {
  }
}

void check(bool condition) {
  if (!condition) std::abort();
}

// The keys a skipped server record may be reported for: its own, or "server" for an element that
// is no record at all. Never anything taken from the input.
const QStringList kServerKeys{"id",       "name",     "flag",      "country", "server_address",
                              "username", "password", "ipAddress", "server"};

void decodeRecords(const QJsonValue& value) {
  refusesOnlyWithAppErrors([&] {
    const ServerModel server = ServerModel::fromJson(value);
    check(ServerModel::fromJson(server.toJson()) == server);
    // A picture URL the app may not fetch never gets through.
    check(server.flag.isEmpty() || isAllowedRemoteUrl(QUrl(server.flag)));
  });
  refusesOnlyWithAppErrors([&] {
    QStringList skipped;
    const QList<ServerModel> servers = ServerModel::listFromJson(value, &skipped);
    // Every record is either kept or skipped with the key at fault; some record is kept unless
    // there were none.
    check(servers.size() + skipped.size() == value.toArray().size());
    check(!servers.isEmpty() || skipped.isEmpty());
    for (const QString& key : skipped) check(kServerKeys.contains(key));
    check(ServerModel::listFromJson(ServerModel::listToJson(servers)) == servers);
  });
  refusesOnlyWithAppErrors([&] {
    const UserModel user = UserModel::fromJson(value);
    check(UserModel::fromJson(user.toJson()) == user);
    check(!user.photo || isAllowedRemoteUrl(QUrl(*user.photo)));
    user.displayName();
  });
  refusesOnlyWithAppErrors([&] {
    const AuthResponseModel auth = AuthResponseModel::fromJson(value);
    check(auth.session.expiresAt.isValid() && auth.session.refreshExpiresAt.isValid());
  });
  if (value.isObject()) {
    const QJsonObject object = value.toObject();
    refusesOnlyWithAppErrors([&] { SessionModel::fromJson(object); });
    refusesOnlyWithAppErrors([&] { IpInfoModel::fromJson(object); });
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QString text = QString::fromUtf8(bytes);

  // Cached records are read back with json::parse, which takes any JSON text.
  std::optional<QJsonValue> value;
  refusesOnlyWithAppErrors([&] { value = json::parse(text); });
  if (value) {
    decodeRecords(*value);
    if (value->isObject()) {
      refusesOnlyWithAppErrors([&] {
        const ApiResponse envelope = ApiResponse::fromJson(value->toObject());
        check(!envelope.response.isUndefined());
        for (const QString& error : envelope.errors) check(!error.isNull());
        decodeRecords(envelope.response);
      });
    }
  }

  if (const std::optional<QJsonObject> set = parseRemoteTranslationSet(text)) {
    const Translations strings = remoteTranslationStrings(*set);
    for (auto it = strings.cbegin(); it != strings.cend(); ++it) check(!it.value().isEmpty());
  }
  return 0;
}

// Decoding a backend answer: check the envelope, then map its "response" to a record.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <type_traits>
#include <utility>

#include "core/models/api_response_model.h"

namespace tavrin {

// Only the "status" rule is checked here, not success or errors: a failure envelope reaches the
// mapping with a null or ill-shaped "response", and the mapping's TypeError is the caller's error.
template <typename Map>
auto parseApiResponse(const QJsonObject& json, Map&& map)
    -> std::invoke_result_t<Map, const QJsonValue&> {
  const ApiResponse envelope = ApiResponse::fromJson(json);
  return std::forward<Map>(map)(envelope.response);
}

}  // namespace tavrin

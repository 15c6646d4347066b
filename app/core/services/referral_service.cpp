/*
 * Builds invite links by appending a user's id to a base URL fixed at construction.
 */
#include "core/services/referral_service.h"

#include "tavrin/build_config.h"

namespace tavrin {

ReferralService::ReferralService(QString baseUrl)
    : _baseUrl(baseUrl.isEmpty() ? QString::fromUtf8(build_config::kInviteLinkBaseUrl)
                                 : std::move(baseUrl)) {}

// The base must not already carry a query, since "?" is always added.
QString ReferralService::generateInviteLink(const QString& userId) const {
  return _baseUrl + QStringLiteral("?referral=") + userId;
}

}  // namespace tavrin

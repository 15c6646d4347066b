// Invite links that carry the inviting user's id to the referral site.
#pragma once

#include <QString>

namespace tavrin {

class ReferralService {
 public:
  // Without `baseUrl` the build's setting is used.
  explicit ReferralService(QString baseUrl = {});

  // The base URL, "?referral=" and the id as decimal text.
  QString generateInviteLink(const QString& userId) const;
  QString generateInviteLink(qint64 userId) const {
    return generateInviteLink(QString::number(userId));
  }

 private:
  QString _baseUrl;
};

}  // namespace tavrin

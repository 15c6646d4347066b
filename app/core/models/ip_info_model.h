// What the public IP information service sees of this machine: address, place and provider.
#pragma once

#include <QJsonObject>
#include <QString>

namespace tavrin {

struct IpInfoModel {
  QString ipAddress;
  QString location;
  QString hostname;
  QString isp;
  bool torExit = false;
  QString city;
  QString country;
  QString countryCode;

  // A missing or null key gives the field's default; a present value of another JSON type raises
  // TypeError.
  static IpInfoModel fromJson(const QJsonObject& json);

  bool operator==(const IpInfoModel&) const = default;
};

}  // namespace tavrin

#include "core/services/vpn/network_reachability.h"

#include <QNetworkInformation>
#include <QObject>
#include <utility>

namespace tavrin {
namespace {

class SystemReachability final : public NetworkReachability {
 public:
  SystemReachability() {
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
      _information = QNetworkInformation::instance();
    }
  }

  bool isOnline() const override {
    if (_information == nullptr) return true;
    // Only a backend sure there is no network at all holds the tunnel back; "unknown" and a
    // local network (which may be a captive portal on the way out) still let it dial.
    return _information->reachability() != QNetworkInformation::Reachability::Disconnected;
  }

  Subscription onChange(std::function<void(bool online)> listener) override {
    if (_information == nullptr) return Subscription();
    const QMetaObject::Connection connection =
        QObject::connect(_information, &QNetworkInformation::reachabilityChanged, _information,
                         [this, listener = std::move(listener)] { listener(isOnline()); });
    return Subscription([connection] { QObject::disconnect(connection); });
  }

 private:
  QNetworkInformation* _information = nullptr;
};

}  // namespace

std::shared_ptr<NetworkReachability> createSystemReachability() {
  return std::make_shared<SystemReachability>();
}

}  // namespace tavrin

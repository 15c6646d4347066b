#include "core/platform/qml_network_access.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "core/utils/url_policy.h"

namespace tavrin {
namespace {

// No image of ours takes more hops than this.
constexpr int kMaxRedirects = 5;
// Qt's inactivity limit for a transfer: a picture that stops arriving is given up.
constexpr int kTransferTimeoutMs = 30'000;

class GuardedNetworkAccessManager : public QNetworkAccessManager {
 public:
  GuardedNetworkAccessManager(qint64 maxResponseBytes, QObject* parent)
      : QNetworkAccessManager(parent), _maxResponseBytes(maxResponseBytes) {}

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& original,
                               QIODevice* outgoingData) override {
    QNetworkRequest request(original);
    if (!isAllowedRemoteUrl(original.url())) {
      // Sent nowhere: Qt answers a scheme it has no handler for with a failed reply, which the
      // image shows as an error like any other.
      request.setUrl(QUrl(QStringLiteral("tavrin-refused:")));
      return QNetworkAccessManager::createRequest(operation, request, outgoingData);
    }
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply* reply = QNetworkAccessManager::createRequest(operation, request, outgoingData);
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
      if (isAllowedRemoteUrl(target)) {
        emit reply->redirectAllowed();
      } else {
        reply->abort();
      }
    });
    const qint64 cap = _maxResponseBytes;
    if (cap > 0) {
      // A declared length past the cap ends the transfer before the body comes; an undeclared
      // one as soon as the bytes pass it.
      connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, cap] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) reply->abort();
      });
      connect(reply, &QNetworkReply::downloadProgress, reply,
              [reply, cap](qint64 received, qint64 total) {
                if (received > cap || total > cap) reply->abort();
              });
    }
    return reply;
  }

 private:
  qint64 _maxResponseBytes;
};

}  // namespace

QNetworkAccessManager* QmlNetworkAccessFactory::create(QObject* parent) {
  return new GuardedNetworkAccessManager(_maxResponseBytes, parent);
}

}  // namespace tavrin

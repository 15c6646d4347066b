/*
 * Opens the support e-mail and the promotional page through a UrlLauncher. Both public actions go
 * through _open(), which picks the launcher and starts _launch() as a detached task, so the caller
 * never waits. A failure ends in the log.
 */
#include "core/platform/external_links.h"

#include <QPointer>

#include "core/async/spawn.h"
#include "core/platform/url_launcher.h"
#include "core/utils/errors.h"
#include "tavrin/build_config.h"

namespace tavrin {

ExternalLinks::ExternalLinks(QObject* parent)
    : ExternalLinks(nullptr, QString::fromUtf8(build_config::kSupportEmail),
                    QUrl(QString::fromUtf8(build_config::kPromoUrl)), parent) {}

ExternalLinks::ExternalLinks(std::shared_ptr<UrlLauncher> launcher, QString supportEmail,
                             QUrl promoUrl, QObject* parent)
    : QObject(parent),
      _launcher(std::move(launcher)),
      _supportEmail(std::move(supportEmail)),
      _promoUrl(std::move(promoUrl)) {}

ExternalLinks::~ExternalLinks() = default;

QUrl ExternalLinks::supportMailUrl() const {
  return QUrl(QStringLiteral("mailto:") + _supportEmail);
}

void ExternalLinks::contactSupport() { _open(supportMailUrl()); }

void ExternalLinks::openPromo() { _open(_promoUrl); }

void ExternalLinks::_open(const QUrl& url) {
  // The platform launcher is looked up once and kept for later links.
  if (!_launcher) _launcher = UrlLauncher::platform();
  spawn(_launch(_launcher, url));
}

// The launcher and the URL are taken by value: the coroutine's own copies stay valid across the
// await even if this object is destroyed meanwhile.
QCoro::Task<void> ExternalLinks::_launch(std::shared_ptr<UrlLauncher> launcher, QUrl url) {
  const QPointer<ExternalLinks> self(this);
  std::exception_ptr failure;
  try {
    QCoro::Task<bool> launching = launcher->launchUrl(url);
    co_await launching;
  } catch (...) {
    failure = std::current_exception();
  }
  // The exception is absorbed either way, but log() belongs to this object and may only be called
  // while `self` is still set.
  if (failure && self) log(QStringLiteral("Could not open a link: ") + describeError(failure));
}

}  // namespace tavrin

// A stand-in for the system browser behind UrlLauncher: records what it was asked to open, then
// (after answering the launcher) fetches a scripted list of URLs over real HTTP, following
// redirects by hand so that a test can rewrite where a redirect leads.
#pragma once

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>
#include <functional>
#include <memory>

#include "core/platform/url_launcher.h"

namespace tavrin::test {

class TestBrowser : public UrlLauncher {
 public:
  struct Visit {
    QUrl url;
    int status = 0;  // 0 when the connection failed
    QByteArray body;
  };

  // What launchUrl answers.
  bool opens = true;
  // The URLs fetched after the launch, in order; by default the opened URL itself.
  std::function<QList<QUrl>(const QUrl& opened)> script = [](const QUrl& url) {
    return QList<QUrl>{url};
  };
  // Where a redirect's Location leads.
  std::function<QUrl(const QUrl& location)> rewriteRedirect = [](const QUrl& url) { return url; };

  QList<QUrl> opened;
  QList<Visit> visits;
  bool finished = false;

  // A test may end while a browse is still fetching; it finishes first (a refused connection
  // ends it), since a coroutine whose reply goes with the network manager never resumes.
  ~TestBrowser() override {
    QDeadlineTimer deadline(5000);
    while (_browsing > 0 && !deadline.hasExpired()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }

  QCoro::Task<bool> launchUrl(QUrl url) override {
    opened.append(url);
    if (opens) _browse(url);
    co_return opens;
  }
  QCoro::Task<bool> canLaunchUrl(QUrl) override { co_return true; }

  // The redirect URI and state that an authorization URL carries.
  static QUrl redirectUri(const QUrl& authorization) {
    return QUrl(QUrlQuery(authorization).queryItemValue("redirect_uri", QUrl::FullyDecoded));
  }
  static QString state(const QUrl& authorization) {
    return QUrlQuery(authorization).queryItemValue("state", QUrl::FullyDecoded);
  }
  // A request to the app's callback server for `path` with these query parameters.
  static QUrl callback(const QUrl& authorization, QList<std::pair<QString, QString>> parameters,
                       const QString& path = "/") {
    QUrl url = redirectUri(authorization);
    url.setPath(path);
    // Encoded as a server's redirect would be: every reserved character, "+" included.
    QByteArray query;
    for (const auto& [name, value] : parameters) {
      if (!query.isEmpty()) query += '&';
      query += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
  }

 private:
  QCoro::Task<> _browse(QUrl url) {
    ++_browsing;
    const std::shared_ptr<void> done(nullptr, [this](void*) { --_browsing; });
    // The launcher answers first, as a real browser opens on its own time.
    QTimer tick;
    tick.setSingleShot(true);
    tick.start(0);
    co_await tick;
    for (QUrl next : script(url)) {
      for (int hop = 0; hop < 5 && next.isValid(); ++hop) {
        QNetworkRequest request(next);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* reply = _network.get(request);
        auto awaitable = qCoro(reply);
        QCoro::Task<bool> done = awaitable.waitForFinished();
        co_await done;
        Visit visit{next, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                    reply->readAll()};
        const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        reply->deleteLater();
        visits.append(visit);
        next = visit.status / 100 == 3 ? rewriteRedirect(next.resolved(location)) : QUrl();
      }
    }
    finished = true;
  }

  QNetworkAccessManager _network;
  int _browsing = 0;
};

}  // namespace tavrin::test

// The links the account view opens outside the application: a pre-addressed e-mail to support
// and the promotional web page, both settings of the build. They open in the system's default
// way; whether anything opened is not checked, and a failure is only logged.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <memory>

#include "core/utils/logger.h"

namespace tavrin {

class UrlLauncher;

class ExternalLinks : public QObject, public Logger {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
  Q_PROPERTY(QUrl promoUrl READ promoUrl CONSTANT)

 public:
  // Without a launcher the host's URL-launcher plugin is used, at the first link opened.
  explicit ExternalLinks(QObject* parent = nullptr);
  ExternalLinks(std::shared_ptr<UrlLauncher> launcher, QString supportEmail, QUrl promoUrl,
                QObject* parent = nullptr);
  ~ExternalLinks() override;

  QString supportEmail() const { return _supportEmail; }
  QUrl promoUrl() const { return _promoUrl; }
  // "mailto:" followed by the support address.
  QUrl supportMailUrl() const;

  Q_INVOKABLE void contactSupport();
  Q_INVOKABLE void openPromo();

 private:
  void _open(const QUrl& url);
  QCoro::Task<void> _launch(std::shared_ptr<UrlLauncher> launcher, QUrl url);

  std::shared_ptr<UrlLauncher> _launcher;
  QString _supportEmail;
  QUrl _promoUrl;
};

}  // namespace tavrin

// The two documents shipped with the app (privacy policy, terms of use): read from the assets,
// their placeholders filled, styled in the app's colours, and their links opened outside the app.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <optional>

class QTextDocument;

namespace tavrin {

class UrlLauncher;

inline constexpr const char* kAppName = "Tavrin VPN";
inline constexpr const char* kAppNamePlaceholder = "{{APP_NAME}}";
inline constexpr const char* kSupportEmailPlaceholder = "{{SUPPORT_EMAIL}}";

// Every "{{APP_NAME}}" becomes the app's name, then every "{{SUPPORT_EMAIL}}" the support address.
QString fillDocumentPlaceholders(QString text, const QString& supportEmail);

// The document with the app's three rules in front of it: body text in the main colour at 80 %,
// links in accent green and underlined, headings and strong text in the full main colour. Qt's
// rich text reads a <style> element wherever it stands, so the rules need no <head>.
QString styleDocument(const QString& html);

// What a tapped link may open: nothing for an empty text or one that is not a URL.
std::optional<QUrl> linkTarget(const QString& link);

// One link of a laid-out document: its target, its visible text and its character range.
struct DocumentLink {
  QString href;
  QString text;
  int start = 0;
  int end = 0;
};
QList<DocumentLink> documentLinks(const QTextDocument& document);

class DocumentService {
 public:
  // Without a launcher the host's is used; without an address the build's support address.
  explicit DocumentService(std::shared_ptr<UrlLauncher> launcher = nullptr,
                           QString supportEmail = {});

  // The asset's text with its placeholders filled. Throws FileNotFoundError when the asset
  // cannot be read.
  QString load(const QString& assetPath) const;

  // Opens `link` when it is a URL the system says it can open; answers whether it was opened.
  // Errors of the launcher are swallowed: a link that cannot be opened does nothing.
  QCoro::Task<bool> openLink(QString link);

 private:
  std::shared_ptr<UrlLauncher> _launcher;
  QString _supportEmail;
};

// `DocumentLoader` in QML: one document screen's state. Loads `assetPath` when the screen is
// built (each build reads again, the asset bundle keeps the file) and opens its links.
class DocumentLoader : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  QML_ELEMENT
  Q_PROPERTY(QString assetPath READ assetPath WRITE setAssetPath NOTIFY assetPathChanged)
  Q_PROPERTY(Status status READ status NOTIFY loaded)
  Q_PROPERTY(QString html READ html NOTIFY loaded)
  // What the screen shows instead of the document: the failure or "No data available.".
  Q_PROPERTY(QString message READ message NOTIFY loaded)

 public:
  enum Status { Loading, Failed, Empty, Ready };
  Q_ENUM(Status)

  explicit DocumentLoader(QObject* parent = nullptr);

  QString assetPath() const { return _assetPath; }
  void setAssetPath(const QString& path);
  Status status() const { return _status; }
  QString html() const { return _html; }
  QString message() const { return _message; }

  // A tap on a link; does nothing for a link that cannot be opened.
  Q_INVOKABLE void openLink(const QString& link);
  // The links of the laid-out text, in reading order: [{href, text, start, end}].
  Q_INVOKABLE QVariantList linksOf(QQuickTextDocument* document) const;

  // The launcher every loader opens links with; tests put their own in.
  static void setLauncher(std::shared_ptr<UrlLauncher> launcher);

  void classBegin() override {}
  void componentComplete() override;

 signals:
  void assetPathChanged();
  void loaded();
  // After a link was handled, whether or not it opened; for tests and screen readers.
  void linkHandled(const QString& link, bool opened);

 private:
  void _load();

  QString _assetPath;
  Status _status = Loading;
  QString _html;
  QString _message;
  bool _completed = false;
};

}  // namespace tavrin

/*
 * Turns a text asset into styled rich text and passes taps on its links to the URL launcher.
 * DocumentLoader holds the state a screen binds to: once QML has set its properties it loads
 * through a short-lived DocumentService and announces status, html and message with one shared
 * signal. Link taps take a separate path, a coroutine with its own service around the launcher
 * shared by the whole process, which reports back through linkHandled. The free functions keep no
 * state and work without either class.
 */
#include "core/services/document_service.h"

#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextDocument>

#include "core/async/spawn.h"
#include "core/platform/asset_bundle.h"
#include "core/platform/url_launcher.h"
#include "tavrin/build_config.h"

namespace tavrin {
namespace {

// Created on first use and empty until setLauncher() fills it; while it is empty, openLink() falls
// back to the platform's launcher.
std::shared_ptr<UrlLauncher>& sharedLauncher() {
  static std::shared_ptr<UrlLauncher> launcher;
  return launcher;
}

// The three rules in Qt's rich-text CSS. Qt applies no rule to the <html> element itself, so
// the body carries it; headings of every level stand for "h".
constexpr const char* kDocumentStyle =
    "<style>"
    "html, body { color: #CC1F1F22; }"
    "a { color: #FF84B84C; text-decoration: underline; }"
    "h1, h2, h3, h4, h5, h6, strong, b { color: #FF1F1F22; }"
    // About the 1.5 line height of the app's body style: Qt scales the font's own line.
    "p, li { line-height: 125%; }"
    "</style>";

}  // namespace

// Works on its own copy of the text. The address goes in last, so an "{{APP_NAME}}" inside the
// address would stay as it is.
QString fillDocumentPlaceholders(QString text, const QString& supportEmail) {
  text.replace(QLatin1String(kAppNamePlaceholder), QLatin1String(kAppName));
  text.replace(QLatin1String(kSupportEmailPlaceholder), supportEmail);
  return text;
}

QString styleDocument(const QString& html) { return QLatin1String(kDocumentStyle) + html; }

std::optional<QUrl> linkTarget(const QString& link) {
  if (link.isEmpty()) return std::nullopt;
  // Strict mode refuses malformed text instead of repairing it, such as a stray "%zz". A relative
  // text like "terms" is still a valid URL and passes here; canLaunchUrl() then decides.
  const QUrl url(link, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  return url;
}

// Walks the blocks and their fragments in order. Positions count characters from the start of the
// document, and `end` is one past the last character.
QList<DocumentLink> documentLinks(const QTextDocument& document) {
  QList<DocumentLink> links;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      if (!format.isAnchor() || format.anchorHref().isEmpty()) continue;
      const int start = fragment.position();
      // In "See our terms" with "our " plain and "terms" bold inside one link, the fragments cover
      // 4 to 8 and 8 to 13 and merge into one link from 4 to 13. A link running over two blocks
      // gives two entries, because the block separator takes a position between them.
      const int end = start + fragment.length();
      // A link split into fragments by its own markup (<a><b>..</b></a>) stays one link.
      if (!links.isEmpty() && links.last().href == format.anchorHref() &&
          links.last().end == start) {
        links.last().text += fragment.text();
        links.last().end = end;
      } else {
        links.append({format.anchorHref(), fragment.text(), start, end});
      }
    }
  }
  return links;
}

DocumentService::DocumentService(std::shared_ptr<UrlLauncher> launcher, QString supportEmail)
    : _launcher(std::move(launcher)),
      _supportEmail(supportEmail.isEmpty() ? QString::fromUtf8(build_config::kSupportEmail)
                                           : std::move(supportEmail)) {}

QString DocumentService::load(const QString& assetPath) const {
  return fillDocumentPlaceholders(AssetBundle::loadString(assetPath), _supportEmail);
}

QCoro::Task<bool> DocumentService::openLink(QString link) {
  const std::optional<QUrl> url = linkTarget(link);
  if (!url) co_return false;
  if (!_launcher) _launcher = UrlLauncher::platform();
  // The local copy keeps the launcher alive across both awaits; no member is touched after this
  // line.
  const std::shared_ptr<UrlLauncher> launcher = _launcher;
  try {
    QCoro::Task<bool> asking = launcher->canLaunchUrl(*url);
    const bool can_launch = co_await asking;
    if (!can_launch) co_return false;
    QCoro::Task<bool> launching = launcher->launchUrl(*url);
    const bool launched = co_await launching;
    co_return launched;
  } catch (const std::exception&) {
    co_return false;
  }
}

DocumentLoader::DocumentLoader(QObject* parent) : QObject(parent) {}

// Before componentComplete() the path is only stored, so the initial property values cause one
// load and not two.
void DocumentLoader::setAssetPath(const QString& path) {
  if (path == _assetPath) return;
  _assetPath = path;
  emit assetPathChanged();
  if (_completed) _load();
}

void DocumentLoader::componentComplete() {
  _completed = true;
  _load();
}

// Runs to the end in one call and emits loaded() twice, first for Loading and then for the
// outcome. While Loading is announced, html and message still hold the previous result.
void DocumentLoader::_load() {
  _status = Loading;
  emit loaded();
  try {
    const QString text = DocumentService().load(_assetPath);
    // Tested before styling, since the styled text always contains the style rules and so is never
    // empty.
    if (text.isEmpty()) {
      _status = Empty;
      _html.clear();
      _message = QStringLiteral("No data available.");
    } else {
      _status = Ready;
      _html = styleDocument(text);
      _message.clear();
    }
  } catch (const std::exception& error) {
    _status = Failed;
    _html.clear();
    _message = QStringLiteral("Error loading content: ") + QString::fromUtf8(error.what());
  }
  emit loaded();
}

void DocumentLoader::openLink(const QString& link) {
  // The lambda captures nothing and takes its values as parameters, because parameters are copied
  // into the coroutine's frame while captures would die with the temporary lambda. The QPointer
  // turns null if the loader is destroyed while the launcher is busy, and the signal is then
  // skipped.
  spawn([](QPointer<DocumentLoader> self, QString link) -> QCoro::Task<void> {
    DocumentService service(sharedLauncher());
    QCoro::Task<bool> opening = service.openLink(link);
    const bool opened = co_await opening;
    if (self) emit self->linkHandled(link, opened);
  }(this, link));
}

QVariantList DocumentLoader::linksOf(QQuickTextDocument* document) const {
  QVariantList list;
  if (document == nullptr || document->textDocument() == nullptr) return list;
  for (const DocumentLink& link : documentLinks(*document->textDocument())) {
    list << QVariantMap{{QStringLiteral("href"), link.href},
                        {QStringLiteral("text"), link.text},
                        {QStringLiteral("start"), link.start},
                        {QStringLiteral("end"), link.end}};
  }
  return list;
}

// Applies to later taps; one already in progress keeps the launcher it started with. A null
// pointer brings back the platform's launcher.
void DocumentLoader::setLauncher(std::shared_ptr<UrlLauncher> launcher) {
  sharedLauncher() = std::move(launcher);
}

}  // namespace tavrin

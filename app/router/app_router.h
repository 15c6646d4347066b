// The application router: one stack of pages addressed by location strings
// ("/main/servers",
// "/verify-code?email=..."), a redirect rule run before every navigation and on
// refresh, and the result a popped page hands back to whoever pushed it. QML
// shows the stack in a StackView and navigates only through this object
// (`Router` in QML).
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/utils/logger.h"

class QQmlEngine;
class QJSEngine;

namespace tavrin {

namespace detail {
template <typename T>
class Completion;
}

// One entry of the route table.
struct RouteDefinition {
  QString path;        // full location path, "/main/servers"
  QString parentPath;  // the route it is a child of, or empty
  QString name;        // route name, only where it is reached by name
  QString screen;      // QML type name of the screen
  QString file;        // the screen's file below the module's ui folder
  // Builds the screen's properties from the location's query parameters.
  std::function<QVariantMap(const QVariantMap& query)> properties;
};

// The route table, in order.
const std::vector<RouteDefinition>& routeTable();

class AppRouter : public QObject, public Logger {
  Q_OBJECT
  QML_NAMED_ELEMENT(Router)
  QML_SINGLETON
  Q_PROPERTY(QString location READ location NOTIFY stackChanged)
  Q_PROPERTY(QVariantList pages READ pages NOTIFY stackChanged)
  Q_PROPERTY(bool canPop READ canPop NOTIFY stackChanged)
  // Whether the desktop's back gestures (Escape, Alt+Left, the mouse's back button) may pop.
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY stackChanged)

 public:
  static constexpr const char* kInitialLocation = "/";
  static constexpr int kRedirectLimit = 5;

  // Answers a replacement location for a target path, or nothing.
  using Redirect = std::function<std::optional<QString>(const QString& path)>;

  // Not default-constructible, so that QML's `Router` is the registered instance: Qt 6.4 prefers a
  // default constructor over create().
  explicit AppRouter(QObject* parent);
  ~AppRouter() override;

  void setRedirect(Redirect redirect) { _redirect = std::move(redirect); }

  // Replaces the whole stack by the stack of `location` (a child route brings
  // its parent).
  Q_INVOKABLE void go(const QString& location);
  // Puts `location` on top of the stack.
  Q_INVOKABLE void push(const QString& location);
  // Pushes and completes with what the page is popped with (null when it is
  // removed otherwise).
  QCoro::Task<QVariant> pushForResult(const QString& location);
  // Replaces the top entry only.
  Q_INVOKABLE void pushReplacement(const QString& location);
  // Removes the top entry, handing `result` to whoever pushed it. The last page
  // stays.
  Q_INVOKABLE void pop(const QVariant& result = {});
  // The desktop's back gesture: pops a pushed page, never the last one and never the forced
  // update, which must stay until the user updates. True when it popped.
  Q_INVOKABLE bool goBack();
  Q_INVOKABLE void goNamed(const QString& name, const QVariantMap& queryParameters = {});
  Q_INVOKABLE void pushNamed(const QString& name, const QVariantMap& queryParameters = {});
  // Runs the redirect rule again for the current location, e.g. after the user
  // signed out.
  Q_INVOKABLE void refresh();

  QString location() const;
  QVariantList pages() const;
  bool canPop() const { return _stack.size() > 1; }
  bool canGoBack() const;
  // The location paths of the stack, bottom first.
  QStringList stackPaths() const;

  // The location of the route `name` with `queryParameters`; empty for an
  // unknown name.
  static QString namedLocation(const QString& name, const QVariantMap& queryParameters);

  // The QML singleton is the registered router.
  static AppRouter* create(QQmlEngine*, QJSEngine*);

 signals:
  void stackChanged();

 private:
  struct Page {
    int key = 0;
    QString location;
    const RouteDefinition* route = nullptr;
    QVariantMap query;
    std::shared_ptr<detail::Completion<QVariant>> result;
  };

  std::optional<QString> _resolve(const QString& location) const;
  std::optional<Page> _page(const QString& location);
  void _finish(Page& page, const QVariant& result);
  void _replaceStack(std::vector<Page> pages);

  Redirect _redirect;
  std::vector<Page> _stack;
  int _nextKey = 1;
};

}  // namespace tavrin

namespace tavrin {

// The app's redirect rule: "/force-update" leads to the splash, and every
// location under "/main" needs a signed-in user, else "/login".
std::optional<QString> appRedirect(const QString& path, bool isAuthorized);

}  // namespace tavrin

/*
 * Turns location strings into pages and keeps them in one stack that QML shows. A navigation first
 * runs its location through the redirect rule in _resolve, then looks the path up in the route
 * table and builds a Page with a fresh key in _page. The stack is changed next, stackChanged is
 * emitted, and QML reads pages() again. Pages taken off are finished after the signal, so whoever
 * waits in pushForResult resumes with the new stack already in place. Popping runs no redirect.
 */
#include "router/app_router.h"

#include <QCoreApplication>
#include <QFile>
#include <QQmlEngine>
#include <QUrlQuery>

#include "core/async/completion.h"
#include "core/utils/service_registry.h"

namespace tavrin {
namespace {

// Begins with ":/" so that QFile can look it up; pages() puts "qrc" in front to get the URL form,
// "qrc:/Tavrin/Ui/ui/...".
constexpr const char* kModuleRoot = ":/Tavrin/Ui/ui/";
constexpr const char* kPlaceholder = "screens/PlaceholderScreen.qml";

QVariantMap none(const QVariantMap&) { return {}; }

// The returned function keeps the two pointers, not copies of the text, so both arguments must
// outlive the route table, as string literals do.
std::function<QVariantMap(const QVariantMap&)> document(const char* asset, const char* titleKey) {
  return [asset, titleKey](const QVariantMap&) {
    // Translated whenever the screen is built, so the title follows the current
    // language.
    return QVariantMap{{QStringLiteral("assetPath"), QString::fromLatin1(asset)},
                       {QStringLiteral("title"), QCoreApplication::translate("", titleKey)}};
  };
}

// Passes on these two keys and drops the rest of the query. A key that is absent becomes an empty
// string, so both properties are set in either case.
QVariantMap verifyCode(const QVariantMap& query) {
  return QVariantMap{{QStringLiteral("email"), query.value(QStringLiteral("email")).toString()},
                     {QStringLiteral("device"), query.value(QStringLiteral("device")).toString()}};
}

// The form in which paths are compared with the table: "/main/servers/?x=1" gives "/main/servers"
// and an empty location gives "/". One trailing slash is cut, and the size test keeps "/" itself
// whole.
QString pathOf(const QString& location) {
  QString path = QUrl(location).path();
  if (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path.isEmpty() ? QStringLiteral("/") : path;
}

// Values come out fully decoded, undoing the encoding of namedLocation. When a key is repeated,
// the last value wins.
QVariantMap queryOf(const QString& location) {
  QVariantMap query;
  for (const auto& [key, value] : QUrlQuery(QUrl(location)).queryItems(QUrl::FullyDecoded)) {
    query.insert(key, value);
  }
  return query;
}

// Matches the whole path exactly. The pointer stays valid in the stack's pages because the table
// is a static const vector that is never changed after it is built.
const RouteDefinition* findRoute(const QString& path) {
  for (const auto& route : routeTable()) {
    if (route.path == path) return &route;
  }
  return nullptr;
}

}  // namespace

const std::vector<RouteDefinition>& routeTable() {
  static const std::vector<RouteDefinition> table = {
      {"/", {}, {}, "AnimatedSplashScreen", "screens/AnimatedSplashScreen.qml", none},
      {"/main", {}, {}, "MainScreen", "screens/main_screen/MainScreen.qml", none},
      {"/main/servers", "/main", {}, "ServerListScreen", "screens/ServerListScreen.qml", none},
      {"/main/choose_language",
       "/main",
       {},
       "ChooseLanguageScreen",
       "screens/ChooseLanguageScreen.qml",
       none},
      {"/force-update", {}, {}, "ForceUpdateScreen", "screens/ForceUpdateScreen.qml", none},
      {"/privacy-notice", {}, {}, "PrivacyNoticeScreen", "screens/PrivacyNoticeScreen.qml", none},
      {"/security-warning",
       {},
       {},
       "SecurityWarningScreen",
       "screens/SecurityWarningScreen.qml",
       none},
      {"/privacy_policy",
       {},
       {},
       "HtmlScreen",
       "screens/HtmlScreen.qml",
       document("assets/html/privacy-policy.html", "privacy_policy")},
      {"/terms_of_use",
       {},
       {},
       "HtmlScreen",
       "screens/HtmlScreen.qml",
       document("assets/html/tos.html", "terms_of_use")},
      {"/login", {}, {}, "LoginScreen", "screens/LoginScreen.qml", none},
      {"/verify-code",
       {},
       "verify-code",
       "VerifyCodeScreen",
       "screens/VerifyCodeScreen.qml",
       verifyCode},
  };
  return table;
}

AppRouter::AppRouter(QObject* parent) : QObject(parent) {
  // The initial location is shown before anything can redirect it.
  if (auto first = _page(QString::fromLatin1(kInitialLocation)))
    _stack.push_back(std::move(*first));
}

// Completes the results still pending with a null QVariant, so that no pushForResult caller is
// left waiting on a router that is gone.
AppRouter::~AppRouter() {
  for (Page& page : _stack) _finish(page, {});
}

// Follows the rule until it answers nothing or the location it was given. The rule sees the path
// without the query, and its answer replaces the whole location, so a redirect drops the original
// query. Without a rule the location comes back unchanged.
std::optional<QString> AppRouter::_resolve(const QString& location) const {
  QString current = location;
  QStringList seen{current};
  for (int hop = 0; _redirect; ++hop) {
    const std::optional<QString> next = _redirect(pathOf(current));
    if (!next || *next == current) return current;
    // With a limit of 5, four redirects are followed and a fifth is refused; a loop such as A to B
    // to A already stops at its second redirect. The callers then leave the stack as it is.
    if (hop + 1 >= kRedirectLimit || seen.contains(*next)) {
      log(QStringLiteral("Too many redirects for ") + pathOf(location));
      return std::nullopt;
    }
    current = *next;
    seen << current;
  }
  return current;
}

std::optional<AppRouter::Page> AppRouter::_page(const QString& location) {
  const RouteDefinition* route = findRoute(pathOf(location));
  if (route == nullptr) {
    log(QStringLiteral("No route for ") + pathOf(location));
    return std::nullopt;
  }
  // Keys are not reused, so the same location pushed twice makes two distinct entries for QML.
  return Page{_nextKey++, location, route, queryOf(location), nullptr};
}

void AppRouter::_finish(Page& page, const QVariant& result) {
  // The pointer is emptied before the value is set, so code resumed by setValue cannot finish the
  // page a second time. Pages pushed without a waiter have none and are skipped.
  if (page.result) std::exchange(page.result, nullptr)->setValue(result);
}

void AppRouter::_replaceStack(std::vector<Page> pages) {
  std::vector<Page> old = std::exchange(_stack, std::move(pages));
  emit stackChanged();
  for (Page& page : old) _finish(page, {});
}

void AppRouter::go(const QString& location) {
  const auto target = _resolve(location);
  if (!target) return;
  const RouteDefinition* route = findRoute(pathOf(*target));
  // Checked before anything is built, so an unknown path leaves the current stack alone.
  if (route == nullptr) {
    log(QStringLiteral("No route for ") + pathOf(*target));
    return;
  }
  std::vector<Page> pages;
  // "/main/servers" gives the stack "/main", "/main/servers". Only the direct parent is added, and
  // it does not pass through the redirect rule.
  if (!route->parentPath.isEmpty()) {
    if (auto parent = _page(route->parentPath)) pages.push_back(std::move(*parent));
  }
  if (auto page = _page(*target)) pages.push_back(std::move(*page));
  _replaceStack(std::move(pages));
}

void AppRouter::push(const QString& location) {
  const auto target = _resolve(location);
  if (!target) return;
  auto page = _page(*target);
  if (!page) return;
  _stack.push_back(std::move(*page));
  emit stackChanged();
}

QCoro::Task<QVariant> AppRouter::pushForResult(const QString& location) {
  const auto target = _resolve(location);
  if (!target) co_return QVariant();
  auto page = _page(*target);
  if (!page) co_return QVariant();
  auto result = detail::Completion<QVariant>::create();
  // Attached before the page is shown, since a slot of stackChanged may pop it at once. The page
  // and this coroutine share the completion, so either may go first.
  page->result = result;
  _stack.push_back(std::move(*page));
  emit stackChanged();
  // `location` is a reference that may be gone after this suspension; it must not be read from
  // here on.
  co_return co_await result->wait();
}

void AppRouter::pushReplacement(const QString& location) {
  const auto target = _resolve(location);
  if (!target) return;
  auto page = _page(*target);
  if (!page) return;
  // Stays without a result when the stack is empty, which makes the _finish below do nothing.
  Page old;
  if (!_stack.empty()) {
    old = std::move(_stack.back());
    _stack.pop_back();
  }
  _stack.push_back(std::move(*page));
  emit stackChanged();
  _finish(old, {});
}

void AppRouter::pop(const QVariant& result) {
  if (!canPop()) return;
  Page top = std::move(_stack.back());
  _stack.pop_back();
  emit stackChanged();
  _finish(top, result);
}

bool AppRouter::canGoBack() const {
  // The forced update is held back here and not in pop(), which can still remove it when called
  // directly.
  return canPop() && _stack.back().route->path != QStringLiteral("/force-update");
}

bool AppRouter::goBack() {
  if (!canGoBack()) return false;
  pop();
  return true;
}

QString AppRouter::namedLocation(const QString& name, const QVariantMap& queryParameters) {
  for (const auto& route : routeTable()) {
    if (route.name != name) continue;
    QUrl url(route.path);
    QUrlQuery query;
    for (auto it = queryParameters.begin(); it != queryParameters.end(); ++it) {
      // Encoded first so that a delimiter inside a value does not split the query: "a&b" goes in
      // as "a%26b", and queryOf turns it back.
      query.addQueryItem(it.key(),
                         QString::fromLatin1(QUrl::toPercentEncoding(it.value().toString())));
    }
    url.setQuery(query);
    return url.toString(QUrl::FullyEncoded);
  }
  return {};
}

void AppRouter::goNamed(const QString& name, const QVariantMap& queryParameters) {
  const QString location = namedLocation(name, queryParameters);
  if (location.isEmpty()) {
    log(QStringLiteral("No route named ") + name);
    return;
  }
  go(location);
}

void AppRouter::pushNamed(const QString& name, const QVariantMap& queryParameters) {
  const QString location = namedLocation(name, queryParameters);
  if (location.isEmpty()) {
    log(QStringLiteral("No route named ") + name);
    return;
  }
  push(location);
}

// Checks the top page alone. If the rule sends it elsewhere, go() replaces the whole stack: signed
// out on "/main/servers", the user ends with just "/login".
void AppRouter::refresh() {
  if (_stack.empty() || !_redirect) return;
  const QString current = _stack.back().location;
  const auto target = _resolve(current);
  if (target && *target != current) go(*target);
}

QString AppRouter::location() const { return _stack.empty() ? QString() : _stack.back().location; }

QStringList AppRouter::stackPaths() const {
  QStringList paths;
  for (const Page& page : _stack) paths << page.route->path;
  return paths;
}

QVariantList AppRouter::pages() const {
  QVariantList list;
  for (const Page& page : _stack) {
    const QString file = QString::fromLatin1(kModuleRoot) + page.route->file;
    const bool built = QFile::exists(file);
    QVariantMap properties = page.route->properties(page.query);
    // Screens of later work show a plain page with the route's name until they
    // exist.
    if (!built) properties.insert(QStringLiteral("routeName"), page.route->screen);
    list << QVariantMap{
        {QStringLiteral("key"), page.key},
        {QStringLiteral("location"), page.location},
        {QStringLiteral("path"), page.route->path},
        {QStringLiteral("screen"), page.route->screen},
        {QStringLiteral("source"),
         QStringLiteral("qrc") + (built ? file : QString::fromLatin1(kModuleRoot) + kPlaceholder)},
        {QStringLiteral("properties"), properties},
    };
  }
  return list;
}

AppRouter* AppRouter::create(QQmlEngine*, QJSEngine*) {
  AppRouter* router = ServiceRegistry::instance().get<AppRouter>().get();
  // The registry holds the router; without this the QML engine would take the singleton as its own
  // and delete it.
  QQmlEngine::setObjectOwnership(router, QQmlEngine::CppOwnership);
  return router;
}

}  // namespace tavrin

namespace tavrin {

// Neither "/" nor "/login" matches a test here, so a redirect made by this rule ends after one
// step.
std::optional<QString> appRedirect(const QString& path, bool isAuthorized) {
  if (path == QStringLiteral("/force-update")) return QStringLiteral("/");
  if (path.startsWith(QStringLiteral("/main")) && !isAuthorized) return QStringLiteral("/login");
  return std::nullopt;
}

}  // namespace tavrin

/*
 * Holds the server catalogue and the state of its loading, and sends country requests. A load
 * shows the cached list first if nothing has been loaded yet, then always asks the network, whose
 * answer decides the final state. Each coroutine copies the services it needs and watches the
 * holder through a QPointer, checking it after every await before touching a member. The start
 * functions spawn these coroutines for callers that do not wait, and signals report the results.
 */
#include "core/providers/servers_provider.h"

#include <QPointer>
#include <QQmlEngine>
#include <exception>

#include "core/async/spawn.h"
#include "core/services/network/network_service.h"
#include "core/services/preferences_service.h"
#include "core/utils/errors.h"

namespace tavrin {
namespace {

std::function<ServersProvider *()> g_lookup;

}  // namespace

QString toString(ServersLoadingState state) {
  switch (state) {
    case ServersLoadingState::initial:
      return QStringLiteral("initial");
    case ServersLoadingState::loading:
      return QStringLiteral("loading");
    case ServersLoadingState::loaded:
      return QStringLiteral("loaded");
    case ServersLoadingState::error:
      return QStringLiteral("error");
    case ServersLoadingState::refreshing:
      return QStringLiteral("refreshing");
  }
  return QString();
}

ServersProvider::ServersProvider(std::shared_ptr<NetworkService> networkService,
                                 std::shared_ptr<PreferencesService> preferencesService,
                                 QObject *parent)
    : QObject(parent),
      _networkService(std::move(networkService)),
      _preferencesService(std::move(preferencesService)) {}

// Returns a copy, so the result stays valid when a later load replaces the list; an unknown id
// gives nullopt.
std::optional<ServerModel> ServersProvider::serverById(qint64 id) const {
  for (const ServerModel &server : _servers) {
    if (server.id == id) return server;
  }
  return std::nullopt;
}

QVariantList ServersProvider::serverList() const {
  QVariantList list;
  list.reserve(_servers.size());
  for (const ServerModel &server : _servers) {
    // A server without an address gets an invalid QVariant, which QML sees as undefined, not as an
    // empty string.
    list.append(QVariantMap{
        {QStringLiteral("id"), server.id},
        {QStringLiteral("name"), server.name},
        {QStringLiteral("flag"), server.flag},
        {QStringLiteral("country"), server.country},
        {QStringLiteral("ipAddress"), server.ipAddress ? QVariant(*server.ipAddress) : QVariant()},
    });
  }
  return list;
}

QCoro::Task<void> ServersProvider::loadServers(bool forceRefresh) {
  // Only an unforced load is turned away, and only in the loading state; a forced one starts even
  // while another load is out.
  if (_loadingState == ServersLoadingState::loading && !forceRefresh) co_return;
  // A counter, not a flag, because forced loads can overlap: with two running it stands at 2, and
  // the first to end leaves 1.
  if (forceRefresh) ++_forcedLoads;
  _loadingState =
      _servers.isEmpty() ? ServersLoadingState::loading : ServersLoadingState::refreshing;
  emit changed();

  // The holder may be disposed with the root while a call is out; the services
  // outlive it here.
  const QPointer<ServersProvider> self(this);
  const auto network = _networkService;
  const auto preferences = _preferencesService;

  // The cache only bridges the wait for the first list. A forced load skips it, and so does any
  // load after a list has arrived from either source.
  if (!forceRefresh && !_hasLoaded) {
    // The exception is kept instead of handled in the catch block, so that the check of the holder
    // comes before log(), which is a member.
    std::exception_ptr cacheFailure;
    QList<ServerModel> cached;
    try {
      QCoro::Task<QList<ServerModel>> read = preferences->loadServers();
      cached = co_await read;
    } catch (...) {
      cacheFailure = std::current_exception();
    }
    if (!self) co_return;
    if (cacheFailure) {
      log(QStringLiteral("Failed to load servers from cache: ") + describeError(cacheFailure));
    } else if (!cached.isEmpty()) {
      _servers = std::move(cached);
      // The cached list counts as loaded, but the load goes on to the network and loadFinished is
      // not emitted yet. If the fetch then fails, the state turns to error while the cached
      // servers stay in the list.
      _loadingState = ServersLoadingState::loaded;
      _hasLoaded = true;
      emit changed();
    }
  }

  std::exception_ptr failure;
  QList<ServerModel> fetched;
  try {
    QCoro::Task<QList<ServerModel>> fetch = network->fetchServers();
    fetched = co_await fetch;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    _loadingState = ServersLoadingState::error;
    log(QStringLiteral("Failed to load servers: ") + describeError(failure));
  } else if (fetched.isEmpty()) {
    // An empty catalogue is never shown and never replaces the cache.
    _loadingState = ServersLoadingState::error;
  } else {
    _servers = std::move(fetched);
    _loadingState = ServersLoadingState::loaded;
    _hasLoaded = true;
    preferences->saveServers(_servers);
  }
  // Lowered before the signals, so listeners already see this load as over.
  if (forceRefresh) --_forcedLoads;
  emit changed();
  // Comes after changed, so a listener to both has the new state before it hears that the load
  // ended.
  emit loadFinished();
}

QCoro::Task<bool> ServersProvider::requestCountry(QString countryName) {
  // A second request while one runs is answered false at once, without a network call or a signal.
  if (_isRequestingCountry) co_return false;
  _isRequestingCountry = true;
  emit changed();

  const QPointer<ServersProvider> self(this);
  const auto network = _networkService;
  std::exception_ptr failure;
  try {
    QCoro::Task<void> request = network->requestCountry(countryName);
    co_await request;
  } catch (...) {
    failure = std::current_exception();
  }
  // The holder is gone, so its flag and signals are left alone, but the awaiting caller still gets
  // the true outcome.
  if (!self) co_return !failure;
  if (failure) {
    log(QStringLiteral("Failed to request country \"") + countryName + QStringLiteral("\": ") +
        describeError(failure));
  }
  // Cleared before the coroutine returns, so a form that hears countryRequestFinished can submit
  // again straight away.
  _isRequestingCountry = false;
  emit changed();
  co_return !failure;
}

void ServersProvider::startLoadServers(bool forceRefresh) { spawn(loadServers(forceRefresh)); }

void ServersProvider::startRequestCountry(const QString &countryName) {
  // The lambda captures nothing on purpose: captures live in the closure, which is destroyed when
  // this function returns, while parameters are copied into the coroutine frame and survive the
  // await.
  auto run = [](QPointer<ServersProvider> self, QString name) -> QCoro::Task<void> {
    QCoro::Task<bool> request = self->requestCountry(name);
    const bool accepted = co_await request;
    // The name goes back with the answer because listeners such as the request form use it to
    // recognise their own request.
    if (self) emit self->countryRequestFinished(name, accepted);
  };
  spawn(run(QPointer<ServersProvider>(this), countryName));
}

void ServersProvider::setLookup(std::function<ServersProvider *()> lookup) {
  g_lookup = std::move(lookup);
}

ServersProvider *ServersProvider::create(QQmlEngine *, QJSEngine *) {
  // setLookup() must have run by now; the assertion says so in debug builds only.
  Q_ASSERT_X(g_lookup, "ServersProvider", "no state tree to look the holder up in");
  ServersProvider *provider = g_lookup();
  // Keeps the QML engine from deleting an object that C++ code owns.
  QQmlEngine::setObjectOwnership(provider, QQmlEngine::CppOwnership);
  return provider;
}

}  // namespace tavrin

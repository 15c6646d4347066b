#include "main/app_main.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <memory>

#include "core/async/spawn.h"
#include "core/platform/app_binding.h"
#include "core/platform/environment_file.h"
#include "core/platform/localization.h"
#include "core/platform/preferences_store.h"
#include "core/platform/qml_network_access.h"
#include "core/platform/scaffold_messenger_key.h"
#include "core/platform/start_at_login.h"
#include "core/platform/tray_host.h"
#include "core/platform/ui_scale.h"
#include "core/providers/onboarding_provider.h"
#include "core/providers/servers_provider.h"
#include "core/providers/startup_provider.h"
#include "core/providers/state_tree.h"
#include "core/providers/tray_presence.h"
#include "core/providers/user_provider.h"
#include "core/providers/vpn_provider.h"
#include "core/resources/theme.h"
#include "core/services/analytics/analytics_service.h"
#include "core/services/auth/auth_service.h"
#include "core/services/force_update_service.h"
#include "core/services/network/network_service.h"
#include "core/services/preferences_service.h"
#include "core/services/push_notifications_service.h"
#include "core/services/referral_service.h"
#include "core/services/review_request_storage.h"
#include "core/services/snack_bar_service.h"
#include "core/services/translations_service.h"
#include "core/services/vpn_service.h"
#include "core/utils/di.h"
#include "core/utils/errors.h"
#include "core/utils/extensions.h"
#include "core/utils/service_registry.h"
#include "core/utils/windows_diagnostics.h"
#include "main/desktop_window.h"
#include "main/frame_timestamps.h"
#include "main/startup_splash.h"
#include "main/window_exposure.h"
#include "router/app_router.h"
#include "tavrin/build_config.h"

namespace tavrin {
namespace {

// How long the splash stays before it routes on, from its first frame.
constexpr std::chrono::milliseconds kSplashDuration{2000};

// Process-wide objects of the shell; they live until the engine tears the root down.
struct Globals {
  ScaffoldMessengerKey scaffoldMessengerKey;
  UiScale ui{nullptr};
  std::unique_ptr<Localization> localization;
  std::unique_ptr<StateTree> root;
  std::unique_ptr<StartupSplash> splash;
  QPointer<QQuickItem> shell;
  std::unique_ptr<TrayPresence> tray;
  // Counts start-ups and tear-downs: a start-up resuming after its window was torn down (closed
  // while the splash waited for the services) sees a newer count and stops.
  int generation = 0;
};

Globals& globals() {
  static Globals* instance = new Globals;  // never destroyed: QML may still read it at exit
  return *instance;
}

void installFrameworkErrorHook(QQmlEngine* engine) {
  // The engine keeps printing each warning to the console itself; this adds the log line.
  QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& errors) {
    for (const QQmlError& error : errors) {
      WindowsDiagnostics::write(frameworkErrorLine(error.description()));
    }
  });
}

void installPlatformErrorHook() {
  setUnhandledErrorHandler([](std::exception_ptr error) {
    qWarning().noquote() << "Unhandled error:" << typeNameOf(error);
    WindowsDiagnostics::write(QStringLiteral("Unhandled error: ") + typeNameOf(error));
  });
}

// The onboarding flags are the preferences service's own.
class PreferencesOnboardingFlags : public OnboardingFlags {
 public:
  explicit PreferencesOnboardingFlags(std::shared_ptr<PreferencesService> preferences)
      : _preferences(std::move(preferences)) {}
  bool getIsPrivacyNoticeAccepted() const override {
    return _preferences->getIsPrivacyNoticeAccepted();
  }
  bool getIsWarningShowed() const override { return _preferences->getIsWarningShowed(); }
  bool wasPushRequested() const override { return _preferences->wasPushRequested(); }
  QCoro::Task<void> setPrivacyNoticeAccepted() override {
    return _preferences->setPrivacyNoticeAccepted();
  }
  QCoro::Task<void> setWarningShowed() override { return _preferences->setWarningShowed(); }
  QCoro::Task<void> setPushRequested() override { return _preferences->setPushRequested(); }

 private:
  std::shared_ptr<PreferencesService> _preferences;
};

// The security warning's rows, from a network service of its own.
QCoro::Task<QVariantMap> lookUpPublicIP() {
  const auto network = ServiceRegistry::instance().get<NetworkService>();
  const IpInfoModel info = co_await network->getPublicIP();
  co_return QVariantMap{{QStringLiteral("location"), info.location},
                        {QStringLiteral("ipAddress"), info.ipAddress},
                        {QStringLiteral("isp"), info.isp}};
}

void declareStateHolders(StateTree& tree) {
  // Lazy holders come into being when a screen first asks for them; VpnProvider, built eagerly,
  // brings UserProvider up at start-up.
  auto& registry = ServiceRegistry::instance();
  tree.declare<UserProvider>(StateTree::Creation::lazy, [&registry](StateTree&) {
    const std::shared_ptr<AppRouter> router = registry.get<AppRouter>();
    auto provider = std::make_unique<UserProvider>(
        registry.get<AuthService>(), registry.get<NetworkService>(),
        registry.get<PreferencesService>(), [router] { router->refresh(); },
        [](const QString& message, SnackBarType type) {
          ServiceRegistry::instance().get<SnackBarService>()->show(message, type);
        },
        registry.get<AnalyticsService>(), registry.get<ReferralService>());
    // The user record carries the display name's fallback label in the current language.
    if (Localization* localization = globals().localization.get()) {
      QObject::connect(localization, &Localization::localeChanged, provider.get(),
                       &UserProvider::changed);
    }
    spawn(provider->init());
    return provider;
  });
  UserProvider::setLookup([&tree] { return &tree.get<UserProvider>(); });

  tree.declare<OnboardingProvider>(StateTree::Creation::lazy, [&registry](StateTree& tree) {
    UserProvider* user = &tree.get<UserProvider>();
    return std::make_unique<OnboardingProvider>(
        std::make_shared<PreferencesOnboardingFlags>(registry.get<PreferencesService>()),
        registry.get<PushNotificationsService>(), lookUpPublicIP, registry.get<AppRouter>().get(),
        [user] { return user->isAuthorized(); });
  });
  OnboardingProvider::setLookup([&tree] { return &tree.get<OnboardingProvider>(); });

  tree.declare<ServersProvider>(StateTree::Creation::lazy, [&registry](StateTree&) {
    auto provider = std::make_unique<ServersProvider>(registry.get<NetworkService>(),
                                                      registry.get<PreferencesService>());
    // The cached catalogue first, then the backend's; not awaited.
    provider->startLoadServers();
    return provider;
  });
  ServersProvider::setLookup([&tree] { return &tree.get<ServersProvider>(); });

  tree.declare<StartupProvider>(StateTree::Creation::eager, [&registry](StateTree&) {
    auto provider = std::make_unique<StartupProvider>(registry.get<PreferencesService>(),
                                                      StartAtLogin::platform());
    provider->setErrorNotice([](const QString& key) {
      const QString text = globals().localization ? globals().localization->text(key) : key;
      ServiceRegistry::instance().get<SnackBarService>()->show(text, SnackBarType::error);
    });
    spawn(provider->init());
    return provider;
  });
  StartupProvider::setLookup([&tree] { return &tree.get<StartupProvider>(); });

  // Built with the root: it watches the session and the tunnel from the start.
  tree.declare<VpnProvider>(StateTree::Creation::eager, [&registry](StateTree& tree) {
    auto provider = std::make_unique<VpnProvider>(
        registry.get<NetworkService>(), registry.get<PreferencesService>(),
        registry.get<ReviewRequestStorage>(), registry.get<SnackBarService>(),
        tree.get<UserProvider>(), registry.get<VpnService>());
    // Screens name servers by id; the catalogue holds their credentials.
    provider->setServerLookup(
        [&tree](qint64 id) { return tree.get<ServersProvider>().serverById(id); });
    // A dropped tunnel waits for a network rather than dialing into none.
    provider->setReachability(createSystemReachability());
    // Before sleep the tunnel goes down cleanly; after waking it comes back.
    provider->setSleepWatcher(createSystemSleepWatcher());
    // Whether the app starts signed in is known now, before any sign-in of this run.
    const bool startedSignedIn = registry.get<AuthService>()->session().has_value();
    spawn([](QPointer<VpnProvider> vpn, QPointer<StartupProvider> startup,
             bool signedIn) -> QCoro::Task<void> {
      co_await vpn->init();
      // Closed while it started: the holders are gone.
      if (!vpn || !startup) co_return;
      VpnProvider* provider = vpn.data();
      // A named task: GCC 12 mishandles lambdas that live inside a co_await expression.
      QCoro::Task<void> connecting = startup->connectIfAsked(
          signedIn,
          [provider] {
            return provider->server().has_value() && provider->status() == VPNStatus::disconnected;
          },
          [provider] { return provider->connect(); });
      co_await connecting;
    }(provider.get(), &tree.get<StartupProvider>(), startedSignedIn));
    return provider;
  });
  VpnProvider::setLookup([&tree] { return &tree.get<VpnProvider>(); });

  // The redirect rule asks the session itself: it runs before any holder exists.
  registry.get<AppRouter>()->setRedirect([](const QString& path) {
    return appRedirect(path, ServiceRegistry::instance().get<AuthService>()->session().has_value());
  });
}

// The application shell inside the window's content, sized with it.
QQuickItem* buildTavrinVpnApp(engine::AppRuntime* runtime, Globals& g) {
  QQmlComponent component(runtime->qmlEngine, QUrl(QStringLiteral("qrc:/Tavrin/Ui/ui/App.qml")));
  // The splash animation needs no preloading: the start-up splash shows it already.
  QVariantMap initial;
  initial.insert(
      QStringLiteral("forceUpdateService"),
      QVariant::fromValue<QObject*>(ServiceRegistry::instance().get<ForceUpdateService>().get()));
  auto* shell = qobject_cast<QQuickItem*>(component.createWithInitialProperties(initial));
  if (shell == nullptr) {
    throw FormatError(QStringLiteral("The application shell could not be built: ") +
                      component.errorString());
  }
  QQuickItem* content = runtime->window->contentItem();
  shell->setParent(content);
  shell->setParentItem(content);
  auto fit = [shell, content, &g] {
    shell->setSize(content->size());
    g.ui.setViewport(content->size());
  };
  fit();
  QObject::connect(content, &QQuickItem::widthChanged, shell, fit);
  QObject::connect(content, &QQuickItem::heightChanged, shell, fit);
  g.scaffoldMessengerKey.setHost(shell->findChild<QQuickItem*>(QStringLiteral("noticeHost")));
  return shell;
}

// The window's habits; a dialog or sheet open above the screens keeps the back gesture for
// itself. Those live on the overlay beside the notice host.
void installDesktopWindow(QQuickWindow* window, Globals& g) {
  QPointer<QQuickItem> notices = g.shell->findChild<QQuickItem*>(QStringLiteral("noticeHost"));
  auto covered = [notices] {
    QQuickItem* overlay = notices ? notices->parentItem() : nullptr;
    if (overlay == nullptr) return false;
    for (QQuickItem* child : overlay->childItems()) {
      if (child != notices && child->isVisible()) return true;
    }
    return false;
  };
  new DesktopWindow(window, ServiceRegistry::instance().get<PreferencesService>(),
                    ServiceRegistry::instance().get<AppRouter>().get(), covered, g.shell);
}

// The tray icon, its menu and the notifications, following the tunnel and the language.
void installTray(QQuickWindow* window, Globals& g) {
  auto& registry = ServiceRegistry::instance();
  const std::shared_ptr<PreferencesStore> store = registry.get<PreferencesStore>();
  const std::shared_ptr<PreferencesService> preferences = registry.get<PreferencesService>();
  const QString stillRunningKey = QStringLiteral("tray_still_running_notice_shown");
  QPointer<QQuickWindow> view(window);
  UserProvider* user = &g.root->get<UserProvider>();
  TrayEnvironment environment;
  environment.text = [](const QString& key, const QVariantMap& arguments) {
    Localization* localization = globals().localization.get();
    return localization != nullptr ? localization->text(key, arguments) : key;
  };
  environment.windowFocused = [view] { return view && view->isVisible() && view->isActive(); };
  environment.windowHidden = [view] {
    return !view || !view->isVisible() || view->visibility() == QWindow::Minimized;
  };
  // The permission the main screen asks for; the desktop itself has nothing to ask, so asking is
  // granting.
  environment.notificationsAllowed = [preferences] { return preferences->wasPushRequested(); };
  environment.stillRunningNoticeShown = [store, stillRunningKey] {
    return store->getBool(stillRunningKey).value_or(false);
  };
  environment.rememberStillRunningNoticeShown = [store, stillRunningKey] {
    return store->setBool(stillRunningKey, true);
  };
  g.tray = std::make_unique<TrayPresence>(
      std::make_shared<ChannelTrayHost>(),
      trayTunnelOf(g.root->get<VpnProvider>(), [user] { return user->isAuthorized(); }),
      std::move(environment));
  QObject::connect(g.localization.get(), &Localization::localeChanged, g.tray.get(),
                   [tray = g.tray.get()] { tray->refresh(); });
  QObject::connect(user, &UserProvider::changed, g.tray.get(),
                   [tray = g.tray.get()] { tray->refresh(); });
  g.tray->start();
}

}  // namespace

QString frameworkErrorLine(const QString& description) {
  // Only the JavaScript engine's own error types, where it reports one ("...qml:12: TypeError:
  // ..."): any other word of the description could be data and stays out of the log.
  static const QRegularExpression js_error(QStringLiteral(
      "(?:^|[\\s:])(Error|EvalError|RangeError|ReferenceError|SyntaxError|TypeError|URIError): "));
  const auto match = js_error.match(description);
  return QStringLiteral("Qt Quick error: ") +
         (match.hasMatch() ? match.captured(1) : QStringLiteral("QQmlError"));
}

QCoro::Task<void> appMain(engine::AppRuntime* runtime) {
  Globals& g = globals();
  const int generation = ++g.generation;
  AppBinding::init(runtime);
  WindowsDiagnostics::init();
  installFrameworkErrorHook(runtime->qmlEngine);
  installPlatformErrorHook();
  // Before the engine's first network access; the factory outlives every engine of the process.
  static QmlNetworkAccessFactory networkAccess;
  runtime->qmlEngine->setNetworkAccessManagerFactory(&networkAccess);

  const QString assets = AppBinding::assetsRoot();
  EnvironmentFile settings = EnvironmentFile::load(assets + QStringLiteral("/assets/.env"));
  // An administrator's settings file (a Linux package's conffile), when the build names one and
  // only root can have written it, wins over the bundled file key by key.
  if (auto system =
          EnvironmentFile::loadTrusted(QString::fromUtf8(build_config::kSystemEnvironmentFile))) {
    settings.overlay(*system);
  }
  auto environment = std::make_shared<EnvironmentFile>(std::move(settings));
  ServiceRegistry::instance().registerSingleton<EnvironmentFile>(environment);

  auto preferences = std::make_shared<PreferencesStore>();
  g.localization = std::make_unique<Localization>(preferences.get(), assets);
  g.localization->init(QLocale::system());
  Localization::setInstance(g.localization.get());
  UiScale::setInstance(&g.ui);

  // The splash goes up before anything is awaited: the window's first frame is the splash while
  // the keyring, the preferences and the translations answer behind it.
  Theme::setAssetsRoot(assets);
  Theme::loadFonts();
  runtime->qmlEngine->addImageProvider(QString::fromLatin1(TintedIconProvider::kId),
                                       new TintedIconProvider);
  g.ui.setViewport(runtime->window->contentItem()->size());
  g.splash = std::make_unique<StartupSplash>(runtime->qmlEngine, runtime->window);
  QQuickItem* content = runtime->window->contentItem();
  auto followViewport = [content, &g] { g.ui.setViewport(content->size()); };
  QObject::connect(content, &QQuickItem::widthChanged, g.splash->item(), followViewport);
  QObject::connect(content, &QQuickItem::heightChanged, g.splash->item(), followViewport);
  markStartupStep("splash-built");

  co_await setUpDI(&g.scaffoldMessengerKey, preferences);
  if (g.generation != generation) co_return;
  markStartupStep("services-ready");
  // Texts: the bundled file of each language with the backend's newer texts laid over it.
  g.localization->setLoader(std::make_unique<RemoteTranslationsLoader>(
      ServiceRegistry::instance().get<TranslationsService>(), assets));

  // The root: the shared state holders above the localized, scaled shell.
  g.root = std::make_unique<StateTree>();
  declareStateHolders(*g.root);
  g.localization->attach(runtime->qmlEngine);
  co_await g.localization->start();
  if (g.generation != generation) co_return;
  markStartupStep("texts-ready");
  g.root->build();
  markStartupStep("state-tree-built");
  g.shell = buildTavrinVpnApp(runtime, g);
  markStartupStep("shell-built");
  // The splash page beneath takes over; its two seconds count from the splash's first frame.
  g.splash->handOver(g.shell, kSplashDuration);
  installDesktopWindow(runtime->window, g);
  installTray(runtime->window, g);
  installFrameTimestamps(runtime->window, g.shell,
                         ServiceRegistry::instance().get<AppRouter>().get());
  pauseAnimatedImagesWhileUnexposed(runtime->window);
}

void disposeRoot() {
  Globals& g = globals();
  ++g.generation;
  g.splash.reset();
  delete g.shell.data();
  g.scaffoldMessengerKey.setHost(nullptr);
  g.tray.reset();
  g.root.reset();
  OnboardingProvider::setLookup({});
  UserProvider::setLookup({});
  ServersProvider::setLookup({});
  VpnProvider::setLookup({});
  StartupProvider::setLookup({});
  // The preferences store outlives the registry (the localization's loader keeps it), so its
  // background write would never come: a change queued in the last turns before quit, or by
  // the holders as they went above, is written now.
  auto& registry = ServiceRegistry::instance();
  if (registry.isRegistered<PreferencesStore>()) registry.get<PreferencesStore>()->flush();
  // The services own timers and sockets of the UI thread: they go now, on that thread, rather
  // than with the process's static objects after the event loop's thread data is gone.
  registry.reset();
}

}  // namespace tavrin

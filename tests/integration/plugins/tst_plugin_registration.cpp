// The host's plugin registration over an engine of the test's own: the five plugins in their
// order, each through its own registrar, and the two link plugins answering on their channels.
#include <QClipboard>
#include <QGuiApplication>
#include <QtTest>
#include <map>

#include "core/platform/platform_channel.h"
#include "plugin_registrant.h"
#include "task_runner.h"
#include "tavrin/engine/embedding.h"
#include "tavrin/engine/qt/qt_binary_messenger.h"

using namespace tavrin;
using engine::EncodableMap;
using engine::EncodableValue;

namespace {

// An engine that notes which registrar names it is asked for and hands out one registrar per name,
// all on the same messenger. A test can therefore inspect what was registered and then call the
// plugins over channels.
class RecordingEngine : public engine::Engine {
 public:
  class Registrar : public engine::PluginRegistrar {
   public:
    explicit Registrar(engine::BinaryMessenger* messenger) : messenger_(messenger) {}
    engine::BinaryMessenger* messenger() override { return messenger_; }
    void AddPlugin(std::unique_ptr<engine::Plugin> plugin) override {
      plugins.push_back(std::move(plugin));
    }
    std::vector<std::unique_ptr<engine::Plugin>> plugins;

   private:
    engine::BinaryMessenger* messenger_;
  };

  // Members are destroyed in reverse order of declaration, so the messenger would go before the
  // registrars. Clearing them here releases the plugins while the messenger they were given still
  // exists.
  ~RecordingEngine() override { registrars.clear(); }

  engine::BinaryMessenger* messenger() override { return &_messenger; }
  engine::PluginRegistrar* GetRegistrarForPlugin(const std::string& name) override {
    // Noted before the map lookup, so a second request for a name shows up here even though the
    // map keeps a single registrar for it.
    asked.push_back(name);
    auto& registrar = registrars[name];
    if (!registrar) registrar = std::make_unique<Registrar>(&_messenger);
    return registrar.get();
  }
  void ReloadSystemFonts() override {}
  void SetNextFrameCallback(std::function<void()>) override {}
  std::optional<intptr_t> HandleTopLevelWindowMessage(void*, unsigned, uintptr_t,
                                                      intptr_t) override {
    return std::nullopt;
  }

  std::vector<std::string> asked;
  std::map<std::string, std::unique_ptr<Registrar>> registrars;

 private:
  engine::QtBinaryMessenger _messenger;
};

}  // namespace

class TestPluginRegistration : public QObject {
  Q_OBJECT

 private slots:
  void registersFivePluginsInOrder() {
    RecordingEngine engine;
    host::RegisterPlatformPlugins(&engine);
    const std::vector<std::string> expected{"RemoteConfigCorePlugin", "RemoteConfigPlugin",
                                            "SecureStoragePlugin", "SharePlugin",
                                            "UrlLauncherPlugin"};
    QCOMPARE(engine.asked, expected);
    // The map iterates by name, not by request, so the order is checked through the recorded names
    // above and this loop checks only that each registrar received exactly one plugin.
    for (const auto& [name, registrar] : engine.registrars) {
      QVERIFY2(registrar->plugins.size() == 1, name.c_str());
    }

    PlatformChannel share("tavrin/share", engine.messenger());
    test::runTask(share.invoke("shareUri", EncodableMap{{"uri", "https://tavrin.example/i"}}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("https://tavrin.example/i"));
    // An unsupported scheme is answered with false, not with an error, and asking does not require
    // anything to be opened.
    PlatformChannel launcher("tavrin/url_launcher", engine.messenger());
    const EncodableValue answer =
        test::runTask(launcher.invoke("canLaunch", EncodableMap{{"url", "ftp://tavrin.example"}}));
    QCOMPARE(answer, EncodableValue(false));
  }
};

QTEST_MAIN(TestPluginRegistration)
#include "tst_plugin_registration.moc"

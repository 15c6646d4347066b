/*
 * Stands in for the engine's embedding API inside one process: channels are maps of handlers, the
 * view is a bare Win32 child window, and a frame happens when a test asks for one. What the host
 * does is recorded in the single state object behind State(), which also holds the script that
 * makes creation fail or answers window messages. Messages cross between two messengers, each of
 * which installs into its own map and sends into the other's. A controller owns its engine and
 * view, and an engine owns its registrars and their plugins, while the record outlives them all.
 */
#include "fake_engine.h"

#include <shellscalingapi.h>

#include <memory>

namespace tavrin::engine {
namespace fake {
namespace {

class FakeMessenger : public BinaryMessenger {
 public:
  // Synchronous: enough for the host, which only installs handlers.
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            BinaryReply reply) const override {
    // An app handler wins. Without one the send falls back to the host's own handler, so a test
    // can call the host through the engine's messenger too. With neither, the reply gets a null
    // message of size 0.
    if (const auto app = State().app_handlers.find(channel); app != State().app_handlers.end()) {
      app->second(message, size, std::move(reply));
      return;
    }
    const auto found = State().handlers.find(channel);
    if (found == State().handlers.end()) {
      if (reply) reply(nullptr, 0);
      return;
    }
    found->second(message, size, std::move(reply));
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (handler) {
      // Appended on each install and kept on removal: a channel installed twice is listed twice,
      // while the handler map holds just the latest.
      State().channels.push_back(channel);
      State().handlers[channel] = std::move(handler);
    } else {
      State().handlers.erase(channel);
    }
  }
};

class FakeAppMessenger : public BinaryMessenger {
 public:
  void Send(const std::string& channel, const uint8_t* message, size_t size,
            BinaryReply reply) const override {
    // Looks at the host's handlers alone, with no fallback to the app's map, so an app send the
    // host doesn't answer can't loop back to the app.
    const auto found = State().handlers.find(channel);
    if (found == State().handlers.end()) {
      if (reply) reply(nullptr, 0);
      return;
    }
    found->second(message, size, std::move(reply));
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    if (handler) {
      State().app_handlers[channel] = std::move(handler);
    } else {
      State().app_handlers.erase(channel);
    }
  }
};

class FakeRegistrar : public PluginRegistrar {
 public:
  FakeRegistrar(std::string name, BinaryMessenger* messenger)
      : name_(std::move(name)), messenger_(messenger) {}
  BinaryMessenger* messenger() override { return messenger_; }
  void AddPlugin(std::unique_ptr<Plugin> plugin) override {
    State().plugins.push_back(name_);
    plugins_.push_back(std::move(plugin));
  }

 private:
  std::string name_;
  BinaryMessenger* messenger_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class FakeEngine : public Engine {
 public:
  FakeEngine() {
    ++State().live_engines;
    State().messenger = &messenger_;
  }
  ~FakeEngine() override { --State().live_engines; }

  BinaryMessenger* messenger() override { return &messenger_; }
  PluginRegistrar* GetRegistrarForPlugin(const std::string& plugin_name) override {
    // Each request is recorded, repeats included, but a name gets one registrar, which the engine
    // keeps. The returned pointer is good for as long as the engine lives.
    State().registrars.push_back(plugin_name);
    auto& registrar = registrars_[plugin_name];
    if (!registrar) registrar = std::make_unique<FakeRegistrar>(plugin_name, &messenger_);
    return registrar.get();
  }
  void ReloadSystemFonts() override { ++State().font_reloads; }
  void SetNextFrameCallback(std::function<void()> callback) override {
    State().next_frame = std::move(callback);
  }
  std::optional<intptr_t> HandleTopLevelWindowMessage(void*, unsigned message, uintptr_t wparam,
                                                      intptr_t) override {
    State().offered.push_back(message);
    if (message == WM_SIZE) State().offered_sizes.push_back(wparam);
    if (State().top_level_answer) return State().top_level_answer(message);
    return std::nullopt;
  }

 private:
  FakeMessenger messenger_;
  // Declared after the messenger so that it is destroyed first: a plugin that removes its channel
  // handler in its destructor still finds the messenger alive.
  std::map<std::string, std::unique_ptr<FakeRegistrar>> registrars_;
};

constexpr const wchar_t* kViewClass = L"TavrinFakeEngineView";

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

class FakeView : public View {
 public:
  FakeView(int width, int height) {
    WNDCLASSEXW view_class{};
    view_class.cbSize = sizeof(view_class);
    view_class.lpfnWndProc = ViewProcedure;
    view_class.hInstance = GetModuleHandleW(nullptr);
    view_class.lpszClassName = kViewClass;
    RegisterClassExW(&view_class);  // fails harmlessly when already registered
    // A child of the message-only parent until the host adopts it.
    window_ = CreateWindowExW(0, kViewClass, L"view", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                              HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
    State().view_window = window_;
  }
  ~FakeView() override {
    // Destroying a parent window destroys its children, so the view's window may already be gone
    // once the host has adopted it.
    if (IsWindow(window_)) DestroyWindow(window_);
  }
  void* NativeWindow() override { return window_; }
  void ForceRedraw() override {
    ++State().redraws;
    if (State().on_force_redraw) State().on_force_redraw();
  }

 private:
  HWND window_ = nullptr;
};

class FakeViewController : public ViewController {
 public:
  FakeViewController(int width, int height, std::unique_ptr<Engine> engine, bool with_view)
      : engine_(std::move(engine)) {
    ++State().live_controllers;
    if (with_view) view_ = std::make_unique<FakeView>(width, height);
  }
  ~FakeViewController() override {
    --State().live_controllers;
    // Focus has to be read before the view is released, because destroying the window takes the
    // focus from it. A controller without a view adds no entry.
    if (view_) {
      HWND view = static_cast<HWND>(view_->NativeWindow());
      HWND focus = GetFocus();
      State().focus_in_view_at_release.push_back(focus != nullptr &&
                                                 (focus == view || IsChild(view, focus)));
    }
    // The view goes before the engine.
    view_.reset();
    engine_.reset();
  }
  Engine* engine() override { return engine_.get(); }
  View* view() override { return view_.get(); }

 private:
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<View> view_;
};

}  // namespace

FakeEngineState& State() {
  // Never destroyed, and ready before any static object of the program asks for it.
  static FakeEngineState* state = new FakeEngineState();
  return *state;
}

// Replaces the contents, not the object, so references from State() stay valid. Call it when no
// engine or controller is alive: a destructor running afterwards would take its live count from 0
// to -1.
void Reset() { State() = FakeEngineState(); }

BinaryMessenger* AppMessenger() {
  static FakeAppMessenger* messenger = new FakeAppMessenger();
  return messenger;
}

bool FakeEngineState::RenderFrame() {
  if (!next_frame) return false;
  // Taken out before the call, so a callback that requests another frame leaves that request
  // pending for the next RenderFrame. Clearing afterwards would lose it.
  auto callback = std::move(next_frame);
  next_frame = nullptr;
  callback();
  // Read after the callback, to catch a window shown by it. Both lists grow by one per frame, so
  // the same index means the same frame; without a view both get false.
  HWND root = view_window != nullptr ? GetAncestor(view_window, GA_ROOT) : nullptr;
  visible_after_frame.push_back(root != nullptr && IsWindowVisible(root));
  minimised_after_frame.push_back(root != nullptr && IsIconic(root));
  return true;
}

}  // namespace fake

std::unique_ptr<Engine> CreateEngine(const EngineProject& project, std::string* error) {
  // Recorded ahead of the scripted failure, so a refused attempt also shows up.
  fake::State().projects.push_back(project);
  if (fake::State().fail_engine) {
    if (error) *error = "fake: no engine";
    return nullptr;
  }
  return std::make_unique<fake::FakeEngine>();
}

std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                     std::unique_ptr<Engine> engine,
                                                     std::string* error) {
  fake::State().view_sizes.emplace_back(width, height);
  if (fake::State().fail_view) {
    if (error) *error = "fake: no view";
    // The engine was handed over by value, so it is destroyed with this failed call and the live
    // engine count drops again.
    return nullptr;
  }
  return std::make_unique<fake::FakeViewController>(width, height, std::move(engine),
                                                    !fake::State().controller_without_view);
}

unsigned GetDpiForMonitor(void* monitor) {
  UINT x = 96;
  UINT y = 96;
  // The leading :: picks the system function over this one of the same name. Effective DPI
  // includes the user's scaling: 150% gives 144, and 96 is 100%, also used when the query fails.
  if (FAILED(::GetDpiForMonitor(static_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y))) {
    return 96;
  }
  return x;
}

void ResyncOutputStreams() { ++fake::State().resyncs; }

// The plain Win32 loop the real engine's loop amounts to for windows without Qt.
int RunMessageLoop() {
  MSG message;
  // WM_QUIT makes GetMessageW return 0 and an error makes it return -1; the comparison ends the
  // loop on both. The null window filter also lets through timers that belong to no window, whose
  // callbacks DispatchMessageW runs.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

void QuitMessageLoop(int exit_code) {
  fake::State().quits.push_back(exit_code);
  // Reaches only the calling thread's queue, so call it on the thread that runs the loop. The code
  // comes back as the wParam RunMessageLoop returns.
  PostQuitMessage(exit_code);
}

}  // namespace tavrin::engine

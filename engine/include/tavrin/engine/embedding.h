// The embedding API the host uses to start the UI engine inside its window.
//
// Plain C++; handles of the platform (window, monitor) are opaque pointers. On Linux the native
// view is the engine's own top-level QWindow; on Windows it is a child HWND.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/plugin_registrar.h"

namespace tavrin::engine {

// What the engine is started with. Paths are relative to the executable's folder unless absolute.
struct EngineProject {
  std::string assets_path;
  std::string icu_data_path;  // kept for the host's sake; the Qt engine needs no ICU data file
  std::string aot_library_path;
  std::string entrypoint;  // empty: the library's default entry point
  std::vector<std::string> entrypoint_arguments;

  // The project laid out under `root` ("data"), joined with `separator`.
  static EngineProject FromRoot(const std::string& root, std::vector<std::string> arguments,
                                char separator = '/');
};

// The folder name the engine expects for the assets below the project root.
inline constexpr const char* kAssetsFolderName = "app_assets";
// The exported symbol called when EngineProject::entrypoint is empty.
inline constexpr const char* kDefaultEntrypoint = "tavrin_app_main";

class Engine {
 public:
  virtual ~Engine() = default;

  virtual BinaryMessenger* messenger() = 0;
  // One registrar per plugin name, owned by the engine.
  virtual PluginRegistrar* GetRegistrarForPlugin(const std::string& plugin_name) = 0;
  virtual void ReloadSystemFonts() = 0;
  // Called once, after the next frame has been rendered.
  virtual void SetNextFrameCallback(std::function<void()> callback) = 0;
  // Offers a top-level window message (Windows); answers the result when the engine handled it.
  virtual std::optional<intptr_t> HandleTopLevelWindowMessage(void* window, unsigned message,
                                                              uintptr_t wparam,
                                                              intptr_t lparam) = 0;
};

class View {
 public:
  virtual ~View() = default;
  virtual void* NativeWindow() = 0;
  virtual void ForceRedraw() = 0;
};

class ViewController {
 public:
  virtual ~ViewController() = default;
  // Null when the engine could not be started.
  virtual Engine* engine() = 0;
  virtual View* view() = 0;
};

// Creates the engine from a project. Returns null and sets `error` when it cannot be created.
std::unique_ptr<Engine> CreateEngine(const EngineProject& project, std::string* error = nullptr);

// Creates a view of the given physical size for the engine and runs the app's entry point. Returns
// null and sets `error` when the view or the app cannot be started; the engine is then destroyed.
std::unique_ptr<ViewController> CreateViewController(int width, int height,
                                                     std::unique_ptr<Engine> engine,
                                                     std::string* error = nullptr);

// Runs the UI thread's message loop until QuitMessageLoop and answers its exit code (Windows). It
// is the engine's own loop, which dispatches every window message of the thread, the host's too.
int RunMessageLoop();

// Makes RunMessageLoop return `exit_code`: at once when it runs, or as soon as it is entered.
void QuitMessageLoop(int exit_code);

// Dots per inch of a monitor (null: the primary one).
unsigned GetDpiForMonitor(void* monitor);

// Re-attaches the engine's buffered output to the process's standard streams after they changed.
void ResyncOutputStreams();

}  // namespace tavrin::engine

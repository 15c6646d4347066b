#include "tunnel_channel.h"

#include <atomic>
#include <cwchar>
#include <mutex>
#include <new>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ras_types.h"
#include "tavrin/tunnel/connect_arguments.h"
#include "tunnel_connection.h"
#include "tunnel_system.h"
#include "tunnel_text.h"

namespace tavrin::tunnel {
namespace {

using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

// The shared argument checks leave room for the terminator in each RAS buffer.
static_assert(kMaxAddressUnits == RAS_MaxPhoneNumber - 1);
static_assert(kMaxUserNameUnits == UNLEN - 1);
static_assert(kMaxPasswordUnits == PWLEN - 1);
constexpr DWORD kErrorTextUnits = 512;
// ERROR_UNHANDLED_EXCEPTION, which mingw-w64's headers lack.
constexpr uint32_t kUnhandledException = 574;

constexpr std::string_view kStrategyStep = "profile/strategy=";
constexpr const char* kStrategyDescription =
    "Existing Tavrin VPN profile has an incompatible tunnel strategy";
constexpr const char* kEapDescription =
    "Windows could not configure EAP-MSCHAPv2 for the Tavrin VPN profile.";

// The strings a connect task dials with. The password is wiped whenever the arguments are
// destroyed, whether or not the task ever ran.
struct ConnectArguments {
  std::wstring address;
  std::wstring username;
  std::wstring password;

  ~ConnectArguments() { WipeString(password); }
};

// The completion records this process has created and not yet handed back, so that the window
// procedure frees only its own. Any process on the desktop can post 0x8049 (or broadcast it) with
// whatever lParam it likes; a pointer that is not in this set is never dereferenced.
//
// A record is registered on the platform thread when its task is handed to a worker, so the worker
// itself allocates nothing after its task. It is accepted back once the worker has posted it. One
// that could not be posted (the window is gone) is parked: its pending result belongs to the
// engine, whose objects are destroyed only on the platform thread, so the platform thread discards
// it the next time it offers a message to HandleTunnelTaskCompletion.
class CompletionRegistry {
 public:
  enum class Stage { running, posted, parked };

  void Add(TunnelTaskCompletion* completion) {
    std::lock_guard lock(mutex_);
    records_.emplace(completion, Stage::running);
  }

  // Removes a record whose worker never started.
  void Remove(TunnelTaskCompletion* completion) {
    std::lock_guard lock(mutex_);
    records_.erase(completion);
  }

  // Worker side; no allocation.
  void SetStage(TunnelTaskCompletion* completion, Stage stage) noexcept {
    std::lock_guard lock(mutex_);
    const auto found = records_.find(completion);
    if (found != records_.end()) found->second = stage;
    if (stage == Stage::parked) parked_.store(true, std::memory_order_release);
  }

  // Takes a posted record back; null for any lParam this process did not post.
  std::unique_ptr<TunnelTaskCompletion> Claim(LPARAM lparam) {
    auto* candidate = reinterpret_cast<TunnelTaskCompletion*>(lparam);
    std::lock_guard lock(mutex_);
    const auto found = records_.find(candidate);
    if (found == records_.end() || found->second != Stage::posted) return nullptr;
    records_.erase(found);
    return std::unique_ptr<TunnelTaskCompletion>(candidate);
  }

  // The parked records, now owned by the caller (the platform thread).
  std::vector<std::unique_ptr<TunnelTaskCompletion>> TakeParked() {
    std::vector<std::unique_ptr<TunnelTaskCompletion>> taken;
    if (!parked_.load(std::memory_order_acquire)) return taken;
    std::lock_guard lock(mutex_);
    for (auto it = records_.begin(); it != records_.end();) {
      if (it->second == Stage::parked) {
        taken.emplace_back(it->first);
        it = records_.erase(it);
      } else {
        ++it;
      }
    }
    parked_.store(false, std::memory_order_release);
    return taken;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<TunnelTaskCompletion*, Stage> records_;
  std::atomic<bool> parked_{false};
};

// Never destroyed: a detached worker may still reach it while the process exits.
CompletionRegistry& Registry() {
  static auto* registry = new CompletionRegistry();
  return *registry;
}

struct WorkerContext {
  HWND window;
  // Registered, and holding the pending result.
  TunnelTaskCompletion* completion;
  TunnelTask task;
};

void RunWorker(void* raw) {
  std::unique_ptr<WorkerContext> context(static_cast<WorkerContext*>(raw));
  uint32_t code;
  try {
    code = context->task();
  } catch (const std::bad_alloc&) {
    code = ERROR_NOT_ENOUGH_MEMORY;
  } catch (...) {
    code = kUnhandledException;
  }
  // Releases what the task bound (the connect task's password) before anything else happens.
  context->task = nullptr;

  TunnelTaskCompletion* completion = context->completion;
  completion->code = code;
  // The thread ends here, so its trail is handed over rather than copied: nothing on this thread
  // allocates after the task.
  completion->step.swap(CurrentTunnelStep());
  PostTunnelTaskCompletion(context->window, completion);
}

void AnswerTaskError(MethodResult& result, uint32_t code, const std::string& step) {
  const bool strategy = step.size() >= kStrategyStep.size() && step.starts_with(kStrategyStep);
  const std::string description = strategy ? kStrategyDescription : DescribeTunnelError(code);
  result.Error(std::to_string(code), step + ": " + description);
}

void AnswerState(MethodResult& result) {
  HRASCONN connection = nullptr;
  DWORD state = RASCS_Disconnected;
  const uint32_t code = FindTunnelConnection(&connection, &state);
  if (code != 0) {
    result.Error(std::to_string(code), "state/query: " + DescribeTunnelError(code));
    return;
  }
  if (connection == nullptr || state == RASCS_Disconnected) {
    result.Success(EncodableValue("disconnected"));
  } else if (state == RASCS_Connected) {
    result.Success(EncodableValue("connected"));
  } else {
    result.Success(EncodableValue("connecting"));
  }
}

void DispatchConnect(HWND window, const EncodableValue& arguments,
                     std::unique_ptr<MethodResult> result) {
  std::string address;
  std::string username;
  std::string password;
  if (!ReadConnectArguments(arguments, address, username, password, *result)) {
    WipeString(password);
    return;
  }
  auto connect = std::make_shared<ConnectArguments>();
  connect->address = Utf8ToUtf16(address);
  connect->username = Utf8ToUtf16(username);
  // Converted into a local and copied rather than moved, so the short-string buffers of both
  // locals can be wiped as well.
  std::wstring wide_password = Utf8ToUtf16(password);
  WipeString(password);
  connect->password = wide_password;
  WipeString(wide_password);

  RunTunnelTaskOnWorker(window, std::move(result), [connect] {
    const uint32_t code = DialTunnel(connect->address, connect->username, connect->password);
    WipeString(connect->password);
    return code;
  });
}

}  // namespace

void RegisterIkev2TunnelChannel(engine::Engine* engine, HWND window) {
  RegisterIkev2TunnelChannel(engine->messenger(), window);
}

void RegisterIkev2TunnelChannel(engine::BinaryMessenger* messenger, HWND window) {
  // Never torn down: the handler must outlive every worker that may still post a completion.
  auto* channel = new engine::MethodChannel(messenger, kTunnelChannelName);
  channel->SetMethodCallHandler(
      [window](const MethodCall& call, std::unique_ptr<MethodResult> result) {
        HandleTunnelMethodCall(window, call, std::move(result));
      });
}

void HandleTunnelMethodCall(HWND window, const MethodCall& call,
                            std::unique_ptr<MethodResult> result) {
  if (call.method == "state") {
    AnswerState(*result);
  } else if (call.method == "disconnect") {
    RunTunnelTaskOnWorker(window, std::move(result), HangUpTunnel);
  } else if (call.method == "connect") {
    DispatchConnect(window, call.arguments, std::move(result));
  } else {
    result->NotImplemented();
  }
}

void RunTunnelTaskOnWorker(HWND window, std::unique_ptr<MethodResult> result, TunnelTask task) {
  TunnelTaskCompletion* completion = NewTunnelTaskCompletion(std::move(result));
  auto context =
      std::make_unique<WorkerContext>(WorkerContext{window, completion, std::move(task)});
  if (CurrentTunnelSystem().StartDetachedThread(RunWorker, context.get())) {
    context.release();  // the thread owns it now
    return;
  }
  context->task = nullptr;
  Registry().Remove(completion);
  std::unique_ptr<TunnelTaskCompletion> owned(completion);
  AnswerTaskError(*owned->result, ERROR_NO_SYSTEM_RESOURCES, "worker/start");
}

TunnelTaskCompletion* NewTunnelTaskCompletion(std::unique_ptr<MethodResult> result) {
  auto completion = std::make_unique<TunnelTaskCompletion>();
  completion->result = std::move(result);
  Registry().Add(completion.get());
  return completion.release();
}

bool PostTunnelTaskCompletion(HWND window, TunnelTaskCompletion* completion) noexcept {
  CompletionRegistry& registry = Registry();
  // Accepted from the moment it may arrive; the handler cannot run before PostMessageW returns
  // true, and if it does not, the record is parked again below.
  registry.SetStage(completion, CompletionRegistry::Stage::posted);
  if (CurrentTunnelSystem().PostMessageW(window, kTunnelTaskCompleteMessage, 0,
                                         reinterpret_cast<LPARAM>(completion))) {
    return true;  // the message owns it now
  }
  registry.SetStage(completion, CompletionRegistry::Stage::parked);
  return false;
}

bool HandleTunnelTaskCompletion(UINT message, LPARAM lparam) {
  // Completions whose window was gone, discarded here on the platform thread. Nobody is left to
  // hear their answer.
  for (auto& parked : Registry().TakeParked()) {
    if (parked->result) parked->result->Discard();
  }

  if (message != kTunnelTaskCompleteMessage) return false;
  // Consumed either way: the message number is ours, and a forged one is simply dropped.
  std::unique_ptr<TunnelTaskCompletion> completion = Registry().Claim(lparam);
  if (completion == nullptr || completion->result == nullptr) return true;

  if (completion->code == 0) {
    completion->result->Success(EncodableValue());
  } else {
    AnswerTaskError(*completion->result, completion->code, completion->step);
  }
  return true;
}

std::string DescribeTunnelError(uint32_t code) {
  if (code == ERROR_BAD_CONFIGURATION) return kEapDescription;

  WCHAR text[kErrorTextUnits] = {};
  if (CurrentTunnelSystem().RasGetErrorStringW(code, text, kErrorTextUnits) == 0) {
    return Utf16ToUtf8(std::wstring_view(text, wcsnlen(text, kErrorTextUnits)));
  }
  return "Windows RAS error " + std::to_string(code);
}

}  // namespace tavrin::tunnel

#include "tunnel_channel.h"

#include <cwchar>
#include <new>
#include <string_view>

#include "ras_types.h"
#include "tunnel_connection.h"
#include "tunnel_system.h"
#include "tunnel_text.h"

namespace tavrin::tunnel {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::MethodCall;
using engine::MethodResult;

constexpr size_t kMaxAddressUnits = RAS_MaxPhoneNumber - 1;
constexpr size_t kMaxUserNameUnits = UNLEN - 1;
constexpr size_t kMaxPasswordUnits = PWLEN - 1;
constexpr DWORD kErrorTextUnits = 512;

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

struct WorkerContext {
  HWND window;
  std::unique_ptr<MethodResult> result;
  TunnelTask task;
};

void RunWorker(void* raw) {
  std::unique_ptr<WorkerContext> context(static_cast<WorkerContext*>(raw));
  uint32_t code;
  try {
    code = context->task();
  } catch (const std::bad_alloc&) {
    code = ERROR_NOT_ENOUGH_MEMORY;
  }
  // Releases what the task bound (the connect task's password) before anything else happens.
  context->task = nullptr;

  auto completion = std::make_unique<TunnelTaskCompletion>();
  completion->result = std::move(context->result);
  completion->code = code;
  completion->step = CurrentTunnelStep();
  if (CurrentTunnelSystem().PostMessageW(context->window, kTunnelTaskCompleteMessage, 0,
                                         reinterpret_cast<LPARAM>(completion.get()))) {
    completion.release();  // the message owns it now
    return;
  }
  // The window is gone and nobody is left to answer on its thread; the completion and the result
  // are freed here, deliberately unanswered.
  completion->result->Discard();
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
  const auto* map = arguments.TryAs<EncodableMap>();
  if (map == nullptr) {
    result->Error("arguments", "Missing connection arguments");
    return;
  }

  auto connect = std::make_shared<ConnectArguments>();
  connect->address = GetStringArgument(*map, "address");
  connect->username = GetStringArgument(*map, "username");
  // Copied rather than moved, so the short-string buffer of the local can be wiped as well.
  std::wstring password = GetStringArgument(*map, "password");
  connect->password = password;
  WipeString(password);

  // The limits leave room for the terminator in each RAS buffer.
  const auto fits = [](const std::wstring& text, size_t most) {
    return !text.empty() && text.size() <= most;
  };
  if (!fits(connect->address, kMaxAddressUnits) || !fits(connect->username, kMaxUserNameUnits) ||
      !fits(connect->password, kMaxPasswordUnits)) {
    result->Error("arguments", "Invalid VPN address or credentials");
    return;
  }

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
  auto context = std::make_unique<WorkerContext>(
      WorkerContext{window, std::move(result), std::move(task)});
  if (CurrentTunnelSystem().StartDetachedThread(RunWorker, context.get())) {
    context.release();  // the thread owns it now
    return;
  }
  context->task = nullptr;
  AnswerTaskError(*context->result, ERROR_NO_SYSTEM_RESOURCES, "worker/start");
}

bool HandleTunnelTaskCompletion(UINT message, LPARAM lparam) {
  if (message != kTunnelTaskCompleteMessage) return false;
  std::unique_ptr<TunnelTaskCompletion> completion(
      reinterpret_cast<TunnelTaskCompletion*>(lparam));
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

std::wstring GetStringArgument(const EncodableMap& map, const std::string& key) {
  for (const auto& [name, value] : map) {
    const auto* text = name.TryAs<std::string>();
    if (text == nullptr || *text != key) continue;
    const auto* string_value = value.TryAs<std::string>();
    if (string_value == nullptr) return {};
    return Utf8ToUtf16(*string_value);
  }
  return {};
}

}  // namespace tavrin::tunnel

/*
 * Carries method calls over a binary messenger in both directions and holds each call to one
 * answer. An incoming message is decoded and handed to the handler with a ReplyResult, which
 * encodes the answer into the messenger's reply; an outgoing call is sent with a callback that
 * decodes the reply into the caller's result. Answers pass through Claim, which lets the first
 * through and reports later ones to a process-wide, mutex-guarded misuse handler. On the wire, an
 * empty reply means "not implemented".
 */
#include "tavrin/engine/method_channel.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavrin::engine {
namespace {

// Without NDEBUG misuse ends the process here; with it, the message is printed and the caller
// carries on.
void DefaultMisuse(const char* what) {
  std::fprintf(stderr, "MethodResult: %s\n", what);
#ifndef NDEBUG
  std::abort();
#endif
}

std::mutex& MisuseMutex() {
  static std::mutex mutex;
  return mutex;
}

MethodResult::MisuseHandler& MisuseHandlerSlot() {
  static MethodResult::MisuseHandler handler = DefaultMisuse;
  return handler;
}

void ReportMisuse(const char* what) {
  // The handler is copied under the lock and called after it is released, so a handler may itself
  // call SetMisuseHandler without deadlocking.
  MethodResult::MisuseHandler handler;
  {
    std::lock_guard lock(MisuseMutex());
    handler = MisuseHandlerSlot();
  }
  if (handler) handler(what);
}

// Answers a received call by encoding the envelope and handing it to the messenger's reply.
class ReplyResult : public MethodResult {
 public:
  explicit ReplyResult(BinaryReply reply) : reply_(std::move(reply)) {}
  // A handler that drops its result still produces an empty reply, so the caller sees "not
  // implemented" instead of waiting for an answer.
  ~ReplyResult() override {
    if (!answered()) {
      ReportMisuse("a method call was never answered");
      Send({});
    }
  }

 protected:
  void OnSuccess(const EncodableValue& value) override { Send(EncodeSuccessEnvelope(value)); }
  void OnError(const std::string& code, const std::optional<std::string>& message,
               const EncodableValue& details) override {
    Send(EncodeErrorEnvelope(code, message, details));
  }
  void OnNotImplemented() override { Send({}); }

 private:
  void Send(const std::vector<uint8_t>& bytes) {
    if (!reply_) return;
    // A moved-from std::function has no specified state, so the member is cleared explicitly,
    // before the call: the reply runs at most once even if it leads back here.
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(bytes.empty() ? nullptr : bytes.data(), bytes.size());
  }

  BinaryReply reply_;
};

}  // namespace

MethodResult::~MethodResult() = default;

MethodResult::MisuseHandler MethodResult::SetMisuseHandler(MisuseHandler handler) {
  std::lock_guard lock(MisuseMutex());
  auto old = std::move(MisuseHandlerSlot());
  // An empty handler restores the default, so the slot is never left empty.
  MisuseHandlerSlot() = handler ? std::move(handler) : DefaultMisuse;
  return old;
}

bool MethodResult::Claim(const char* what) {
  if (answered_) {
    ReportMisuse(what);
    return false;
  }
  // Set before the On... hook runs, so a second answer made from within the hook is refused too.
  answered_ = true;
  return true;
}

void MethodResult::Success(const EncodableValue& value) {
  if (Claim("a method call was answered twice")) OnSuccess(value);
}

void MethodResult::Error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
  if (Claim("a method call was answered twice")) OnError(code, message, details);
}

void MethodResult::NotImplemented() {
  if (Claim("a method call was answered twice")) OnNotImplemented();
}

// Marks the call as answered without running a hook: a discarded ReplyResult sends nothing, and
// its destructor reports nothing.
void MethodResult::Discard() { Claim("a method call was answered twice"); }

// A caller-side result can go unanswered legitimately: the messenger was destroyed, or the host
// discarded a call whose answer it could no longer deliver.
MethodResultFunctions::~MethodResultFunctions() = default;

void MethodResultFunctions::OnSuccess(const EncodableValue& value) {
  if (on_success_) on_success_(value);
}

void MethodResultFunctions::OnError(const std::string& code,
                                    const std::optional<std::string>& message,
                                    const EncodableValue& details) {
  if (on_error_) on_error_(code, message, details);
}

void MethodResultFunctions::OnNotImplemented() {
  if (on_not_implemented_) on_not_implemented_();
}

MethodChannel::MethodChannel(BinaryMessenger* messenger, std::string name)
    : messenger_(messenger), name_(std::move(name)) {}

void MethodChannel::SetMethodCallHandler(Handler handler) {
  // An empty handler unregisters the channel; wrapped in the lambda below, it would throw when
  // called.
  if (!handler) {
    messenger_->SetMessageHandler(name_, nullptr);
    return;
  }
  messenger_->SetMessageHandler(name_, [handler = std::move(handler)](
                                           const uint8_t* message, size_t size, BinaryReply reply) {
    auto call = DecodeMethodCall(message, size);
    if (!call) {
      // The handler never sees an undecodable call; the sender gets the empty reply.
      if (reply) reply(nullptr, 0);
      return;
    }
    handler(*call, std::make_unique<ReplyResult>(std::move(reply)));
  });
}

void MethodChannel::InvokeMethod(const std::string& method, const EncodableValue& arguments,
                                 std::unique_ptr<MethodResult> result) {
  const auto message = EncodeMethodCall({method, arguments});
  if (!result) {
    messenger_->Send(name_, message.data(), message.size(), nullptr);
    return;
  }
  // std::function needs a copyable callable; the shared_ptr keeps the single owner semantics.
  std::shared_ptr<MethodResult> pending(std::move(result));
  messenger_->Send(
      name_, message.data(), message.size(), [pending](const uint8_t* reply, size_t size) {
        // Tested before decoding, because an empty reply is no envelope. A null success cannot be
        // mistaken for it: that is two bytes, 00 00.
        if (size == 0) {
          pending->NotImplemented();
          return;
        }
        std::string error;
        auto envelope = DecodeEnvelope(reply, size, &error);
        if (!envelope) {
          pending->Error("decode", "Undecodable reply: " + error);
        } else if (envelope->success) {
          pending->Success(envelope->value);
        } else {
          pending->Error(envelope->error_code, envelope->error_message, envelope->error_details);
        }
      });
}

}  // namespace tavrin::engine

// Method calls over a BinaryMessenger with the standard codec.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/encodable_value.h"
#include "tavrin/engine/standard_codec.h"

namespace tavrin::engine {

// The pending answer to one method call. Exactly one party owns it (it moves as a unique_ptr) and
// it is answered exactly once. Answering twice, or destroying it unanswered, is a programming
// error: it is reported to the misuse handler (an assertion in debug builds). In release builds a
// second answer is ignored and an unanswered result sends the empty reply so no caller waits
// forever.
class MethodResult {
 public:
  using MisuseHandler = std::function<void(const char* what)>;

  MethodResult() = default;
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;
  virtual ~MethodResult();

  void Success(const EncodableValue& value = EncodableValue());
  void Error(const std::string& code, const std::optional<std::string>& message = std::nullopt,
             const EncodableValue& details = EncodableValue());
  void NotImplemented();
  // Gives the result up without any reply, for a call whose answer can no longer be delivered
  // (the window that carries it is gone). Counts as the one answer.
  void Discard();

  bool answered() const { return answered_; }

  // Replaces the misuse reaction (tests observe misuse instead of aborting). Returns the old one.
  static MisuseHandler SetMisuseHandler(MisuseHandler handler);

 protected:
  virtual void OnSuccess(const EncodableValue& value) = 0;
  virtual void OnError(const std::string& code, const std::optional<std::string>& message,
                       const EncodableValue& details) = 0;
  virtual void OnNotImplemented() = 0;

 private:
  bool Claim(const char* what);

  bool answered_ = false;
};

// A MethodResult that forwards to callbacks; any of them may be empty.
class MethodResultFunctions : public MethodResult {
 public:
  using SuccessFn = std::function<void(const EncodableValue&)>;
  using ErrorFn = std::function<void(const std::string&, const std::optional<std::string>&,
                                     const EncodableValue&)>;
  using NotImplementedFn = std::function<void()>;

  MethodResultFunctions(SuccessFn on_success, ErrorFn on_error, NotImplementedFn on_not_implemented)
      : on_success_(std::move(on_success)),
        on_error_(std::move(on_error)),
        on_not_implemented_(std::move(on_not_implemented)) {}
  ~MethodResultFunctions() override;

 protected:
  void OnSuccess(const EncodableValue& value) override;
  void OnError(const std::string& code, const std::optional<std::string>& message,
               const EncodableValue& details) override;
  void OnNotImplemented() override;

 private:
  SuccessFn on_success_;
  ErrorFn on_error_;
  NotImplementedFn on_not_implemented_;
};

class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;

  MethodChannel(BinaryMessenger* messenger, std::string name);

  const std::string& name() const { return name_; }

  // An empty handler removes the channel's handler. Undecodable calls are answered with the empty
  // reply and never reach the handler.
  void SetMethodCallHandler(Handler handler);

  // The reply is decoded into `result`. A reply that is not a valid envelope is answered as the
  // error "decode" so the caller always hears back.
  void InvokeMethod(const std::string& method, const EncodableValue& arguments,
                    std::unique_ptr<MethodResult> result = nullptr);

 private:
  BinaryMessenger* messenger_;
  std::string name_;
};

}  // namespace tavrin::engine

// The channel's dispatcher, the worker threads and the completion path through a real window.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "test_support.h"
#include "tunnel_channel.h"
#include "tunnel_common.h"

namespace tavrin::tunnel {
namespace {

using engine::EncodableList;
using engine::EncodableMap;
using engine::EncodableValue;
using testing::CompletionWindow;
using testing::FakeConnection;
using testing::FakeRas;
using testing::FakeSystem;
using testing::Invoke;
using testing::MakeHandle;
using testing::Repeat;
using testing::Reply;
using testing::ResultInto;
using testing::TestMessenger;

// Entry name the fake connections carry when a test wants the tunnel itself to be listed. It must
// equal the name the plugin looks up: otherwise the "Connected" state case would be answered
// "disconnected", as if only a foreign connection existed.
constexpr const wchar_t* kEntry = L"Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}";
// U+1F600: one code point, two UTF-16 units, four UTF-8 bytes.
const std::string kEmoji = "\xF0\x9F\x98\x80";

// Drives the channel from method call to reply, with RAS replaced by `fake_` and completions
// arriving at a real window. The test's own thread creates that window and so is the platform
// thread: an answer that travels as a window message cannot arrive until the test pumps.
class ChannelTest : public ::testing::Test {
 protected:
  // The fake table goes in through the initializer list, so it is in place before the body
  // registers the channel, and the window already exists when its handle is passed on.
  ChannelTest() : scoped_(FakeSystem(fake_)) {
    RegisterIkev2TunnelChannel(&messenger_, window_.handle());
  }

  // Returns without pumping. A reply already marked received was therefore answered inside the
  // handler, which is what the tests of inline answers check.
  std::shared_ptr<Reply> Call(const std::string& method,
                              const EncodableValue& arguments = EncodableValue()) {
    return Invoke(messenger_, kTunnelChannelName, method, arguments);
  }

  // Calls and, for the methods that run on a worker, pumps the window until the answer comes.
  std::shared_ptr<Reply> CallAndWait(const std::string& method,
                                     const EncodableValue& arguments = EncodableValue()) {
    // The reply is captured by reference, which holds because pumping ends before this function
    // returns. The check is an EXPECT since a fatal ASSERT cannot be used in a function that
    // returns a value; on a timeout the caller gets the reply still unreceived.
    auto reply = Call(method, arguments);
    EXPECT_TRUE(window_.PumpUntil([&] { return reply->received; })) << method;
    return reply;
  }

  // Declaration order matters: members are destroyed in reverse, so the messenger goes first, then
  // the window, then the installed table, and last the fake to which that table's RAS entries are
  // bound.
  FakeRas fake_;
  ScopedTunnelSystem scoped_;
  CompletionWindow window_;
  TestMessenger messenger_;
};

// Builds a map with all three keys present as strings, so a case that uses it can only be refused
// for the content of a value.
EncodableValue ConnectArguments(std::string address, std::string username, std::string password) {
  return EncodableValue(EncodableMap{{"address", std::move(address)},
                                     {"username", std::move(username)},
                                     {"password", std::move(password)}});
}

// --- "connect" arguments ---------------------------------------------------------------------

struct ArgumentCase {
  // Becomes the suffix of the generated test name, so it has to be unique within the suite and
  // limited to letters, digits and underscores.
  const char* name;
  EncodableValue arguments;
  bool accepted;        // reaches the task (which then fails at the fake lookup)
  const char* message;  // the "arguments" message when not accepted
};

class ConnectArgumentTest : public ChannelTest,
                            public ::testing::WithParamInterface<ArgumentCase> {};

// Runs each case against a RAS whose first lookup fails. Refused arguments show up as an immediate
// "arguments" error, accepted ones as error 610 from the worker, so no case goes on to write a
// profile or dial.
TEST_P(ConnectArgumentTest, ChecksArgumentsBeforeAnyThreadStarts) {
  // A lookup failure marks that the task ran: only accepted arguments get that far.
  fake_.enum_connections_error = 610;
  fake_.error_texts[610] = L"fake 610";
  const auto& param = GetParam();

  auto reply = Call("connect", param.arguments);
  if (!param.accepted) {
    // Answered before the handler returned, with no worker involved.
    ASSERT_TRUE(reply->received);
    EXPECT_EQ(reply->code, "arguments");
    EXPECT_EQ(reply->message, param.message);
    // A count of zero shows that the refusal came before the connection lookup, the step at which
    // accepted arguments fail.
    EXPECT_EQ(fake_.count("RasEnumConnectionsW"), 0);
    return;
  }
  ASSERT_TRUE(window_.PumpUntil([&] { return reply->received; }));
  // The code is the decimal error number as text, and the message is the worker's step, a colon
  // and the description the fake gives for 610.
  EXPECT_EQ(reply->code, "610");
  EXPECT_EQ(reply->message, "connect/find-existing: fake 610");
}

// Both texts live at namespace scope because the cases keep only the pointers from c_str(), which
// must stay valid for the whole run. The first answers arguments that are not a map; the second
// answers a map with a missing, mistyped, malformed, empty or overlong value.
const std::string kMissing = "Missing connection arguments";
const std::string kInvalid = "Invalid VPN address or credentials";

// Pairs of cases sit on both sides of each limit: 127 units for the address, 255 for user name and
// password. Lengths count UTF-16 units, not bytes: 253 letters plus the emoji are 255 units and
// pass, although they take 257 bytes in UTF-8. The malformed inputs are an overlong two-byte
// sequence and a surrogate encoded as three bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectArgumentTest,
    ::testing::Values(
        ArgumentCase{"Null", EncodableValue(), false, kMissing.c_str()},
        ArgumentCase{"List", EncodableValue(EncodableList{"vpn.example", "u", "p"}), false,
                     kMissing.c_str()},
        ArgumentCase{"String", EncodableValue("vpn.example"), false, kMissing.c_str()},
        ArgumentCase{"MissingPassword",
                     EncodableValue(EncodableMap{{"address", "vpn.example"}, {"username", "u"}}),
                     false, kInvalid.c_str()},
        ArgumentCase{"NumberUserName",
                     EncodableValue(EncodableMap{
                         {"address", "vpn.example"}, {"username", int32_t{7}}, {"password", "p"}}),
                     false, kInvalid.c_str()},
        ArgumentCase{"NonStringKeyIgnored",
                     EncodableValue(EncodableMap{{"address", "vpn.example"},
                                                 {int32_t{1}, "x"},
                                                 {"username", "u"},
                                                 {"password", "p"},
                                                 {"extra", int32_t{3}}}),
                     true, ""},
        ArgumentCase{"InvalidUtf8Address", ConnectArguments("vpn\xC0\xAF.example", "u", "p"), false,
                     kInvalid.c_str()},
        ArgumentCase{"EncodedSurrogatePassword", ConnectArguments("vpn", "u", "\xED\xA0\x80"),
                     false, kInvalid.c_str()},
        ArgumentCase{"EmptyAddress", ConnectArguments("", "u", "p"), false, kInvalid.c_str()},
        ArgumentCase{"Address127", ConnectArguments(Repeat('a', 127), "u", "p"), true, ""},
        ArgumentCase{"Address128", ConnectArguments(Repeat('a', 128), "u", "p"), false,
                     kInvalid.c_str()},
        // 125 units and a surrogate pair are 127 units; 126 and a pair are 128.
        ArgumentCase{"Address127WithPair", ConnectArguments(Repeat('a', 125) + kEmoji, "u", "p"),
                     true, ""},
        ArgumentCase{"Address128WithPair", ConnectArguments(Repeat('a', 126) + kEmoji, "u", "p"),
                     false, kInvalid.c_str()},
        ArgumentCase{"UserName255", ConnectArguments("vpn", Repeat('u', 255), "p"), true, ""},
        ArgumentCase{"UserName256", ConnectArguments("vpn", Repeat('u', 256), "p"), false,
                     kInvalid.c_str()},
        ArgumentCase{"Password255WithPair", ConnectArguments("vpn", "u", Repeat('p', 253) + kEmoji),
                     true, ""},
        ArgumentCase{"Password256", ConnectArguments("vpn", "u", Repeat('p', 256)), false,
                     kInvalid.c_str()},
        ArgumentCase{"EmptyPassword", ConnectArguments("vpn", "u", ""), false, kInvalid.c_str()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, OtherMethodNamesAreNotImplemented) {
  // Names are matched exactly: a different case, a trailing space or a near synonym is not
  // recognised.
  for (const char* method : {"Connect", "status", "STATE", "disconnect "}) {
    // The arguments are valid for "connect", so the name alone can be the reason for the answer.
    auto reply = Call(method, ConnectArguments("vpn", "u", "p"));
    ASSERT_TRUE(reply->received) << method;
    EXPECT_TRUE(reply->not_implemented) << method;
  }
  EXPECT_TRUE(fake_.calls.empty());
}

// --- "state" ---------------------------------------------------------------------------------

struct StateCase {
  const char* name;
  std::optional<DWORD> state;  // none: no connection of the entry
  const char* answer;
};

class StateTest : public ChannelTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateTest, MapsTheConnectionStateInline) {
  // A connected foreign entry is listed first in each case. A lookup that took the first
  // connection without comparing names would answer "connected" even when the tunnel is absent.
  fake_.connections.push_back({MakeHandle(0x10), L"Someone else", RASCS_Connected, 0});
  if (GetParam().state) {
    fake_.connections.push_back({MakeHandle(0x20), kEntry, *GetParam().state, 0});
  }
  auto reply = Call("state");
  ASSERT_TRUE(reply->received);  // no worker, no window message
  ASSERT_TRUE(reply->success);
  EXPECT_EQ(reply->value, EncodableValue(GetParam().answer));
  EXPECT_EQ(CurrentTunnelStep(), "unknown") << "the state query leaves the trail alone";
}

// An absent connection and RASCS_Disconnected give the same answer, while the paused and the
// numeric intermediate state both count as "connecting".
INSTANTIATE_TEST_SUITE_P(Cases, StateTest,
                         ::testing::Values(StateCase{"NoConnection", std::nullopt, "disconnected"},
                                           StateCase{"Connected", RASCS_Connected, "connected"},
                                           StateCase{"Disconnected", RASCS_Disconnected,
                                                     "disconnected"},
                                           StateCase{"Paused", RASCS_Interactive, "connecting"},
                                           StateCase{"Authenticating", 6, "connecting"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, FailedStateQueryIsAnErrorWithItsDescription) {
  // The entry has to be listed, or the query would end at "disconnected" without asking for a
  // status and never meet the error set below.
  fake_.connections.push_back({MakeHandle(0x20), kEntry, RASCS_Connected, 0});
  fake_.status_error = 6;
  fake_.error_texts[6] = L"The handle is invalid.";
  auto reply = Call("state");
  ASSERT_TRUE(reply->received);
  EXPECT_EQ(reply->code, "6");
  EXPECT_EQ(reply->message, "state/query: The handle is invalid.");

  // Clearing the status error leaves the enumeration as the one source of failure. Both calls
  // report the same step, "state/query", so only the code tells the two failures apart.
  fake_.status_error = 0;
  fake_.enum_connections_error = 611;  // no text: the fallback description
  reply = Call("state");
  EXPECT_EQ(reply->code, "611");
  EXPECT_EQ(reply->message, "state/query: Windows RAS error 611");
}

// --- tasks through the window ----------------------------------------------------------------

TEST_F(ChannelTest, DisconnectWithoutConnectionSucceedsOnTheWindowThread) {
  auto reply = Call("disconnect", EncodableValue("ignored"));
  // This holds however fast the worker finishes, because the answer is delivered by this thread's
  // message dispatch, which has not started yet.
  EXPECT_FALSE(reply->received) << "answered only through the window";
  ASSERT_TRUE(window_.PumpUntil([&] { return reply->received; }));
  EXPECT_TRUE(reply->success);
  EXPECT_TRUE(reply->value.IsNull());
  EXPECT_EQ(reply->thread_id, GetCurrentThreadId());
  EXPECT_EQ(fake_.count("RasHangUpW"), 0);
}

TEST_F(ChannelTest, ConnectWhileUpIsAlreadyExists) {
  fake_.connections.push_back({MakeHandle(0x20), kEntry, RASCS_Connected, 0});
  // Giving the fake a text for 183 keeps the expected message independent of the display language
  // of Windows.
  fake_.error_texts[183] = L"Cannot create a file when that file already exists.";
  auto reply = CallAndWait("connect", ConnectArguments("vpn.example", "user", "secret"));
  EXPECT_EQ(reply->code, "183");
  EXPECT_EQ(reply->message,
            "connect/find-existing: Cannot create a file when that file already exists.");
  EXPECT_EQ(fake_.count("RasHangUpW"), 0) << "the tunnel stays up";
}

TEST_F(ChannelTest, ConnectDialsWithTheArgumentsAndSucceeds) {
  // The connect path needs an IKEv2 device to choose. With no existing entry, no active connection
  // and a dial result of 0, the remaining defaults of the fake let the connection succeed.
  fake_.devices = {{L"vpn", L"WAN Miniport (IKEv2)"}};
  fake_.dial_handle = MakeHandle(0x30);
  // A second table, bound to the same fake, adds the script stub on top of the fixture's table. It
  // is a local, so it is gone before the fixture's members are destroyed; the wait below keeps it
  // in place until the task has answered.
  TunnelSystem system = FakeSystem(fake_);
  testing::StubSuccessfulScript(system);
  ScopedTunnelSystem with_script(std::move(system));

  // The two bytes C3 A9 are one character in UTF-8 and must reach RAS as the single UTF-16 unit
  // U+00E9.
  auto reply = CallAndWait("connect", ConnectArguments("vpn.example", "user\xC3\xA9", "secret"));
  EXPECT_TRUE(reply->success) << reply->code << " " << reply->message.value_or("");
  EXPECT_EQ(std::wstring(fake_.dialled_params.szUserName), L"user\u00E9");
  EXPECT_EQ(std::wstring(fake_.dialled_params.szPassword), L"secret");
  // The address is not looked for in the dial parameters: it travels in the phone number field of
  // the entry, which is written exactly once.
  ASSERT_EQ(fake_.written_entries.size(), 1u);
  EXPECT_EQ(std::wstring(fake_.written_entries[0].szLocalPhoneNumber), L"vpn.example");
}

// --- completion ------------------------------------------------------------------------------

// Records how a pending result ended, on which thread.
class ObservedResult : public engine::MethodResult {
 public:
  // Shared with the test so that it outlives the result it describes. The fields are atomic
  // because the result may end on another thread while the test is polling them.
  struct Record {
    std::atomic<bool> destroyed{false};
    std::atomic<DWORD> destroyed_on{0};
    std::atomic<bool> answered{false};
  };
  explicit ObservedResult(std::shared_ptr<Record> record) : record_(std::move(record)) {}
  ~ObservedResult() override {
    // The thread id is stored before the flag, so a reader that sees `destroyed` set also sees the
    // thread it happened on.
    record_->destroyed_on = GetCurrentThreadId();
    record_->destroyed = true;
  }

 protected:
  // Success, error and "not implemented" all set the same flag: the tests that use this class only
  // ask whether any answer was given.
  void OnSuccess(const EncodableValue&) override { record_->answered = true; }
  void OnError(const std::string&, const std::optional<std::string>&,
               const EncodableValue&) override {
    record_->answered = true;
  }
  void OnNotImplemented() override { record_->answered = true; }

 private:
  std::shared_ptr<Record> record_;
};

struct CompletionCase {
  const char* name;
  uint32_t code;
  const char* step;
  const char* expected_code;  // empty: success
  const char* expected_message;
};

class CompletionTest : public ChannelTest, public ::testing::WithParamInterface<CompletionCase> {};

TEST_P(CompletionTest, PostedFromAnotherThreadIsAnsweredOnTheWindowThread) {
  // Only 691 has a text, so the other failing codes show either a built-in description or the
  // "Windows RAS error" fallback.
  fake_.error_texts[691] = L"Access was denied.";
  auto reply = std::make_shared<Reply>();
  // The completion has to come from this function, which registers it; a record built by hand
  // would be dropped when its message arrives.
  TunnelTaskCompletion* completion = NewTunnelTaskCompletion(ResultInto(reply));
  completion->code = GetParam().code;
  completion->step = GetParam().step;
  std::thread poster([&] { EXPECT_TRUE(PostTunnelTaskCompletion(window_.handle(), completion)); });
  // Joining before pumping is possible because posting does not wait for the receiver. The message
  // is already queued when this thread starts to dispatch.
  poster.join();
  ASSERT_TRUE(window_.PumpUntil([&] { return reply->received; }));
  EXPECT_EQ(reply->thread_id, GetCurrentThreadId());
  if (*GetParam().expected_code == '\0') {
    EXPECT_TRUE(reply->success);
    EXPECT_TRUE(reply->value.IsNull());
  } else {
    EXPECT_EQ(reply->code, GetParam().expected_code);
    EXPECT_EQ(reply->message, GetParam().expected_message);
    EXPECT_TRUE(reply->value.IsNull()) << "details are always null";
  }
  EXPECT_TRUE(window_.unconsumed().empty());
}

// Code 13 gets its special text only together with a step that begins "profile/strategy=", and
// 1610 has a fixed text of its own. The last case checks that codes are printed unsigned:
// 0xFFFFFFFF gives 4294967295, not -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionTest,
    ::testing::Values(
        CompletionCase{"Success", 0, "connect/dial", "", ""},
        CompletionCase{"EapScript", 1610, "profile/configure-eap; powershell-exit=1", "1610",
                       "profile/configure-eap; powershell-exit=1: Windows could not configure "
                       "EAP-MSCHAPv2 for the Tavrin VPN profile."},
        CompletionCase{"Strategy", 13, "profile/strategy=5", "13",
                       "profile/strategy=5: Existing Tavrin VPN profile has an incompatible "
                       "tunnel strategy"},
        // The special text needs the whole prefix; a shorter look-alike gets the usual one.
        CompletionCase{"StrategyPrefixOnly", 13, "profile/strategy", "13",
                       "profile/strategy: Windows RAS error 13"},
        CompletionCase{"RasText", 691, "connect/dial", "691", "connect/dial: Access was denied."},
        CompletionCase{"UnsignedCode", 0xFFFFFFFFu, "disconnect/wait", "4294967295",
                       "disconnect/wait: Windows RAS error 4294967295"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChannelTest, OtherMessagesAreNotConsumed) {
  // Both values are near misses of 0x8049, which is WM_APP + 0x49: the first is one lower, the
  // second has the same offset from the other base.
  EXPECT_FALSE(HandleTunnelTaskCompletion(WM_APP + 0x48, 0));
  EXPECT_FALSE(HandleTunnelTaskCompletion(WM_USER + 0x49, 0));
  PostMessageW(window_.handle(), WM_APP + 0x4A, 0, 0);
  PostMessageW(window_.handle(), WM_USER, 0, 0);
  ASSERT_TRUE(window_.PumpUntil([&] { return window_.unconsumed().size() == 2; }));
  EXPECT_EQ(window_.unconsumed(), (std::vector<UINT>{WM_APP + 0x4A, WM_USER}));
}

TEST_F(ChannelTest, DescriptionsUseA512UnitBufferAndSkipRasForTheEapCode) {
  // 511 characters plus the terminating null fill the 512 units exactly, so a smaller buffer could
  // not return the whole text.
  fake_.error_texts[720] = std::wstring(511, L'x');
  EXPECT_EQ(DescribeTunnelError(720), std::string(511, 'x'));
  EXPECT_EQ(fake_.last_error_text_units, 512u);

  // The call for 720 has already been counted, so the check compares with this value rather than
  // with zero.
  const int before = fake_.count("RasGetErrorStringW");
  EXPECT_EQ(DescribeTunnelError(1610),
            "Windows could not configure EAP-MSCHAPv2 for the Tavrin VPN profile.");
  EXPECT_EQ(fake_.count("RasGetErrorStringW"), before);
}

TEST_F(ChannelTest, ConcurrentTasksKeepTheirOwnTrails) {
  std::atomic<int> ready{0};
  // Makes a task that sets its step, waits for the other task to do the same, then appends to it.
  // If the trail were shared, the later assignment would replace the earlier one and a reply would
  // carry the wrong step. Both tasks must run at once, since each spins until the counter reaches
  // 2.
  const auto task = [&ready](const char* step, uint32_t code) {
    return [&ready, step, code]() -> uint32_t {
      CurrentTunnelStep() = step;
      ++ready;
      // Both threads have set their trail before either one finishes.
      while (ready.load() < 2) std::this_thread::yield();
      CurrentTunnelStep() += "; mine";
      return code;
    };
  };
  auto first = std::make_shared<Reply>();
  auto second = std::make_shared<Reply>();
  RunTunnelTaskOnWorker(window_.handle(), ResultInto(first), task("connect/dial", 691));
  RunTunnelTaskOnWorker(window_.handle(), ResultInto(second), task("disconnect/wait", 1460));
  ASSERT_TRUE(window_.PumpUntil([&] { return first->received && second->received; }));
  EXPECT_EQ(first->message, "connect/dial; mine: Windows RAS error 691");
  EXPECT_EQ(second->message, "disconnect/wait; mine: Windows RAS error 1460");
  // The workers' changes have not touched the trail of the thread that started them.
  EXPECT_EQ(CurrentTunnelStep(), "unknown");
}

TEST_F(ChannelTest, UnpostableCompletionIsDiscardedOnThePlatformThreadWithoutAnAnswer) {
  auto record = std::make_shared<ObservedResult::Record>();
  // Nobody owns this window any more, so posting to it fails.
  HWND gone = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr);
  // From here on the handle is stale, so the task below can run to its end but its completion
  // cannot be posted.
  DestroyWindow(gone);

  std::atomic<bool> task_ended{false};
  RunTunnelTaskOnWorker(gone, std::make_unique<ObservedResult>(record), [&task_ended] {
    task_ended = true;
    return 0u;
  });
  // The worker parks the record; the next message the platform thread handles frees it.
  ASSERT_TRUE(window_.PumpUntil([&] {
    // Posts a fresh message on each check, since a single one could be handled before the worker
    // has parked its record and would then free nothing.
    PostMessageW(window_.handle(), WM_NULL, 0, 0);
    return record->destroyed.load();
  }));
  EXPECT_TRUE(task_ended);
  // The result was released by the platform thread and not by the worker that failed to post it.
  EXPECT_EQ(record->destroyed_on.load(), GetCurrentThreadId());
  EXPECT_FALSE(record->answered);
}

// Any process on the desktop can post 0x8049, or broadcast it, with any lParam. Only records this
// process posted are taken; anything else is dropped without being touched.
TEST_F(ChannelTest, ForgedCompletionsAreIgnoredAndGenuineOnesStillAnswered) {
  auto forged_record = std::make_shared<ObservedResult::Record>();
  // A record of the right type at a real address, which this process never registered.
  TunnelTaskCompletion forged{std::make_unique<ObservedResult>(forged_record), 0, "connect/dial"};
  auto reply = std::make_shared<Reply>();
  // Registered but not yet posted, as while its task is still running.
  TunnelTaskCompletion* running = NewTunnelTaskCompletion(ResultInto(reply));

  // Sends four kinds of lParam: an arbitrary number, zero, the address of an unregistered record,
  // and a registered record whose completion has not been posted by its task.
  std::thread intruder([&] {
    for (LPARAM bogus : {static_cast<LPARAM>(0x12345678), static_cast<LPARAM>(0),
                         reinterpret_cast<LPARAM>(&forged), reinterpret_cast<LPARAM>(running)}) {
      EXPECT_TRUE(PostMessageW(window_.handle(), kTunnelTaskCompleteMessage, 0, bogus));
    }
  });
  intruder.join();
  // All four handled: a WM_NULL posted after them arrives after them.
  PostMessageW(window_.handle(), WM_NULL, 0, 0);
  // Pumps until a peek that removes nothing finds the window's queue empty, which means the
  // messages posted before have been dispatched.
  ASSERT_TRUE(window_.PumpUntil([&] {
    MSG peek;
    return !PeekMessageW(&peek, window_.handle(), 0, 0, PM_NOREMOVE);
  }));
  EXPECT_TRUE(IsWindow(window_.handle()));
  // `forged` is a local variable, so a handler that took ownership of it would have destroyed its
  // result and set this flag.
  EXPECT_FALSE(forged_record->destroyed);
  EXPECT_FALSE(forged_record->answered);
  EXPECT_FALSE(reply->received) << "a record whose task still runs is not taken early";
  EXPECT_TRUE(window_.unconsumed().empty()) << "forged completions go no further";

  // Fills in the outcome as a finishing task would, before the record is posted. That it can still
  // be answered shows that the early message with the same pointer did not use up its
  // registration.
  running->code = 691;
  running->step = "connect/dial";
  fake_.error_texts[691] = L"Access was denied.";
  std::thread worker([&] { EXPECT_TRUE(PostTunnelTaskCompletion(window_.handle(), running)); });
  worker.join();
  ASSERT_TRUE(window_.PumpUntil([&] { return reply->received; }));
  EXPECT_EQ(reply->code, "691");
  EXPECT_EQ(reply->message, "connect/dial: Access was denied.");
  EXPECT_EQ(reply->thread_id, GetCurrentThreadId());

  // The same pointer again, now freed, is dropped like any other stranger.
  PostMessageW(window_.handle(), kTunnelTaskCompleteMessage, 0, reinterpret_cast<LPARAM>(running));
  PostMessageW(window_.handle(), WM_NULL, 0, 0);
  ASSERT_TRUE(window_.PumpUntil([&] {
    MSG peek;
    return !PeekMessageW(&peek, window_.handle(), 0, 0, PM_NOREMOVE);
  }));
  EXPECT_TRUE(IsWindow(window_.handle()));
}

// Whatever a task throws, the worker still answers: an escaping exception would end the process.
TEST_F(ChannelTest, TaskThatThrowsIsAnsweredWithACode) {
  auto out_of_memory = std::make_shared<Reply>();
  auto thrown = std::make_shared<Reply>();
  // The step set before the throw survives into the reply. std::bad_alloc is reported as 8, the
  // Windows code for insufficient memory; the other exception below becomes 574, and its own text
  // does not appear in the message.
  RunTunnelTaskOnWorker(window_.handle(), ResultInto(out_of_memory), []() -> uint32_t {
    CurrentTunnelStep() = "profile/write";
    throw std::bad_alloc();
  });
  RunTunnelTaskOnWorker(window_.handle(), ResultInto(thrown), []() -> uint32_t {
    CurrentTunnelStep() = "connect/dial";
    throw std::runtime_error("unexpected");
  });
  ASSERT_TRUE(window_.PumpUntil([&] { return out_of_memory->received && thrown->received; }));
  EXPECT_EQ(out_of_memory->code, "8");
  EXPECT_EQ(out_of_memory->message, "profile/write: Windows RAS error 8");
  EXPECT_EQ(thrown->code, "574");
  EXPECT_EQ(thrown->message, "connect/dial: Windows RAS error 574");
}

TEST_F(ChannelTest, WorkerThatCannotStartIsAnsweredOnTheCallingThread) {
  TunnelSystem system = FakeSystem(fake_);
  bool task_ran = false;
  // Reports that no thread could be started and never calls the function it is given, so the task
  // has no way to run.
  system.StartDetachedThread = [](void (*)(void*), void*) { return false; };
  ScopedTunnelSystem no_threads(std::move(system));

  auto reply = std::make_shared<Reply>();
  RunTunnelTaskOnWorker(window_.handle(), ResultInto(reply), [&] {
    task_ran = true;
    return 0u;
  });
  // Checked without pumping: with no worker to post a completion, the answer has to be given
  // before RunTunnelTaskOnWorker returns. It carries the step "worker/start", as the task never
  // set one.
  ASSERT_TRUE(reply->received);
  EXPECT_FALSE(task_ran);
  EXPECT_EQ(reply->code, "1450");
  EXPECT_EQ(reply->message, "worker/start: Windows RAS error 1450");
  EXPECT_EQ(reply->thread_id, GetCurrentThreadId());
}

}  // namespace
}  // namespace tavrin::tunnel

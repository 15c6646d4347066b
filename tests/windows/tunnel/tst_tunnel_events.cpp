// The system's disconnection notices: from the RAS event, through the wait and the window, to
// one "stateChanged" call toward the app.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tavrin/engine/standard_codec.h"
#include "test_support.h"
#include "tunnel_channel.h"
#include "tunnel_events.h"

namespace tavrin::tunnel {
namespace {

using engine::EncodableValue;
using testing::CompletionWindow;
using testing::FakeConnection;
using testing::FakeRas;
using testing::FakeSystem;
using testing::Invoke;
using testing::MakeHandle;
using testing::TestMessenger;

// The app's side of the messenger: records every call made toward it.
class AppMessenger : public engine::BinaryMessenger {
 public:
  struct Sent {
    std::string channel;
    std::string method;
    EncodableValue arguments;
  };

  void Send(const std::string& channel, const uint8_t* message, size_t size,
            engine::BinaryReply reply) const override {
    const auto call = engine::DecodeMethodCall(message, size);
    sent.push_back({channel, call ? call->method : "<undecodable>",
                    call ? call->arguments : EncodableValue()});
    if (reply) reply(nullptr, 0);
  }
  void SetMessageHandler(const std::string&, engine::BinaryMessageHandler) override {}

  mutable std::vector<Sent> sent;
};

class DisconnectWatchTest : public ::testing::Test {
 protected:
  DisconnectWatchTest() : scoped_(FakeSystem(fake_)) {
    scoped_.system().CloseHandle = [this](HANDLE handle) {
      closed_.insert(handle);
      return ::CloseHandle(handle);
    };
  }

  // Signals what RAS signals on a disconnection.
  void Disconnect() { ASSERT_TRUE(SetEvent(fake_.notification_copy)); }

  // Pumps the window for a while, for what must not arrive.
  void PumpAWhile() {
    window_.PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  }

  // Waits, without dispatching anything, until the wait has posted its notice to the window.
  bool WaitForQueuedNotice() {
    for (int i = 0; i < 1000; ++i) {
      MSG message;
      if (PeekMessageW(&message, window_.handle(), kTunnelDisconnectedMessage,
                       kTunnelDisconnectedMessage, PM_NOREMOVE)) {
        return true;
      }
      Sleep(10);
    }
    return false;
  }

  FakeRas fake_;
  ScopedTunnelSystem scoped_;
  std::set<HANDLE> closed_;
  CompletionWindow window_;
  AppMessenger app_;
};

TEST_F(DisconnectWatchTest, EachDisconnectionBecomesOneStateChangedCall) {
  auto watch = TunnelDisconnectWatch::Start(&app_, window_.handle());
  ASSERT_NE(watch, nullptr);
  // Every connection of the user, disconnections only.
  EXPECT_EQ(fake_.notified_connection, reinterpret_cast<HRASCONN>(INVALID_HANDLE_VALUE));
  EXPECT_EQ(fake_.notification_flags, RASCN_Disconnection);

  Disconnect();
  ASSERT_TRUE(window_.PumpUntil([&] { return !app_.sent.empty(); }));
  PumpAWhile();
  ASSERT_EQ(app_.sent.size(), 1u);
  EXPECT_EQ(app_.sent[0].channel, "tavrin_vpn/windows_ikev2");
  EXPECT_EQ(app_.sent[0].method, "stateChanged");
  EXPECT_TRUE(app_.sent[0].arguments.IsNull());

  // The next drop is told again.
  Disconnect();
  ASSERT_TRUE(window_.PumpUntil([&] { return app_.sent.size() == 2; }));
  PumpAWhile();
  EXPECT_EQ(app_.sent.size(), 2u);
  EXPECT_TRUE(window_.unconsumed().empty());
}

TEST_F(DisconnectWatchTest, NothingReachesTheAppOnceTheWatchIsGone) {
  auto watch = TunnelDisconnectWatch::Start(&app_, window_.handle());
  ASSERT_NE(watch, nullptr);
  const HANDLE event = fake_.notified_event;

  // A notice already on its way when the watch goes is dropped on arrival...
  Disconnect();
  ASSERT_TRUE(WaitForQueuedNotice());
  watch.reset();
  EXPECT_EQ(closed_.count(event), 1u);
  PumpAWhile();
  // ...and a later disconnection, which RAS still signals on its copy, goes nowhere.
  Disconnect();
  PumpAWhile();
  EXPECT_TRUE(app_.sent.empty());
  // Consumed all the same, like a notice from any other sender.
  EXPECT_TRUE(window_.unconsumed().empty());
}

TEST_F(DisconnectWatchTest, ForeignNoticesSendNothing) {
  auto watch = TunnelDisconnectWatch::Start(&app_, window_.handle());
  ASSERT_NE(watch, nullptr);
  PostMessageW(window_.handle(), kTunnelDisconnectedMessage, 0, 0x5151);
  PumpAWhile();
  EXPECT_TRUE(app_.sent.empty());
  EXPECT_TRUE(window_.unconsumed().empty());
}

enum class Refusal { kRas, kEvent, kWait };

class DisconnectWatchRefusedTest : public DisconnectWatchTest,
                                   public ::testing::WithParamInterface<Refusal> {};

// Without notices the plugin works as before: the app sees a drop at its next "state".
TEST_P(DisconnectWatchRefusedTest, LeavesThePluginWorking) {
  std::vector<HANDLE> created;
  switch (GetParam()) {
    case Refusal::kRas:
      fake_.notification_error = 5;  // ERROR_ACCESS_DENIED
      scoped_.system().CreateEventW = [&created](SECURITY_ATTRIBUTES* attributes, BOOL manual,
                                                 BOOL set, LPCWSTR name) {
        HANDLE event = ::CreateEventW(attributes, manual, set, name);
        created.push_back(event);
        return event;
      };
      break;
    case Refusal::kEvent:
      scoped_.system().CreateEventW = [](SECURITY_ATTRIBUTES*, BOOL, BOOL, LPCWSTR) -> HANDLE {
        return nullptr;
      };
      break;
    case Refusal::kWait:
      scoped_.system().RegisterWaitForSingleObject = [](HANDLE*, HANDLE, WAITORTIMERCALLBACK, void*,
                                                        ULONG, ULONG) -> BOOL { return FALSE; };
      break;
  }
  EXPECT_EQ(TunnelDisconnectWatch::Start(&app_, window_.handle()), nullptr);
  // The event it made is not left open.
  if (GetParam() == Refusal::kRas) {
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(closed_.count(created[0]), 1u);
  }
  if (GetParam() == Refusal::kWait) EXPECT_EQ(closed_.count(fake_.notified_event), 1u);

  TestMessenger messenger;
  RegisterIkev2TunnelChannel(&messenger, window_.handle());
  fake_.connections.push_back(FakeConnection{MakeHandle(0x44), kTunnelEntryName});
  auto reply = Invoke(messenger, kTunnelChannelName, "state", EncodableValue());
  ASSERT_TRUE(reply->received);
  EXPECT_EQ(reply->value, EncodableValue("connected"));
  EXPECT_TRUE(app_.sent.empty());
}

INSTANTIATE_TEST_SUITE_P(Steps, DisconnectWatchRefusedTest,
                         ::testing::Values(Refusal::kRas, Refusal::kEvent, Refusal::kWait),
                         [](const auto& info) {
                           switch (info.param) {
                             case Refusal::kRas:
                               return std::string("Ras");
                             case Refusal::kEvent:
                               return std::string("Event");
                             default:
                               return std::string("Wait");
                           }
                         });

}  // namespace
}  // namespace tavrin::tunnel

// The host window over the fake engine: engine start-up, plugins and the tunnel channel, the
// first frame, message routing and teardown, with real windows.
#include <gtest/gtest.h>

#include <memory>

#include "host_test_support.h"
#include "host_window.h"
#include "power_events.h"
#include "start_at_login.h"
#include "tavrin/engine/method_channel.h"
#include "tray_icon.h"
#include "tunnel_channel.h"
#include "tunnel_events.h"
#include "tunnel_system.h"

namespace tavrin::host {
namespace {

using engine::EncodableValue;
using engine::fake::State;
using testing::ClientRect;
using testing::HostTest;
using testing::PumpUntil;

const std::vector<std::string> kArguments = {"--flag", "w\xC3\xA4hlen"};

class HostWindowTest : public HostTest {
 protected:
  HostWindow window{engine::EngineProject::FromRoot("data", kArguments, '\\')};

  HWND Open() {
    if (!window.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600})) return nullptr;
    return window.GetHandle();
  }
};

TEST_F(HostWindowTest, StartsTheEngineInTheClientArea) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);

  ASSERT_EQ(State().projects.size(), 1u);
  const auto& project = State().projects[0];
  EXPECT_EQ(project.assets_path, "data\\app_assets");
  EXPECT_EQ(project.icu_data_path, "data\\icudtl.dat");
  EXPECT_EQ(project.aot_library_path, "data\\app.so");
  EXPECT_EQ(project.entrypoint, "");
  EXPECT_EQ(project.entrypoint_arguments, kArguments);

  const Rect client = ClientRect(hwnd);
  ASSERT_EQ(State().view_sizes.size(), 1u);
  EXPECT_EQ(State().view_sizes[0], std::make_pair(300, 600));
  EXPECT_EQ(client.width(), 300);
  EXPECT_EQ(client.height(), 600);

  // The view is the window's content.
  HWND view = State().view_window;
  EXPECT_EQ(GetParent(view), hwnd);
  EXPECT_EQ(ClientRect(view).width(), 300);
  EXPECT_EQ(ClientRect(view).height(), 600);
  EXPECT_EQ(State().redraws, 1);
}

TEST_F(HostWindowTest, RegistersThePluginsAndThenTheHostsChannels) {
  ASSERT_NE(Open(), nullptr);
  // The remote-configuration pair comes first; every registrar asked for receives its plugin.
  ASSERT_GE(State().registrars.size(), 2u);
  EXPECT_EQ(State().registrars[0], "RemoteConfigCorePlugin");
  EXPECT_EQ(State().registrars[1], "RemoteConfigPlugin");
  EXPECT_EQ(State().plugins, State().registrars);
  ASSERT_GE(State().channels.size(), 3u);
  EXPECT_EQ(State().channels[State().channels.size() - 3], tunnel::kTunnelChannelName);
  EXPECT_EQ(State().channels[State().channels.size() - 2], kStartAtLoginChannelName);
  EXPECT_EQ(State().channels.back(), kTrayChannelName);
}

TEST_F(HostWindowTest, StaysHiddenUntilTheFirstFrame) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  // Messages of the opening may run meanwhile; nothing but the frame shows the window.
  PumpUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_FALSE(IsWindowVisible(hwnd));

  ASSERT_TRUE(State().RenderFrame());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_EQ(State().visible_after_frame, std::vector<bool>{true});
}

TEST_F(HostWindowTest, FailsWithoutAnEngineOrAView) {
  struct Row {
    const char* name;
    bool no_engine;
    bool no_controller;
    bool no_view;
  };
  const Row rows[] = {
      {"no engine", true, false, false},
      {"no view controller", false, true, false},
      {"controller without a view", false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::fake::Reset();
    State().fail_engine = row.no_engine;
    State().fail_view = row.no_controller;
    State().controller_without_view = row.no_view;
    HostWindow failing(engine::EngineProject::FromRoot("data", {}, '\\'));
    EXPECT_FALSE(failing.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600}));
    EXPECT_EQ(State().live_controllers, 0);
    EXPECT_EQ(State().live_engines, 0);
    EXPECT_TRUE(State().registrars.empty());
    EXPECT_TRUE(State().channels.empty());
    // Messages still reach the window without an engine.
    EXPECT_EQ(SendMessageW(failing.GetHandle(), WM_FONTCHANGE, 0, 0), 0);
    EXPECT_EQ(State().font_reloads, 0);
  }
}

// A finished tunnel task is answered before the engine is offered anything.
TEST_F(HostWindowTest, TunnelCompletionIsConsumedFirst) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  State().top_level_answer = [](UINT) { return std::optional<intptr_t>(77); };
  State().offered.clear();

  bool answered = false;
  tunnel::TunnelTaskCompletion* completion =
      tunnel::NewTunnelTaskCompletion(std::make_unique<engine::MethodResultFunctions>(
          [&](const EncodableValue&) { answered = true; }, nullptr, nullptr));
  completion->step = "disconnect/find-existing";
  ASSERT_TRUE(tunnel::PostTunnelTaskCompletion(hwnd, completion));
  // A forged one, which this process never created, is consumed as well and goes nowhere.
  ASSERT_TRUE(PostMessageW(hwnd, tunnel::kTunnelTaskCompleteMessage, 0, 0x5A5A5A5A));
  MSG message;
  while (PeekMessageW(&message, hwnd, tunnel::kTunnelTaskCompleteMessage,
                      tunnel::kTunnelTaskCompleteMessage, PM_REMOVE)) {
    DispatchMessageW(&message);
  }
  EXPECT_TRUE(answered);
  // Neither completion reaches the engine. Whatever else Wine sends the window meanwhile (seen
  // about once in twenty runs) is not this test's business.
  for (UINT message : State().offered) EXPECT_NE(message, tunnel::kTunnelTaskCompleteMessage);
  EXPECT_TRUE(IsWindow(hwnd));
}

TEST_F(HostWindowTest, RoutesMessagesToTheEngineThenFontsThenTheBase) {
  struct Row {
    const char* name;
    UINT message;
    std::optional<intptr_t> engine_answer;
    LRESULT expected;
    int reloads;
  };
  const Row rows[] = {
      {"handled by the engine", WM_APP + 7, 42, 42, 0},
      {"left to the default", WM_APP + 7, std::nullopt, 0, 0},
      {"font change", WM_FONTCHANGE, std::nullopt, 0, 1},
      {"font change the engine takes", WM_FONTCHANGE, 5, 5, 0},
  };
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    State().font_reloads = 0;
    State().offered.clear();
    State().top_level_answer = [&row](UINT message) {
      return message == row.message ? row.engine_answer : std::nullopt;
    };
    EXPECT_EQ(SendMessageW(hwnd, row.message, 0, 0), row.expected);
    EXPECT_EQ(State().offered, std::vector<UINT>{row.message});
    EXPECT_EQ(State().font_reloads, row.reloads);
  }
}

// Sleep and wake reach the app's power channel; other power events do not.
TEST_F(HostWindowTest, PowerBroadcastsReachThePowerChannel) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  std::vector<std::string> calls;
  engine::MethodChannel app(State().messenger, kPowerChannelName);
  app.SetMethodCallHandler(
      [&calls](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        calls.push_back(call.method);
        result->Success();
      });
  SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
  SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, 0);
  SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
  SendMessageW(hwnd, WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, 0);
  EXPECT_EQ(calls, (std::vector<std::string>{"suspend", "resume"}));
  app.SetMethodCallHandler(nullptr);
}

TEST_F(HostWindowTest, BaseHandlingResizesTheViewUnlessTheEngineTakesTheMessage) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  HWND view = State().view_window;
  SetWindowPos(hwnd, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(ClientRect(view).width(), ClientRect(hwnd).width());
  EXPECT_EQ(ClientRect(view).height(), ClientRect(hwnd).height());

  State().top_level_answer = [](UINT message) {
    return message == WM_SIZE ? std::optional<intptr_t>(0) : std::nullopt;
  };
  const Rect before = ClientRect(view);
  SetWindowPos(hwnd, nullptr, 0, 0, 600, 500, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(ClientRect(view).width(), before.width());
}

// The tunnel channel is bound to the top-level window: a "disconnect" runs on a worker thread and
// its answer comes back through this window's messages.
TEST_F(HostWindowTest, TunnelAnswersComeBackThroughTheWindow) {
  tunnel::TunnelSystem ras = tunnel::ProductionTunnelSystem();
  ras.RasEnumConnectionsW = [](tunnel::RASCONNW*, DWORD* bytes, DWORD* count) -> DWORD {
    *bytes = 0;
    *count = 0;
    return 0;
  };
  tunnel::ScopedTunnelSystem scoped(std::move(ras));
  ASSERT_NE(Open(), nullptr);
  State().offered.clear();

  bool succeeded = false;
  bool answered = false;
  engine::MethodChannel(State().messenger, tunnel::kTunnelChannelName)
      .InvokeMethod("disconnect", EncodableValue(),
                    std::make_unique<engine::MethodResultFunctions>(
                        [&](const EncodableValue&) { succeeded = answered = true; },
                        [&](const std::string&, const std::optional<std::string>&,
                            const EncodableValue&) { answered = true; },
                        [&] { answered = true; }));
  ASSERT_TRUE(PumpUntil([&] { return answered; }));
  EXPECT_TRUE(succeeded);
  for (UINT message : State().offered) EXPECT_NE(message, tunnel::kTunnelTaskCompleteMessage);
}

// The system's notice of a dropped tunnel reaches the app as "stateChanged" on the tunnel
// channel, through the window; once the window is gone, nothing does.
TEST_F(HostWindowTest, DisconnectionNoticesReachTheTunnelChannelWhileTheWindowLives) {
  HANDLE ras_copy = nullptr;
  tunnel::TunnelSystem ras = tunnel::ProductionTunnelSystem();
  ras.RasConnectionNotificationW = [&ras_copy](tunnel::HRASCONN, HANDLE event, DWORD) -> DWORD {
    DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &ras_copy, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    return 0;
  };
  tunnel::ScopedTunnelSystem scoped(std::move(ras));
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_NE(ras_copy, nullptr);
  std::vector<std::string> calls;
  // The fake messenger delivers the plugin's call to whoever handles the channel: here, the app.
  engine::MethodChannel(State().messenger, tunnel::kTunnelChannelName)
      .SetMethodCallHandler(
          [&calls](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            calls.push_back(call.method);
            result->Success();
          });

  SetEvent(ras_copy);
  ASSERT_TRUE(PumpUntil([&] { return !calls.empty(); }));
  EXPECT_EQ(calls, std::vector<std::string>{"stateChanged"});
  for (UINT message : State().offered) EXPECT_NE(message, tunnel::kTunnelDisconnectedMessage);

  window.TearDown();
  SetEvent(ras_copy);
  PumpUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(calls.size(), 1u);
  CloseHandle(ras_copy);
}

TEST_F(HostWindowTest, DestructionDestroysTheEngine) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  window.SetQuitWhenClosed(true);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(window.GetHandle(), nullptr);
  EXPECT_EQ(State().live_controllers, 0);
  EXPECT_EQ(State().live_engines, 0);
  EXPECT_EQ(testing::TakeQuitMessage(), std::optional<WPARAM>(0));
  // A frame that was still pending shows nothing.
  State().RenderFrame();
  EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(HostWindowTest, ObjectDestructionTearsDownAnOpenWindow) {
  HWND view = nullptr;
  {
    HostWindow open(engine::EngineProject::FromRoot("data", {}, '\\'));
    ASSERT_TRUE(open.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600}));
    view = State().view_window;
  }
  EXPECT_FALSE(IsWindow(view));
  EXPECT_EQ(State().live_controllers, 0);
  EXPECT_EQ(Win32Window::LiveWindowCount(), 1);  // the fixture's window
}

// A minimised window's 0 x 0 client area never reaches the view; the engine is still told.
TEST_F(HostWindowTest, MinimisingLeavesTheViewItsSizeAndTellsTheEngine) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(State().RenderFrame());
  HWND view = State().view_window;
  const Rect before = ClientRect(view);
  State().offered_sizes.clear();

  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  EXPECT_EQ(ClientRect(view).width(), before.width());
  EXPECT_EQ(ClientRect(view).height(), before.height());
  ShowWindow(hwnd, SW_RESTORE);
  EXPECT_EQ(State().offered_sizes, (std::vector<WPARAM>{SIZE_MINIMIZED, SIZE_RESTORED}));
  EXPECT_EQ(ClientRect(view).width(), before.width());
}

// The engine releases its windows after the focus has left them, closed by the user or torn
// down with the object.
TEST_F(HostWindowTest, FocusLeavesTheViewBeforeTheEngineReleasesIt) {
  for (const bool by_close : {true, false}) {
    SCOPED_TRACE(by_close ? "closed" : "torn down");
    engine::fake::Reset();
    HostWindow closing(engine::EngineProject::FromRoot("data", {}, '\\'));
    ASSERT_TRUE(closing.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600}));
    ASSERT_TRUE(State().RenderFrame());
    SetFocus(State().view_window);
    ASSERT_EQ(GetFocus(), State().view_window);

    if (by_close) {
      SendMessageW(closing.GetHandle(), WM_CLOSE, 0, 0);
    } else {
      closing.TearDown();
    }
    EXPECT_EQ(State().focus_in_view_at_release, std::vector<bool>{false});
    EXPECT_EQ(State().live_controllers, 0);
  }
}

}  // namespace
}  // namespace tavrin::host

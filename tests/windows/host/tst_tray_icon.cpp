// The notification-area icon of the host window over the fake engine: the test plays the app on the
// tray channels, and the shell's and the menu's calls go through a recording table (Wine has no
// notification area, and no one to pick from a menu).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "host_test_support.h"
#include "host_window.h"
#include "tavrin/engine/method_channel.h"
#include "tray_icon.h"

namespace tavrin::host {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using engine::fake::State;
using testing::HostTest;

// One shell call as it was made. The structure is copied, so a test can still read its texts,
// flags and handles after the host's own data has changed.
struct ShellCall {
  DWORD message;
  NOTIFYICONDATAW data;
};

// One appended menu entry. The defaulted comparison takes flags, id and text together, so a whole
// menu is checked by comparing two vectors.
struct MenuItem {
  UINT flags;
  UINT_PTR id;
  std::wstring text;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The app's side of one call: its answer, or the error code.
struct Answer {
  EncodableValue value;
  // Empty when the call succeeded. Call starts it as "unanswered", so an answer that did not
  // arrive cannot pass for a success.
  std::string error;
};

// The constructor puts recording functions into the system table before a test opens window_. app_
// then sends the app's calls to the host, events_ takes the host's calls into from_host, and what
// the host asked of the shell and the menu is read from the vectors.
class TrayTest : public HostTest {
 protected:
  TrayTest() {
    system().Shell_NotifyIconW = [this](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
      // Recorded before it is answered, so a refused attempt appears in ShellMessages() as well.
      shell_calls.push_back({message, *data});
      return refused.count(message) == 0;
    };
    // The entry already in the table is kept and called after recording, so the menu handed to
    // TrackPopupMenu really has the items.
    const auto append = system().AppendMenuW;
    system().AppendMenuW = [this, append](HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
      // A separator comes with a null text, from which a wstring cannot be built; it is recorded
      // as an empty one.
      menu_items.push_back({flags, id, text != nullptr ? text : L""});
      return append(menu, flags, id, text);
    };
    system().SetForegroundWindow = [this](HWND window) -> BOOL {
      // The steps are kept as words in one list, shared with the two functions below, because the
      // tests check their order. A wrong window gives a different word and fails the same
      // comparison.
      menu_steps.push_back(window == window_.GetHandle() ? "foreground" : "foreground elsewhere");
      return TRUE;
    };
    system().TrackPopupMenu = [this](HMENU, UINT flags, int x, int y, HWND owner) -> BOOL {
      menu_steps.push_back(owner == window_.GetHandle() ? "track" : "track elsewhere");
      track_flags = flags;
      track_point = {x, y};
      // With TPM_RETURNCMD the return value is the id of the chosen item, or 0 if the menu was
      // dismissed, so menu_choice plays the user.
      return static_cast<BOOL>(menu_choice);
    };
    system().PostMessageW = [this](HWND window, UINT message, WPARAM, LPARAM) -> BOOL {
      // Only the WM_NULL for the host window counts as a menu step. No posted message is really
      // queued here; the host is just told that it was.
      if (window == window_.GetHandle() && message == WM_NULL) menu_steps.push_back("null");
      return TRUE;
    };
    events_.SetMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
          from_host.emplace_back(call.method, call.arguments);
          // Each host call is answered with success and no value, so the host does not see a
          // failing app in these tests.
          result->Success();
        });
  }
  // The handler captures this fixture. It is taken off before the members are destroyed, so a call
  // made while window_ goes down does not reach it.
  ~TrayTest() override { events_.SetMethodCallHandler(nullptr); }

  // Opens the fixture's window and gives its handle, or null if that failed. The window is not yet
  // visible: the tests that need it visible render a frame first.
  HWND Open() {
    if (!window_.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600})) return nullptr;
    return window_.GetHandle();
  }

  Answer Call(const std::string& method, const EncodableValue& arguments) {
    // The three callbacks write to this local by reference, so the host has to answer before
    // InvokeMethod returns. An answer with a value clears the error; the other two set it.
    Answer answer{EncodableValue(), "unanswered"};
    app_.InvokeMethod(method, arguments,
                      std::make_unique<engine::MethodResultFunctions>(
                          [&](const EncodableValue& value) {
                            answer = {value, ""};
                          },
                          [&](const std::string& code, const std::optional<std::string>&,
                              const EncodableValue&) { answer.error = code; },
                          [&] { answer.error = "not implemented"; }));
    return answer;
  }

  // Sends a complete update and expects it to be accepted. The value returned is the host's word
  // on whether the icon is shown: true normally, false when adding it was refused.
  EncodableValue Update(const char* state, const std::string& tooltip,
                        const std::string& toggle = "Connect") {
    const Answer answer = Call("update", EncodableMap{{"state", state},
                                                      {"tooltip", tooltip},
                                                      {"open", "Open"},
                                                      {"toggle", toggle},
                                                      {"quit", "Quit"}});
    EXPECT_EQ(answer.error, "");
    return answer.value;
  }

  // The icon's callback message as a version-4 taskbar sends it.
  void Click(UINT event, int x = 0, int y = 0) {
    // In this layout wParam carries the point and lParam the event in its low word and the icon's
    // id in its high word. SendMessageW returns after the host has handled it, so the effects can
    // be checked at once.
    SendMessageW(window_.GetHandle(), kTrayCallbackMessage, static_cast<WPARAM>(MAKELONG(x, y)),
                 MAKELPARAM(event, kTrayIconId));
  }

  // The kinds of the recorded calls in order. Tests clear shell_calls before a step to see just
  // what that step caused.
  std::vector<DWORD> ShellMessages() const {
    std::vector<DWORD> messages;
    for (const auto& call : shell_calls) messages.push_back(call.message);
    return messages;
  }

  // The last close hid the window behind the icon.
  void HideByClosing() {
    // This needs a shown icon and a window that has been made visible. Without the icon the same
    // WM_CLOSE destroys the window, and the first assertion fails.
    SendMessageW(window_.GetHandle(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(IsWindow(window_.GetHandle()));
    ASSERT_FALSE(IsWindowVisible(window_.GetHandle()));
  }

  std::vector<ShellCall> shell_calls;
  // The NIM_ messages that get FALSE as their answer. While it is empty the shell accepts
  // everything.
  std::set<DWORD> refused;
  std::vector<MenuItem> menu_items;
  std::vector<std::string> menu_steps;
  // What TrackPopupMenu returns next; 0 stands for a menu closed without a choice.
  UINT menu_choice = 0;
  UINT track_flags = 0;
  POINT track_point{};
  // Method and argument of each call from the host to the app, in order of arrival.
  std::vector<std::pair<std::string, EncodableValue>> from_host;

 private:
  // Both channels use the fake engine's messenger: app_ calls into the host, and events_ receives
  // what the host sends of its own accord.
  engine::MethodChannel app_{engine::fake::AppMessenger(), kTrayChannelName};
  engine::MethodChannel events_{engine::fake::AppMessenger(), kTrayEventsChannelName};

 protected:
  // Declared last and so destroyed first, while the vectors that the table's functions write to
  // still exist.
  HostWindow window_{engine::EngineProject::FromRoot("data", {}, '\\')};
};

TEST_F(TrayTest, TheFirstUpdateAddsTheIconAndLaterOnesChangeItsPictureAndTooltip) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  // Opening the window alone does not touch the taskbar; the host waits for the app's first
  // update.
  EXPECT_TRUE(shell_calls.empty());

  EXPECT_EQ(Update("disconnected", "Tavrin VPN: off"), EncodableValue(true));
  // The version applies to an icon that exists, so it has to be set after the adding.
  ASSERT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  // This refers into shell_calls and holds only until the loop below clears the vector; the
  // picture is therefore copied into icons before that.
  const NOTIFYICONDATAW& added = shell_calls[0].data;
  EXPECT_EQ(added.cbSize, sizeof(NOTIFYICONDATAW));
  EXPECT_EQ(added.hWnd, hwnd);
  EXPECT_EQ(added.uID, kTrayIconId);
  // NIF_SHOWTIP is needed beside NIF_TIP because under version 4 the shell otherwise leaves the
  // standard tooltip to the program.
  EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP));
  EXPECT_EQ(added.uCallbackMessage, kTrayCallbackMessage);
  EXPECT_STREQ(added.szTip, L"Tavrin VPN: off");
  EXPECT_NE(added.hIcon, nullptr);
  EXPECT_EQ(shell_calls[1].data.hWnd, hwnd);
  EXPECT_EQ(shell_calls[1].data.uVersion, static_cast<UINT>(NOTIFYICON_VERSION_4));

  // One picture per state, each the executable's own.
  std::vector<HICON> icons{added.hIcon};
  for (const char* state : {"connecting", "connected", "reconnecting", "disconnected"}) {
    SCOPED_TRACE(state);
    shell_calls.clear();
    const std::string tooltip = std::string("Tavrin VPN: ") + state;
    EXPECT_EQ(Update(state, tooltip), EncodableValue(true));
    ASSERT_EQ(ShellMessages(), std::vector<DWORD>{NIM_MODIFY});
    const NOTIFYICONDATAW& changed = shell_calls[0].data;
    EXPECT_EQ(changed.hWnd, hwnd);
    EXPECT_EQ(changed.uID, kTrayIconId);
    // NIF_MESSAGE is absent here: the callback message was set when the icon was added and a
    // change leaves it as it is.
    EXPECT_EQ(changed.uFlags, static_cast<UINT>(NIF_ICON | NIF_TIP | NIF_SHOWTIP));
    // The tooltip is plain ASCII, so widening it byte by byte gives the same text as a UTF-8
    // conversion.
    EXPECT_EQ(changed.szTip, std::wstring(tooltip.begin(), tooltip.end()));
    icons.push_back(changed.hIcon);
  }
  // The first four entries are disconnected, connecting, connected and reconnecting, which must
  // all differ. The fifth is disconnected again and must be the same handle as the first.
  EXPECT_EQ(std::set<HICON>(icons.begin(), icons.begin() + 4).size(), 4u);
  EXPECT_EQ(icons[4], icons[0]);
  // The system's stock application icon would be a fallback; a count of 0 shows that no state got
  // it.
  EXPECT_EQ(std::count(icons.begin(), icons.end(), LoadIconW(nullptr, IDI_APPLICATION)), 0);
  EXPECT_TRUE(from_host.empty());
}

// The capacity includes the terminating null, so 128 units hold 127 of text. A surrogate pair that
// does not fit whole is dropped whole, since half of it is not a character.
TEST(TrayTextTest, TextsAreCutWithoutSplittingACharacter) {
  const std::wstring lock = L"\xD83D\xDD12";  // U+1F512, two units
  struct Row {
    const char* name;
    std::wstring text;
    size_t capacity;
    std::wstring expected;
  };
  // In the pair across the end, 126 units leave room for one more while the lock needs two, so the
  // result stays at 126. In the pair that just fits, 125 + 2 fill all 127 and the "y" is lost. A
  // capacity of 1 has room for the null alone.
  const Row rows[] = {
      {"short", L"abc", 128, L"abc"},
      {"exactly full", std::wstring(127, L'x'), 128, std::wstring(127, L'x')},
      {"one unit over", std::wstring(128, L'x'), 128, std::wstring(127, L'x')},
      {"a pair across the end", std::wstring(126, L'x') + lock, 128, std::wstring(126, L'x')},
      {"a pair that just fits", std::wstring(125, L'x') + lock + L"y", 128,
       std::wstring(125, L'x') + lock},
      {"room for nothing", L"abc", 1, L""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Filled with a visible character instead of zeros, so the copy has to write its own
    // terminator for the comparison to hold.
    std::vector<wchar_t> buffer(row.capacity, L'#');
    CopyTruncated(row.text, buffer.data(), buffer.size());
    EXPECT_EQ(std::wstring(buffer.data()), row.expected);
  }
  // A menu takes a single & as the mark of a shortcut letter and && as a literal one. Each & is
  // doubled, so the && at the end becomes four.
  EXPECT_EQ(LiteralMenuLabel(L"Connect & protect &&"), L"Connect && protect &&&&");
}

TEST_F(TrayTest, ALongTooltipIsCutToWhatTheTaskbarTakes) {
  ASSERT_NE(Open(), nullptr);
  std::string tooltip;
  for (int i = 0; i < 200; ++i) tooltip += "\xC3\xA4";  // U+00E4, one unit each
  EXPECT_EQ(Update("connected", tooltip), EncodableValue(true));
  ASSERT_FALSE(shell_calls.empty());
  // The limit counts UTF-16 units, not the two UTF-8 bytes each letter had on the channel: of 200
  // letters 127 remain, and the null fills the 128th place of szTip.
  EXPECT_EQ(std::wstring(shell_calls[0].data.szTip), std::wstring(127, L'\xE4'));
}

TEST_F(TrayTest, AnIconTheSystemRefusesIsReportedAndTheWindowClosesAsBefore) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  refused = {NIM_ADD};
  // A refused icon is a normal answer of false, not an error, so the app can tell it from a call
  // it got wrong.
  EXPECT_EQ(Update("connected", "on"), EncodableValue(false));
  EXPECT_FALSE(window_.Tray()->shown());
  EXPECT_EQ(Call("notify", EncodableMap{{"title", "t"}, {"body", "b"}}).value,
            EncodableValue(false));
  // With no icon to hide behind, WM_CLOSE destroys the window and ends the loop with code 0, and
  // the app is not told "hidden".
  window_.SetQuitWhenClosed(true);
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(testing::TakeQuitMessage(), std::optional<WPARAM>(0));
  EXPECT_TRUE(from_host.empty());
}

TEST_F(TrayTest, CallsTheHostCannotReadAreRefused) {
  ASSERT_NE(Open(), nullptr);
  EXPECT_EQ(Call("update", EncodableValue("connected")).error, "bad_arguments");
  // An unknown state and, in the next call, a missing one are both refused; there is no default
  // picture to fall back on.
  EXPECT_EQ(Call("update", EncodableMap{{"state", "paused"}}).error, "bad_arguments");
  EXPECT_EQ(Call("update", EncodableMap{{"tooltip", "no state"}}).error, "bad_arguments");
  EXPECT_EQ(Call("notify", EncodableValue()).error, "bad_arguments");
  EXPECT_EQ(Call("blink", EncodableMap{}).error, "not implemented");
  // The arguments are checked before the shell is called, so a refused update leaves no half-made
  // icon.
  EXPECT_TRUE(shell_calls.empty());
}

// An icon lost without a restart notice (the change is refused) is added anew.
TEST_F(TrayTest, AnUpdateTheTaskbarNoLongerKnowsAddsTheIconAgain) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Update("connecting", "coming up"), EncodableValue(true));
  shell_calls.clear();
  // Only the change is refused, so the adding that follows it can succeed and the update still
  // answers true.
  refused = {NIM_MODIFY};
  EXPECT_EQ(Update("connected", "on"), EncodableValue(true));
  EXPECT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_MODIFY, NIM_ADD, NIM_SETVERSION}));
  // Index 1 is the new adding. It must carry the text of the update that failed to go through as a
  // change, not the earlier "coming up".
  EXPECT_STREQ(shell_calls[1].data.szTip, L"on");
}

TEST_F(TrayTest, ARestartedTaskbarGetsTheIconBack) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  // 0 would mean that the message could not be registered, and the sends below would then be plain
  // WM_NULL messages that prove nothing.
  ASSERT_NE(TaskbarCreatedMessage(), 0u);
  // Nothing to show before the app's first update.
  SendMessageW(hwnd, TaskbarCreatedMessage(), 0, 0);
  EXPECT_TRUE(shell_calls.empty());

  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  // The handle is copied out because the next line empties the vector. The icon that comes back
  // must have this picture and tooltip without a new update from the app.
  const HICON connected = shell_calls[0].data.hIcon;
  shell_calls.clear();
  SendMessageW(hwnd, TaskbarCreatedMessage(), 0, 0);
  ASSERT_EQ(ShellMessages(), (std::vector<DWORD>{NIM_ADD, NIM_SETVERSION}));
  EXPECT_EQ(shell_calls[0].data.hIcon, connected);
  EXPECT_STREQ(shell_calls[0].data.szTip, L"on");
  EXPECT_EQ(shell_calls[0].data.uCallbackMessage, kTrayCallbackMessage);
  // Shown before and after: nothing to tell the app.
  EXPECT_TRUE(from_host.empty());
}

// The app hears when the icon is lost with a restarted taskbar, and when it could be shown after
// all; a window hidden behind the lost icon comes back.
TEST_F(TrayTest, TheAppHearsWhenARestartedTaskbarLosesOrRegainsTheIcon) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  // The first frame makes the window visible, which HideByClosing needs in order to show that
  // closing hid it.
  ASSERT_TRUE(State().RenderFrame());
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  HideByClosing();
  // Closing told the app "hidden"; that is dropped here so that the counts below cover the
  // availability calls alone.
  from_host.clear();

  refused = {NIM_ADD};
  SendMessageW(hwnd, TaskbarCreatedMessage(), 0, 0);
  ASSERT_EQ(from_host.size(), 1u);
  EXPECT_EQ(from_host[0].first, "available");
  EXPECT_EQ(from_host[0].second, EncodableValue(false));
  EXPECT_TRUE(IsWindowVisible(hwnd));
  // Without the icon, closing closes.
  EXPECT_FALSE(window_.Tray()->shown());

  // The host kept the content of the last update even though the icon was lost, so the next
  // restart is enough to show it again.
  refused.clear();
  SendMessageW(hwnd, TaskbarCreatedMessage(), 0, 0);
  ASSERT_EQ(from_host.size(), 2u);
  EXPECT_EQ(from_host[1].first, "available");
  EXPECT_EQ(from_host[1].second, EncodableValue(true));
  EXPECT_TRUE(window_.Tray()->shown());
}

TEST_F(TrayTest, TeardownRemovesTheIconAndStopsAnsweringTheApp) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  shell_calls.clear();
  window_.TearDown();
  ASSERT_EQ(ShellMessages(), std::vector<DWORD>{NIM_DELETE});
  EXPECT_EQ(shell_calls[0].data.hWnd, hwnd);
  EXPECT_EQ(shell_calls[0].data.uID, kTrayIconId);

  // After the teardown no handler is left on the channel, so the app gets "not implemented" and
  // the shell gets no further call.
  EXPECT_EQ(Call("update", EncodableMap{{"state", "connected"}}).error, "not implemented");
  EXPECT_EQ(ShellMessages(), std::vector<DWORD>{NIM_DELETE});
}

TEST_F(TrayTest, TheMenuOffersOpenTheToggleAndQuit) {
  struct Row {
    const char* name;
    const char* toggle;
    std::vector<MenuItem> expected;
  };
  // The toggle's & is doubled so that the menu shows it as text. An empty toggle label leaves the
  // item out altogether instead of adding a blank one.
  const Row rows[] = {
      {"with a toggle",
       "Connect & go",
       {{MF_STRING, kTrayMenuOpen, L"Open"},
        {MF_STRING, kTrayMenuToggle, L"Connect && go"},
        {MF_SEPARATOR, 0, L""},
        {MF_STRING, kTrayMenuQuit, L"Quit"}}},
      {"without one",
       "",
       {{MF_STRING, kTrayMenuOpen, L"Open"},
        {MF_SEPARATOR, 0, L""},
        {MF_STRING, kTrayMenuQuit, L"Quit"}}},
  };
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The second pass changes the label to empty on the same icon, so the menu has to be built
    // from the latest update at each click.
    ASSERT_EQ(Update("disconnected", "off", row.toggle), EncodableValue(true));
    menu_items.clear();
    menu_steps.clear();
    Click(WM_CONTEXTMENU, 640, 700);
    EXPECT_EQ(menu_items, row.expected);
    // The owner has to be in the foreground before the menu is tracked, or a click elsewhere would
    // not close it. The WM_NULL posted afterwards completes the known sequence for menus of
    // notification icons.
    EXPECT_EQ(menu_steps, (std::vector<std::string>{"foreground", "track", "null"}));
    EXPECT_EQ(track_point.x, 640);
    EXPECT_EQ(track_point.y, 700);
    EXPECT_NE(track_flags & TPM_RETURNCMD, 0u);
    // Dismissed: nothing happens.
    EXPECT_TRUE(from_host.empty());
    EXPECT_TRUE(IsWindow(hwnd));
  }
}

TEST_F(TrayTest, TheMenusToggleReachesTheApp) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Update("disconnected", "off"), EncodableValue(true));
  // The choice comes back as TrackPopupMenu's return value, and the host turns it into a "command"
  // call with the argument "toggle".
  menu_choice = kTrayMenuToggle;
  Click(WM_CONTEXTMENU);
  ASSERT_EQ(from_host.size(), 1u);
  EXPECT_EQ(from_host[0].first, "command");
  EXPECT_EQ(from_host[0].second, EncodableValue("toggle"));
}

// Open from the menu, a click on the icon, or a click on a balloon without an action.
TEST_F(TrayTest, OpenShowsAndRaisesTheHiddenWindow) {
  const struct {
    const char* name;
    UINT event;
    UINT menu_choice;
  } rows[] = {
      {"the menu's Open", WM_CONTEXTMENU, kTrayMenuOpen},
      {"a click on the icon", NIN_SELECT, 0},
      {"the keyboard on the icon", NIN_KEYSELECT, 0},
      {"a balloon without an action", NIN_BALLOONUSERCLICK, 0},
  };
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(State().RenderFrame());
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  // The empty action leaves the host with a balloon that has nothing to offer, so a click on it
  // opens the window instead of sending a command.
  ASSERT_EQ(Call("notify", EncodableMap{{"title", "t"}, {"body", "b"}, {"action", ""}}).value,
            EncodableValue(true));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    HideByClosing();
    // This matters only to the row that opens the menu; the other events do not get as far as a
    // choice.
    menu_choice = row.menu_choice;
    Click(row.event);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_FALSE(IsIconic(hwnd));
  }
  // Only the closes were told.
  for (const auto& [method, argument] : from_host) EXPECT_EQ(argument, EncodableValue("hidden"));
}

// A taskbar that does not speak version 4 sends plain mouse messages.
TEST_F(TrayTest, AnOlderTaskbarsClicksWorkToo) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(State().RenderFrame());
  // Only the version is refused. The icon itself was added, so the update still answers true, but
  // the host now has to read the older message layout.
  refused = {NIM_SETVERSION};
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  HideByClosing();
  // In the older layout wParam is the icon's id and lParam the mouse message itself, with no
  // point, unlike what Click() sends.
  SendMessageW(hwnd, kTrayCallbackMessage, kTrayIconId, WM_LBUTTONUP);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  SendMessageW(hwnd, kTrayCallbackMessage, kTrayIconId, WM_RBUTTONUP);
  EXPECT_EQ(menu_steps, (std::vector<std::string>{"foreground", "track", "null"}));
}

TEST_F(TrayTest, QuitEndsTheAppWithTheIcon) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(State().RenderFrame());
  window_.SetQuitWhenClosed(true);
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  shell_calls.clear();
  menu_choice = kTrayMenuQuit;
  Click(WM_CONTEXTMENU);
  // Quit destroys the window although the icon is shown, where a WM_CLOSE would only hide it. The
  // icon is removed and the engine ends with it.
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(ShellMessages(), std::vector<DWORD>{NIM_DELETE});
  EXPECT_EQ(State().live_engines, 0);
  EXPECT_EQ(testing::TakeQuitMessage(), std::optional<WPARAM>(0));
  EXPECT_TRUE(from_host.empty());
}

TEST_F(TrayTest, ClosingWithTheIconHidesTheWindowAndTellsTheApp) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(State().RenderFrame());
  // Set so that the missing quit message below means something: the window is hidden and not
  // destroyed, so the loop and the engine keep running.
  window_.SetQuitWhenClosed(true);
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  HideByClosing();
  ASSERT_EQ(from_host.size(), 1u);
  EXPECT_EQ(from_host[0].first, "command");
  EXPECT_EQ(from_host[0].second, EncodableValue("hidden"));
  EXPECT_EQ(State().live_engines, 1);
  EXPECT_EQ(testing::TakeQuitMessage(), std::nullopt);
}

TEST_F(TrayTest, NotifyShowsABalloonWhoseActionAClickTakes) {
  HWND hwnd = Open();
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(State().RenderFrame());
  const EncodableMap lost{
      {"title", "Connection lost"}, {"body", "The tunnel dropped."}, {"action", "Reconnect"}};
  // No icon, no balloon.
  EXPECT_EQ(Call("notify", lost).value, EncodableValue(false));
  EXPECT_TRUE(shell_calls.empty());

  ASSERT_EQ(Update("reconnecting", "lost"), EncodableValue(true));
  shell_calls.clear();
  EXPECT_EQ(Call("notify", lost).value, EncodableValue(true));
  ASSERT_EQ(ShellMessages(), std::vector<DWORD>{NIM_MODIFY});
  const NOTIFYICONDATAW& balloon = shell_calls[0].data;
  EXPECT_EQ(balloon.hWnd, hwnd);
  EXPECT_EQ(balloon.uID, kTrayIconId);
  // NIF_INFO alone: the balloon must not disturb the icon's picture or tooltip.
  EXPECT_EQ(balloon.uFlags, static_cast<UINT>(NIF_INFO));
  EXPECT_STREQ(balloon.szInfoTitle, L"Connection lost");
  // The action has no button of its own; its label is added to the body as a last line.
  EXPECT_STREQ(balloon.szInfo, L"The tunnel dropped.\nReconnect");

  Click(NIN_BALLOONUSERCLICK);
  ASSERT_EQ(from_host.size(), 1u);
  EXPECT_EQ(from_host[0].first, "command");
  EXPECT_EQ(from_host[0].second, EncodableValue("reconnect"));

  // A balloon that timed out takes no click.
  EXPECT_EQ(Call("notify", lost).value, EncodableValue(true));
  // The timeout makes the host forget the action, so the click after it sends nothing and the
  // count stays at 1.
  Click(NIN_BALLOONTIMEOUT);
  Click(NIN_BALLOONUSERCLICK);
  EXPECT_EQ(from_host.size(), 1u);
}

TEST_F(TrayTest, LongBalloonTextsAreCutAndKeepTheAction) {
  ASSERT_NE(Open(), nullptr);
  ASSERT_EQ(Update("connected", "on"), EncodableValue(true));
  shell_calls.clear();
  EXPECT_EQ(Call("notify", EncodableMap{{"title", std::string(100, 't')},
                                        {"body", std::string(300, 'b')},
                                        {"action", "Reconnect"}})
                .value,
            EncodableValue(true));
  ASSERT_EQ(shell_calls.size(), 1u);
  EXPECT_EQ(std::wstring(shell_calls[0].data.szInfoTitle), std::wstring(63, L't'));
  // szInfo holds 256 units, one of them the null. The line break and "Reconnect" take 10 of the
  // 255, which leaves 245 for the body; the body is cut, not the action. The title's 64 units
  // leave 63.
  EXPECT_EQ(std::wstring(shell_calls[0].data.szInfo), std::wstring(245, L'b') + L"\nReconnect");
}

// Started at login (--minimized): the window waits behind the icon once the app has shown it, and
// is minimised as before until then or without an icon.
TEST_F(TrayTest, AWindowStartedAtLoginWaitsBehindTheIcon) {
  // The order of the update and the first frame in each row. kNotAtLogin runs the same steps as
  // kIconFirst and differs only in SetStartInTray(false).
  enum class Order { kIconFirst, kFrameFirst, kNoIcon, kBroughtForwardFirst, kNotAtLogin };
  const struct {
    const char* name;
    Order order;
    bool visible;
    bool minimised;
  } rows[] = {
      {"icon before the first frame", Order::kIconFirst, false, false},
      {"first frame before the icon", Order::kFrameFirst, false, true},
      {"no icon", Order::kNoIcon, true, true},
      {"brought forward by a second start", Order::kBroughtForwardFirst, true, false},
      {"minimised but not at login", Order::kNotAtLogin, true, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row needs a fresh fake engine and a window of its own, because a first show can happen
    // only once; the fixture's window_ is not opened here.
    engine::fake::Reset();
    HostWindow window(engine::EngineProject::FromRoot("data", {}, '\\'));
    window.SetShowCommand(SW_SHOWMINNOACTIVE);
    window.SetStartInTray(row.order != Order::kNotAtLogin);
    ASSERT_TRUE(window.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600}));
    HWND hwnd = window.GetHandle();
    engine::MethodChannel app(engine::fake::AppMessenger(), kTrayChannelName);
    const EncodableMap content{
        {"state", "connected"}, {"tooltip", "on"}, {"open", "Open"}, {"quit", "Quit"}};
    switch (row.order) {
      case Order::kIconFirst:
      case Order::kNotAtLogin:
        app.InvokeMethod("update", content);
        ASSERT_TRUE(State().RenderFrame());
        break;
      case Order::kFrameFirst:
        ASSERT_TRUE(State().RenderFrame());
        EXPECT_TRUE(IsIconic(hwnd));
        app.InvokeMethod("update", content);
        break;
      case Order::kNoIcon:
        ASSERT_TRUE(State().RenderFrame());
        break;
      case Order::kBroughtForwardFirst:
        // Coming forward before the first frame cancels both the wait behind the icon and the
        // minimised start, so the frame shows a normal window.
        window.BringForward();
        app.InvokeMethod("update", content);
        ASSERT_TRUE(State().RenderFrame());
        break;
    }
    EXPECT_EQ(IsWindowVisible(hwnd) != FALSE, row.visible);
    EXPECT_EQ(IsIconic(hwnd) != FALSE, row.minimised);

    // The row without an icon skips this part, since there is nothing to click.
    if (window.Tray()->shown()) {
      // Open from the icon shows it as a normal window; a later update leaves it there.
      SendMessageW(hwnd, kTrayCallbackMessage, MAKEWPARAM(0, 0),
                   MAKELPARAM(NIN_SELECT, kTrayIconId));
      EXPECT_TRUE(IsWindowVisible(hwnd));
      EXPECT_FALSE(IsIconic(hwnd));
      // The wait behind the icon is over after it has been opened once; otherwise this update
      // would hide the window again under the user.
      app.InvokeMethod("update", content);
      EXPECT_TRUE(IsWindowVisible(hwnd));
    }
  }
}

}  // namespace
}  // namespace tavrin::host

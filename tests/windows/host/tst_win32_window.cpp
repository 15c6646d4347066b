// The top-level window's life cycle, placement and base message handling, with real windows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host_test_support.h"
#include "single_instance.h"
#include "win32_window.h"

namespace tavrin::host {
namespace {

using testing::ClientRect;
using testing::HostTest;
using testing::SetAppsUseLightTheme;
using testing::SetAppsUseLightThemeString;
using testing::TakeQuitMessage;
using testing::WindowRect;

// A window that can refuse its creation, counts the hooks, and may be allowed to grow past the
// screen, which the null display driver's 1024 x 768 monitor would otherwise limit.
class TestWindow : public Win32Window {
 public:
  // What OnWindowCreated answers; false makes OpenWindow fail after the system window was made.
  bool accept = true;
  bool unlimited_size = false;
  int created = 0;
  // Also counts the teardown that OpenWindow runs first, so one open and one close give 2.
  int destroyed = 0;

 protected:
  LRESULT HandleWindowMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message == WM_GETMINMAXINFO && unlimited_size) {
      // Answered here without the base class, so that Windows takes this limit instead of one
      // derived from the monitor. Tests set it where a size must come out exactly.
      reinterpret_cast<MINMAXINFO*>(lparam)->ptMaxTrackSize = {10000, 10000};
      return 0;
    }
    return Win32Window::HandleWindowMessage(hwnd, message, wparam, lparam);
  }
  bool OnWindowCreated() override {
    ++created;
    return accept;
  }
  void OnWindowDestroyed() override { ++destroyed; }
};

// Asks the system itself, so a test can tell whether the class is really gone and not only whether
// Win32Window believes so.
bool ClassExists() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != FALSE;
}

using Win32WindowTest = HostTest;

// Starts and ends without a theme value.
class TitleBarThemeTest : public HostTest {
 protected:
  // Done before and after each test, so neither an earlier test's value nor this one's can change
  // what another window reads.
  TitleBarThemeTest() { SetAppsUseLightTheme(std::nullopt); }
  ~TitleBarThemeTest() override { SetAppsUseLightTheme(std::nullopt); }
};

TEST_F(Win32WindowTest, LastLiveWindowObjectUnregistersTheClass) {
  // The count and the registration are shared by the whole process; a window object left over from
  // elsewhere would make the numbers below wrong.
  ASSERT_EQ(Win32Window::LiveWindowCount(), 0);
  ASSERT_FALSE(Win32Window::IsClassRegistered());
  {
    TestWindow first;
    // Objects are counted, not system windows: it is already 1 before OpenWindow, and the class is
    // registered only by the opening.
    EXPECT_EQ(Win32Window::LiveWindowCount(), 1);
    ASSERT_TRUE(first.OpenWindow(L"first", {0, 0}, {300, 600}));
    EXPECT_TRUE(Win32Window::IsClassRegistered());
    {
      TestWindow second;
      ASSERT_TRUE(second.OpenWindow(L"second", {0, 0}, {300, 600}));
      EXPECT_EQ(Win32Window::LiveWindowCount(), 2);
    }
    EXPECT_EQ(Win32Window::LiveWindowCount(), 1);
    EXPECT_TRUE(Win32Window::IsClassRegistered());
    EXPECT_TRUE(ClassExists());

    // Closed by the system while the object lives on: the class stays for the object's next window.
    DestroyWindow(first.GetHandle());
    // The object notices that its window is gone and drops the handle, but it still counts as
    // live, which is what keeps the class.
    EXPECT_EQ(first.GetHandle(), nullptr);
    EXPECT_TRUE(Win32Window::IsClassRegistered());
  }
  EXPECT_EQ(Win32Window::LiveWindowCount(), 0);
  EXPECT_FALSE(Win32Window::IsClassRegistered());
  EXPECT_FALSE(ClassExists());

  // And it registers again for the next window.
  TestWindow again;
  EXPECT_TRUE(again.OpenWindow(L"again", {0, 0}, {300, 600}));
  EXPECT_TRUE(ClassExists());
}

// Here the object still has its window when it is destroyed. Windows refuses to unregister a class
// that has windows, so the window must go first.
TEST_F(Win32WindowTest, DestroyingAnOpenWindowObjectUnregistersTheClass) {
  {
    TestWindow window;
    ASSERT_TRUE(window.OpenWindow(L"open", {0, 0}, {300, 600}));
  }
  EXPECT_FALSE(Win32Window::IsClassRegistered());
  EXPECT_FALSE(ClassExists());
}

TEST_F(Win32WindowTest, OpensHiddenWithTheTitleAndStyle) {
  TestWindow window;
  ASSERT_TRUE(window.OpenWindow(L"tavrin_vpn", {0, 0}, {300, 600}));
  HWND hwnd = window.GetHandle();
  ASSERT_NE(hwnd, nullptr);
  // It stays hidden until ShowHostWindow.
  EXPECT_FALSE(IsWindowVisible(hwnd));
  wchar_t title[32] = {};
  GetWindowTextW(hwnd, title, 32);
  EXPECT_EQ(std::wstring(title), L"tavrin_vpn");
  // WS_OVERLAPPEDWINDOW is several bits, so the masked value is compared with the whole set; a
  // test for non-zero would pass with just one of them.
  EXPECT_EQ(GetWindowLongW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(window.created, 1);

  window.ShowHostWindow();
  EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(Win32WindowTest, OpenWindowFailsWithoutAWindow) {
  system().CreateWindowExW = [](auto...) -> HWND {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  };
  TestWindow window;
  EXPECT_FALSE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  // The hook runs for a window that exists, so a failed CreateWindowExW must not reach it.
  EXPECT_EQ(window.created, 0);
  EXPECT_EQ(window.GetHandle(), nullptr);
}

TEST_F(Win32WindowTest, OpenWindowPassesOnARefusedCreation) {
  TestWindow window;
  window.accept = false;
  EXPECT_FALSE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  // The count shows that the failure came from the hook's answer and not from an earlier step.
  EXPECT_EQ(window.created, 1);
}

// The replacement is called through a plain function pointer and cannot capture anything, so it
// leaves the window here. The test sets it back to null for each case.
HWND g_scaled_window = nullptr;
BOOL WINAPI RecordNonClientScaling(HWND window) {
  g_scaled_window = window;
  return TRUE;
}

// Older systems lack EnableNonClientDpiScaling: the window is created without the call.
TEST_F(Win32WindowTest, EnablesNonClientScalingOnlyWhereTheSystemHasIt) {
  for (const bool available : {true, false}) {
    SCOPED_TRACE(available ? "available" : "missing");
    g_scaled_window = nullptr;
    std::vector<std::string> looked_up;
    system().GetProcAddress = [&](HMODULE module, LPCSTR name) -> FARPROC {
      looked_up.push_back(name);
      // Other names go to the real function, so only the one under test can go missing. They are
      // still listed in looked_up, which must end up with this single name.
      if (std::string(name) != "EnableNonClientDpiScaling") return ::GetProcAddress(module, name);
      return available ? reinterpret_cast<FARPROC>(&RecordNonClientScaling) : nullptr;
    };
    TestWindow window;
    ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
    EXPECT_EQ(looked_up, std::vector<std::string>{"EnableNonClientDpiScaling"});
    EXPECT_EQ(g_scaled_window, available ? window.GetHandle() : nullptr);
  }
}

// The DPI this process should see: 96, or what run_at_dpi.sh set for the prefix.
unsigned ExpectedDpi() {
  const char* forced = std::getenv("TAVRIN_TEST_DPI");
  // A value that is not a number becomes 0, which the test below reports as a DPI that does not
  // match.
  return forced != nullptr ? static_cast<unsigned>(std::atoi(forced)) : 96;
}

TEST_F(Win32WindowTest, ClientAreaIsTheSizeScaledToTheMonitorDpi) {
  struct Expected {
    unsigned dpi;
    int width;
    int height;
  };
  // 144 is one and a half times 96, so 300 x 600 becomes 450 x 900. Another DPI needs a row of its
  // own or the test fails.
  const Expected table[] = {{96, 300, 600}, {144, 450, 900}};
  const unsigned dpi = ExpectedDpi();
  // Checks the surroundings first: if the monitor does not have the expected DPI, the sizes below
  // would fail for the wrong reason.
  ASSERT_EQ(engine::GetDpiForMonitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONEAREST)), dpi);
  const Expected* expected = nullptr;
  for (const auto& row : table) {
    if (row.dpi == dpi) expected = &row;
  }
  ASSERT_NE(expected, nullptr) << "no row for " << dpi << " DPI";

  TestWindow window;
  // A client area 900 high is more than the 768 of the monitor; without this the window would be
  // cut to fit.
  window.unlimited_size = true;
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  const Rect client = ClientRect(window.GetHandle());
  EXPECT_EQ(client.width(), expected->width);
  EXPECT_EQ(client.height(), expected->height);

  // Centred in the real work area (the whole null-driver monitor: Wine has no taskbar here).
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  ASSERT_TRUE(
      GetMonitorInfoW(MonitorFromWindow(window.GetHandle(), MONITOR_DEFAULTTONEAREST), &info));
  const Rect frame = WindowRect(window.GetHandle());
  const Rect work{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
  // The offset may be negative: at 144 DPI the frame is higher than the monitor, and the window
  // then begins above the work area.
  EXPECT_EQ(frame.left, work.left + (work.width() - frame.width()) / 2);
  EXPECT_EQ(frame.top, work.top + (work.height() - frame.height()) / 2);
}

// Wine's work area is the whole monitor and cannot be changed; the monitor information comes from
// the table here to place the window beside a taskbar.
TEST_F(Win32WindowTest, CentresInTheWorkAreaBesideTheTaskbar) {
  struct Row {
    const char* name;
    bool available;
    RECT work;
  };
  // With the taskbar on the left the centre moves right by half of 62, which is 31; at the top it
  // moves down by 24. The odd sizes leave half a pixel to round, which must agree with CenteredIn.
  const Row rows[] = {
      {"taskbar at the bottom", true, {0, 0, 1024, 728}},
      {"taskbar on the left", true, {62, 0, 1024, 768}},
      {"taskbar at the top", true, {0, 48, 1024, 768}},
      {"odd remainder", true, {0, 0, 1023, 767}},
      {"no monitor information", false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    system().GetMonitorInfoW = [&row](HMONITOR, MONITORINFO* info) -> BOOL {
      // A failing query leaves the host without a work area, and the window is not moved from
      // where it was created.
      if (!row.available) return FALSE;
      info->rcMonitor = {0, 0, 1024, 768};
      info->rcWork = row.work;
      return TRUE;
    };
    TestWindow window;
    // The origin is not 0,0, so that the last row can tell a window left in place from one moved
    // to the corner.
    ASSERT_TRUE(window.OpenWindow(L"t", {10, 20}, {300, 600}));
    const Rect frame = WindowRect(window.GetHandle());
    if (!row.available) {
      // Stays at the (scaled) origin.
      EXPECT_EQ(frame.left, ScaleForDpi(10, ExpectedDpi()));
      EXPECT_EQ(frame.top, ScaleForDpi(20, ExpectedDpi()));
      continue;
    }
    // The frame's measured size goes into the calculation, so the test does not depend on the
    // border and caption widths of the system.
    const Point centred = CenteredIn({row.work.left, row.work.top, row.work.right, row.work.bottom},
                                     {frame.width(), frame.height()});
    EXPECT_EQ(frame.left, centred.x);
    EXPECT_EQ(frame.top, centred.y);
    EXPECT_GE(frame.top, row.work.top);
    EXPECT_GE(frame.left, row.work.left);
  }
}

TEST_F(Win32WindowTest, DpiChangeAppliesTheSuggestedRectangle) {
  TestWindow window;
  // The suggested rectangle is 980 - 40 = 940 high, more than the monitor allows, and it has to be
  // applied unchanged.
  window.unlimited_size = true;
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  RECT suggested{100, 40, 560, 980};
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                         reinterpret_cast<LPARAM>(&suggested)),
            0);
  const Rect frame = WindowRect(window.GetHandle());
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 40);
  EXPECT_EQ(frame.right, 560);
  EXPECT_EQ(frame.bottom, 980);
}

TEST_F(Win32WindowTest, ContentFillsTheClientAreaAndFollowsItsSize) {
  TestWindow window;
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  // The content begins as a child of the message-only window, outside the host window;
  // AttachContent has to give it its new parent as well as its size.
  HWND content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                 HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(content, nullptr);
  window.AttachContent(content);
  EXPECT_EQ(GetParent(content), window.GetHandle());
  EXPECT_EQ(window.GetContent(), content);
  EXPECT_EQ(ClientRect(content).width(), ClientRect(window.GetHandle()).width());
  EXPECT_EQ(ClientRect(content).height(), ClientRect(window.GetHandle()).height());

  // WM_SIZE follows the resize.
  SetWindowPos(window.GetHandle(), nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(ClientRect(content).width(), ClientRect(window.GetHandle()).width());
  EXPECT_EQ(ClientRect(content).height(), ClientRect(window.GetHandle()).height());
  // 400 is the outer height. Staying below it shows that the content took the client area, without
  // the caption and borders.
  EXPECT_LT(ClientRect(content).height(), 400);

  // The content is destroyed with the window.
  window.TearDown();
  // Destroying a parent destroys its children, so the content must not be used after the teardown,
  // and GetContent() has to go back to null.
  EXPECT_FALSE(IsWindow(content));
  EXPECT_EQ(window.GetContent(), nullptr);
}

TEST_F(Win32WindowTest, DestructionQuitsTheLoopOnlyWhenAsked) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit when closed" : "keep running");
    TestWindow window;
    ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
    window.SetQuitWhenClosed(quit);
    // As the system does when the user closes the window.
    SendMessageW(window.GetHandle(), WM_CLOSE, 0, 0);
    EXPECT_EQ(window.GetHandle(), nullptr);
    EXPECT_EQ(window.destroyed, 2);  // once by OpenWindow's initial teardown, once now
    EXPECT_EQ(TakeQuitMessage(), quit ? std::optional<WPARAM>(0) : std::nullopt);
  }
}

// The dark-mode attribute follows "AppsUseLightTheme" at creation and on every colour change.
TEST_F(TitleBarThemeTest, FollowsTheAppTheme) {
  struct Row {
    const char* name;
    std::optional<DWORD> value;
    bool wrong_type;
    std::vector<BOOL> expected;  // the attribute values set
  };
  const Row rows[] = {
      {"dark apps", 0, false, {TRUE}},
      {"light apps", 1, false, {FALSE}},
      {"any other value is light", 2, false, {FALSE}},
      {"no value", std::nullopt, false, {}},
      {"not a DWORD", std::nullopt, true, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The list belongs to the fixture and would still hold the calls of the row before.
    dwm_calls.clear();
    SetAppsUseLightTheme(row.value);
    // The text "0" would mean dark if it were read as a number. Only a DWORD counts, so no
    // attribute is set.
    if (row.wrong_type) SetAppsUseLightThemeString(L"0");
    TestWindow window;
    ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
    std::vector<BOOL> set;
    for (const auto& call : dwm_calls) {
      EXPECT_EQ(call.window, window.GetHandle());
      EXPECT_EQ(call.attribute, 20u);
      // The attribute is passed as a BOOL, which is four bytes.
      EXPECT_EQ(call.size, 4u);
      set.push_back(call.value);
    }
    EXPECT_EQ(set, row.expected);
  }
}

TEST_F(TitleBarThemeTest, ColourChangeReappliesTheTheme) {
  SetAppsUseLightTheme(1);
  TestWindow window;
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  // The one call from the creation; the counts that follow build on it.
  ASSERT_EQ(dwm_calls.size(), 1u);

  SetAppsUseLightTheme(0);
  EXPECT_EQ(SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0), 0);
  ASSERT_EQ(dwm_calls.size(), 2u);
  // The registry is read again at the message, so the new value 0 gives the dark title bar without
  // reopening the window.
  EXPECT_EQ(dwm_calls[1].value, TRUE);

  // The value gone: the title bar keeps what it has.
  SetAppsUseLightTheme(std::nullopt);
  SendMessageW(window.GetHandle(), WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0);
  EXPECT_EQ(dwm_calls.size(), 2u);
}

// Switching between light and dark apps arrives as WM_SETTINGCHANGE for "ImmersiveColorSet".
TEST_F(TitleBarThemeTest, LightDarkSettingChangeReappliesTheTheme) {
  SetAppsUseLightTheme(1);
  TestWindow window;
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  ASSERT_EQ(dwm_calls.size(), 1u);

  SetAppsUseLightTheme(0);
  SendMessageW(window.GetHandle(), WM_SETTINGCHANGE, 0,
               reinterpret_cast<LPARAM>(L"ImmersiveColorSet"));
  ASSERT_EQ(dwm_calls.size(), 2u);
  EXPECT_EQ(dwm_calls[1].value, TRUE);

  // Other settings leave the title bar alone.
  SendMessageW(window.GetHandle(), WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"intl"));
  // This notice carries no name at all: lParam is 0, so the host must check it before comparing
  // the text.
  SendMessageW(window.GetHandle(), WM_SETTINGCHANGE, SPI_SETWORKAREA, 0);
  EXPECT_EQ(dwm_calls.size(), 2u);
}

TEST_F(Win32WindowTest, FirstShowFollowsTheShowCommandAndLaterOnesAreNormal) {
  TestWindow window;
  // The command the process was started with applies to one show only. If it were used again, a
  // window the user asks for would come up minimised.
  window.SetShowCommand(SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  window.ShowHostWindow();
  EXPECT_TRUE(IsWindowVisible(window.GetHandle()));
  EXPECT_TRUE(IsIconic(window.GetHandle()));

  window.ShowHostWindow();
  EXPECT_FALSE(IsIconic(window.GetHandle()));
}

// A later start's request to come forward: before the first show, that show becomes a normal
// one; afterwards a minimised window is restored. The mark a later start looks for goes with the
// window.
TEST_F(Win32WindowTest, ComesForwardWhenAnotherStartAsks) {
  TestWindow window;
  window.SetShowCommand(SW_SHOWMINNOACTIVE);
  ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
  HWND hwnd = window.GetHandle();
  // The mark is a window property under this name, which is how a later start can recognise the
  // window.
  window.MarkAsInstance(L"TavrinVpn-test-mark");
  EXPECT_NE(GetPropW(hwnd, L"TavrinVpn-test-mark"), nullptr);

  EXPECT_EQ(SendMessageW(hwnd, InstanceShowMessage(), 0, 0), kInstanceShowAnswer);
  // Before the first show the request only changes how that show will be done. The window is not
  // brought up early, while it has nothing to display.
  EXPECT_FALSE(IsWindowVisible(hwnd));
  window.ShowHostWindow();
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));

  ShowWindow(hwnd, SW_MINIMIZE);
  EXPECT_EQ(SendMessageW(hwnd, InstanceShowMessage(), 0, 0), kInstanceShowAnswer);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_FALSE(IsIconic(hwnd));

  // Nothing else can find the mark once the window is gone.
  window.TearDown();
  // A property set by name keeps a global atom alive. 0 means that the name is no longer known, so
  // the property was removed with the window.
  EXPECT_EQ(GlobalFindAtomW(L"TavrinVpn-test-mark"), 0);
}

// Starts each test with a visible window that already has its content. This is done in SetUp
// because the ASSERT macros cannot be used in a constructor.
class ContentTest : public HostTest {
 protected:
  TestWindow window;
  HWND content = nullptr;

  void SetUp() override {
    ASSERT_TRUE(window.OpenWindow(L"t", {0, 0}, {300, 600}));
    content = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, HWND_MESSAGE,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(content, nullptr);
    window.AttachContent(content);
    window.ShowHostWindow();
  }
};

TEST_F(ContentTest, MinimisingKeepsTheContentSize) {
  const Rect before = ClientRect(content);
  ShowWindow(window.GetHandle(), SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window.GetHandle()));
  // The client area of a minimised window is empty. Passing that size on would shrink the content
  // to nothing, so the minimised WM_SIZE must leave it alone.
  EXPECT_EQ(ClientRect(content).width(), before.width());
  EXPECT_EQ(ClientRect(content).height(), before.height());
  // As the system reports it, whatever the window's state.
  SendMessageW(window.GetHandle(), WM_SIZE, SIZE_MINIMIZED, 0);
  EXPECT_EQ(ClientRect(content).width(), before.width());

  ShowWindow(window.GetHandle(), SW_RESTORE);
  // Restoring sends an ordinary size again, and the content follows it as before.
  EXPECT_EQ(ClientRect(content).width(), ClientRect(window.GetHandle()).width());
  EXPECT_EQ(ClientRect(content).height(), ClientRect(window.GetHandle()).height());
}

TEST_F(ContentTest, ActivationFocusesTheContentAndDeactivationLeavesTheFocus) {
  SetFocus(nullptr);
  ASSERT_EQ(GetFocus(), nullptr);
  // Losing activation must not pull the focus back to the content, which would take it from the
  // window the user went to.
  SendMessageW(window.GetHandle(), WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(GetFocus(), nullptr);

  for (const WPARAM state : {WA_ACTIVE, WA_CLICKACTIVE}) {
    // The focus is dropped before each pass; otherwise the second would succeed on what the first
    // had left.
    SetFocus(nullptr);
    SendMessageW(window.GetHandle(), WM_ACTIVATE, state, 0);
    EXPECT_EQ(GetFocus(), content) << state;
  }
}

}  // namespace
}  // namespace tavrin::host

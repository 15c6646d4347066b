// The URL launcher's channel over a stand-in shell: which URLs reach ShellExecuteW, in which form,
// and how the arguments are read.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "channel_support.h"
#include "shell_opener.h"
#include "tavrin/plugins/url_launcher.h"
#include "url_launcher_plugin.h"

namespace tavrin::plugins {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using testing::Call;
using testing::TestMessenger;

// Records what reaches the shell and holds the answers to give back. The defaults describe a
// working system, so a test changes only the part it wants to fail.
struct FakeShell {
  std::vector<std::wstring> opened;
  std::vector<std::wstring> asked_schemes;
  // ShellExecuteW reports success with a value above 32, so 42 counts as opened.
  INT_PTR open_answer = 42;
  bool has_handler = true;
};
// Global because FakeOpen and FakeHasHandler are plain function pointers without a context
// argument.
FakeShell g_shell;

INT_PTR FakeOpen(const wchar_t* url) {
  g_shell.opened.emplace_back(url);
  return g_shell.open_answer;
}
bool FakeHasHandler(const wchar_t* scheme) {
  g_shell.asked_schemes.emplace_back(scheme);
  return g_shell.has_handler;
}

class UrlLauncherTest : public ::testing::Test {
 protected:
  // Replaces the whole shell state before each test, since the global would otherwise carry
  // records and answers from one test to the next.
  void SetUp() override { g_shell = FakeShell{}; }

  testing::Reply Launch(const std::string& method, const EncodableValue& arguments) {
    return Call(messenger_, kUrlLauncherChannelName, method, arguments);
  }

  TestMessenger messenger_;
  UrlLauncherPlugin plugin_{&messenger_, CreateShellOpener({&FakeOpen, &FakeHasHandler})};
};

struct UrlCase {
  const char* url;
  bool opened;
};

class UrlRuleTest : public UrlLauncherTest, public ::testing::WithParamInterface<UrlCase> {};

// Sends the same URL through canLaunch and launch, so the two methods cannot disagree on which
// links are allowed.
TEST_P(UrlRuleTest, OnlyWebAndMailLinksReachTheShell) {
  const std::string url = GetParam().url;
  const auto can = Launch("canLaunch", EncodableMap{{"url", url}});
  const auto launched = Launch("launch", EncodableMap{{"url", url}});
  ASSERT_TRUE(can.success && launched.success);
  EXPECT_EQ(can.value, EncodableValue(GetParam().opened));
  EXPECT_EQ(launched.value, EncodableValue(GetParam().opened));
  if (GetParam().opened) {
    // One open after both calls, because canLaunch must not open anything itself.
    ASSERT_EQ(g_shell.opened.size(), 1u);
    // Widening byte by byte is correct here because the accepted rows are pure ASCII. The URL must
    // arrive unchanged, with its letter case and escapes intact.
    EXPECT_EQ(g_shell.opened[0], std::wstring(url.begin(), url.end()));
    ASSERT_EQ(g_shell.asked_schemes.size(), 1u);
    EXPECT_EQ(g_shell.asked_schemes[0], std::wstring(url.begin(), url.begin() + url.find(':')));
  } else {
    EXPECT_TRUE(g_shell.opened.empty());
    // A refused URL must not even lead to a handler lookup.
    EXPECT_TRUE(g_shell.asked_schemes.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlRuleTest,
    ::testing::Values(UrlCase{"https://tavrin.example/invite?code=A1&ref=x", true},
                      UrlCase{"http://127.0.0.1:8765/google/auth?state=s#f", true},
                      UrlCase{"mailto:support@tavrin.example?subject=Hi%20there", true},
                      UrlCase{"HTTPS://TAVRIN.EXAMPLE/", true}, UrlCase{"http://[::1]:8080/", true},
                      UrlCase{"https://user@tavrin.example/", true},
                      UrlCase{"file:///C:/Windows/System32/calc.exe", false},
                      UrlCase{"C:\\Windows\\System32\\calc.exe", false}, UrlCase{"calc.exe", false},
                      UrlCase{"javascript:alert(1)", false}, UrlCase{"ms-settings:network", false},
                      UrlCase{"shell:startup", false}, UrlCase{"\\\\server\\share\\x.exe", false},
                      UrlCase{"https:///path", false}, UrlCase{"https://user@:80/", false},
                      UrlCase{"https:tavrin.example", false},
                      UrlCase{"https://tavrin.example/\" --flag", false},
                      UrlCase{"https://tavrin.example/a b", false},
                      UrlCase{"https://tavrin.example/\xd0\xb0", false}, UrlCase{"", false}));

TEST_F(UrlLauncherTest, ShellFailureAnswersFalse) {
  // SE_ERR_NOASSOC is 31, within the range up to 32 that means failure. The call itself still
  // succeeds and answers false, not an error.
  g_shell.open_answer = SE_ERR_NOASSOC;
  const auto reply = Launch("launch", EncodableMap{{"url", "https://tavrin.example/"}});
  ASSERT_TRUE(reply.success);
  EXPECT_EQ(reply.value, EncodableValue(false));
  EXPECT_EQ(g_shell.opened.size(), 1u);
}

TEST_F(UrlLauncherTest, CanLaunchFollowsTheRegisteredHandler) {
  g_shell.has_handler = false;
  const auto reply = Launch("canLaunch", EncodableMap{{"url", "mailto:support@tavrin.example"}});
  ASSERT_TRUE(reply.success);
  EXPECT_EQ(reply.value, EncodableValue(false));
  // The handler is asked about the bare scheme, without the colon or the address.
  EXPECT_EQ(g_shell.asked_schemes, std::vector<std::wstring>{L"mailto"});
  EXPECT_TRUE(g_shell.opened.empty());
}

// Each bad value goes to both methods, since both must read their arguments by the same rules. The
// null value stands for a call without arguments.
TEST_F(UrlLauncherTest, ArgumentsMustBeAMapWithAStringUrl) {
  const std::vector<EncodableValue> bad{
      EncodableMap{}, EncodableMap{{"url", 5}}, EncodableMap{{"uri", "https://tavrin.example/"}},
      EncodableValue("https://tavrin.example/"), EncodableValue()};
  for (const auto& arguments : bad) {
    for (const char* method : {"launch", "canLaunch"}) {
      const auto reply = Launch(method, arguments);
      ASSERT_TRUE(reply.received);
      EXPECT_FALSE(reply.success);
      EXPECT_EQ(reply.code, kUrlLauncherBadArguments);
      EXPECT_TRUE(reply.message && !reply.message->empty());
    }
  }
  // Checked once after the loops, as a single open by any of the calls would leave an entry.
  EXPECT_TRUE(g_shell.opened.empty());
}

TEST_F(UrlLauncherTest, OtherMethodsAreNotImplemented) {
  const auto reply = Launch("closeWebView", EncodableValue());
  EXPECT_TRUE(reply.not_implemented);
}

}  // namespace
}  // namespace tavrin::plugins

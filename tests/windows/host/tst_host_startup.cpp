// Start-up pieces of the host program: the command-line arguments for the app, and the console.
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "debug_console.h"
#include "host_test_support.h"

namespace tavrin::host {
namespace {

using engine::fake::State;
using testing::HostTest;

struct ArgumentsRow {
  const char* name;
  std::wstring command_line;
  std::vector<std::string> expected;
  // GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its
  // raw bytes.
  friend void PrintTo(const ArgumentsRow& row, std::ostream* out) { *out << row.name; }
};

class CommandLineTest : public ::testing::TestWithParam<ArgumentsRow> {};

TEST_P(CommandLineTest, ArgumentsAfterTheProgramPathAsUtf8) {
  EXPECT_EQ(ArgumentsFromCommandLine(GetParam().command_line.c_str()), GetParam().expected);
}

// The program path is dropped, so the first row expects an empty list. An unpaired surrogate
// empties its whole argument but keeps its place: "x\xDC00y" becomes "", and "c" is still the
// fifth argument.
INSTANTIATE_TEST_SUITE_P(
    Rows, CommandLineTest,
    ::testing::Values(
        ArgumentsRow{"program only", L"C:\\app\\tavrin_vpn.exe", {}},
        ArgumentsRow{"ascii", L"\"C:\\Program Files\\Tavrin\\tavrin_vpn.exe\" --a b", {"--a", "b"}},
        ArgumentsRow{"quoted with spaces", L"tavrin_vpn.exe \"two words\" \"\"", {"two words", ""}},
        // e-acute, Cyrillic, and U+1F600 as a surrogate pair.
        ArgumentsRow{"non-ascii",
                     L"tavrin_vpn.exe \u00e9t\u00e9 \u041a\u0438\u0435\u0432 \xD83D\xDE00",
                     {"\xC3\xA9t\xC3\xA9", "\xD0\x9A\xD0\xB8\xD0\xB5\xD0\xB2", "\xF0\x9F\x98\x80"}},
        ArgumentsRow{"unpaired surrogates become empty",
                     L"tavrin_vpn.exe a \xD800 b x\xDC00y c",
                     {"a", "", "b", "", "c"}}),
    [](const auto& info) {
      // GoogleTest test names may hold only letters, digits and underscores, so "non-ascii"
      // becomes "non_ascii". Row names must still differ after this replacement.
      std::string name = info.param.name;
      for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(CommandLineLimitTest, ConvertsAtMostTheLongestCommandLine) {
  // Each 'a' is one UTF-16 unit and one UTF-8 byte, so the 100 units past the limit are exactly
  // what goes missing.
  const std::wstring longer(kMaxArgumentUnits + 100, L'a');
  EXPECT_EQ(Utf8FromUtf16(longer.c_str()), std::string(kMaxArgumentUnits, 'a'));

  // The limit falls between the halves of a surrogate pair: what is read is not valid UTF-16.
  const std::wstring split = std::wstring(kMaxArgumentUnits - 1, L'a') + L"\xD83D\xDE00";
  // The leading units fill all but one place and the high surrogate takes the last. The whole
  // result is then empty, not the valid prefix.
  EXPECT_EQ(Utf8FromUtf16(split.c_str()), "");

  EXPECT_EQ(Utf8FromUtf16(L""), "");
  EXPECT_EQ(Utf8FromUtf16(nullptr), "");
}

// The expected list is computed from the live command line, so the comparison does not depend on
// which arguments the test was given.
TEST(CommandLineLimitTest, CollectsThisProcessesArguments) {
  // ctest starts the test without arguments.
  EXPECT_EQ(CollectCommandLineArguments(), ArgumentsFromCommandLine(GetCommandLineW()));
}

// The console rules through the table: the calls made, in order.
struct ConsoleRow {
  const char* name;
  bool attached;   // AttachConsole(ATTACH_PARENT_PROCESS) succeeds
  bool debugger;   // IsDebuggerPresent
  bool allocated;  // AllocConsole succeeds
  bool reopened;   // freopen on CONOUT$ succeeds
  // Expected calls in exact order; an extra or missing one fails the row.
  std::vector<std::string> calls;
  // Expected count of the fake engine's resyncs, which starts afresh because HostTest resets the
  // fake. It is 1 once a console was allocated, even if reopening the streams failed, and 0 when
  // the parent's console was attached.
  int resyncs;
  friend void PrintTo(const ConsoleRow& row, std::ostream* out) { *out << row.name; }
};

// HostTest already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ConsoleTest : public HostTest, public ::testing::WithParamInterface<ConsoleRow> {};

TEST_P(ConsoleTest, AttachesTheParentsConsoleOrUnderADebuggerItsOwn) {
  const ConsoleRow& row = GetParam();
  std::vector<std::string> calls;
  // The replacements must be in place before AttachAvailableConsole runs. They capture locals by
  // reference, so nothing may call them after this test body ends.
  system().AttachConsole = [&](DWORD process) {
    calls.push_back(process == ATTACH_PARENT_PROCESS ? "AttachConsole(parent)" : "AttachConsole");
    return row.attached ? TRUE : FALSE;
  };
  system().IsDebuggerPresent = [&] {
    calls.push_back("IsDebuggerPresent");
    return row.debugger ? TRUE : FALSE;
  };
  system().AllocConsole = [&] {
    calls.push_back("AllocConsole");
    return row.allocated ? TRUE : FALSE;
  };
  system().ReopenStream = [&](const char* path, const char* mode, FILE* stream) -> FILE* {
    calls.push_back(std::string("freopen(") + path + "," + mode + "," +
                    (stream == stdout   ? "stdout"
                     : stream == stderr ? "stderr"
                                        : "?") +
                    ")");
    // Null is how freopen reports failure, which leads to the dup2 call expected in the "reopening
    // fails" row.
    return row.reopened ? stream : nullptr;
  };
  system().DuplicateDescriptor = [&](int from, int to) {
    // The source is recorded by stream name and the target as a number, giving for example
    // "dup2(stdout,1)".
    calls.push_back("dup2(" +
                    std::string(from == _fileno(stdout)   ? "stdout"
                                : from == _fileno(stderr) ? "stderr"
                                                          : "?") +
                    "," + std::to_string(to) + ")");
    // Reports success without touching the real descriptors, so the test's own output keeps
    // working.
    return 0;
  };

  AttachAvailableConsole();
  EXPECT_EQ(calls, row.calls);
  EXPECT_EQ(State().resyncs, row.resyncs);
}

// Some rows set answers that must go unused: the first has a debugger, yet a successful attach
// stops before IsDebuggerPresent, and the last would reopen streams, yet a failed AllocConsole
// stops before that. When reopening fails, each stream gets its dup2 before the next stream is
// tried.
INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleTest,
    ::testing::Values(
        ConsoleRow{"started from a console", true, true, true, true, {"AttachConsole(parent)"}, 0},
        ConsoleRow{"no console, no debugger",
                   false,
                   false,
                   true,
                   true,
                   {"AttachConsole(parent)", "IsDebuggerPresent"},
                   0},
        ConsoleRow{"under a debugger",
                   false,
                   true,
                   true,
                   true,
                   {"AttachConsole(parent)", "IsDebuggerPresent", "AllocConsole",
                    "freopen(CONOUT$,w,stdout)", "freopen(CONOUT$,w,stderr)"},
                   1},
        ConsoleRow{"reopening fails",
                   false,
                   true,
                   true,
                   false,
                   {"AttachConsole(parent)", "IsDebuggerPresent", "AllocConsole",
                    "freopen(CONOUT$,w,stdout)", "dup2(stdout,1)", "freopen(CONOUT$,w,stderr)",
                    "dup2(stderr,2)"},
                   1},
        ConsoleRow{"no console can be made",
                   false,
                   true,
                   false,
                   true,
                   {"AttachConsole(parent)", "IsDebuggerPresent", "AllocConsole"},
                   0}),
    [](const auto& info) {
      // Same naming rule as for the command-line rows: the comma and the space each become an
      // underscore, so "no console, no debugger" gives "no_console__no_debugger".
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast matters because isalnum is undefined for negative char values other than EOF.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

}  // namespace
}  // namespace tavrin::host

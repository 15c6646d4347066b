// Finding the plugin's connection, dialling and hanging up, against a fake RAS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"
#include "tunnel_common.h"
#include "tunnel_connection.h"

namespace tavrin::tunnel {
namespace {

using testing::FakeRas;
using testing::FakeSystem;
using testing::MakeHandle;

// Exercises looking up, dialling and hanging up the tunnel without touching the machine's real
// connections. A test scripts the fake RAS through its fields, makes the call, then checks three
// things: the returned Windows or RAS error code, the step text the code left in
// CurrentTunnelStep(), and the calls and values the fake recorded. The step text says how far an
// operation got, so it separates failures that share a code. Sleeps are recorded instead of slept,
// which lets the thirty-second wait for a hang-up run at once.
constexpr const wchar_t* kEntry = L"Tavrin VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}";

class ConnectionTest : public ::testing::Test {
 protected:
  ConnectionTest() : scoped_(MakeSystem()) {}

  // Dialling goes through the profile step before it reaches RasDialW, so the default system needs
  // an IKEv2 device and a script stub that succeeds. Without the device, DialTunnel ends with 50
  // and never dials.
  TunnelSystem MakeSystem() {
    fake_.devices = {{L"vpn", L"WAN Miniport (IKEv2)"}};
    TunnelSystem system = FakeSystem(fake_);
    testing::StubSuccessfulScript(system);
    system.SleepFor = [this](std::chrono::milliseconds duration) { sleeps_.push_back(duration); };
    return system;
  }

  // The step text outlives a single test, so it is reset here; otherwise a value left by an
  // earlier test could satisfy an expectation.
  void SetUp() override { CurrentTunnelStep() = "unknown"; }

  // fake_ and sleeps_ must stay above scoped_. The constructor fills scoped_ through MakeSystem(),
  // which already writes to fake_, and members are destroyed in reverse order, so the system goes
  // before the objects its functions use.
  FakeRas fake_;
  std::vector<std::chrono::milliseconds> sleeps_;
  ScopedTunnelSystem scoped_;
};

// --- FindTunnelConnection --------------------------------------------------------------------

TEST_F(ConnectionTest, FindEnlargesTheListAndMatchesTheExactName) {
  // The exact name stands last, behind a lower-case copy of it, so neither a one-entry list nor a
  // comparison that ignores case would end at handle 0x14.
  fake_.connections = {{MakeHandle(0x11), L"Office dial-up"},
                       {MakeHandle(0x12), L"tavrin vpn {4d4b84d7-8a23-485e-8eb8-7ebeecf63d9a}"},
                       {MakeHandle(0x13), L"Home VPN"},
                       {MakeHandle(0x14), kEntry, RASCS_Interactive, 0}};
  // Both outputs start with values the lookup cannot produce, which shows that it writes them.
  HRASCONN handle = MakeHandle(0xDEAD);
  DWORD state = RASCS_Disconnected;
  EXPECT_EQ(FindTunnelConnection(&handle, &state), 0u);
  EXPECT_EQ(handle, MakeHandle(0x14));
  EXPECT_EQ(state, RASCS_Interactive);
  // One entry first; then a list of the reported four plus one, offered with the reported bytes.
  EXPECT_EQ(fake_.enum_connection_buffer_counts, (std::vector<DWORD>{1, 4}));
  EXPECT_TRUE(fake_.enum_entries_sized);
}

// No match is a success with a null handle, not an error, so callers have to test the handle as
// well as the return code.
TEST_F(ConnectionTest, FindIgnoresANameDifferingOnlyInCase) {
  fake_.connections = {{MakeHandle(0x12), L"TAVRIN VPN {4D4B84D7-8A23-485E-8EB8-7EBEECF63D9A}"}};
  HRASCONN handle = MakeHandle(0xDEAD);
  DWORD state = 1234;
  EXPECT_EQ(FindTunnelConnection(&handle, &state), 0u);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(state, 1234u) << "left unchanged without a match";
  EXPECT_EQ(fake_.count("RasGetConnectStatusW"), 0);
}

TEST_F(ConnectionTest, FindReturnsListingAndStatusFailures) {
  fake_.connections = {{MakeHandle(0x11), L"Other"}, {MakeHandle(0x14), kEntry}};
  // Two connections do not fit the one-entry first list, so a second listing is needed, and that
  // is the one that fails here. The null state pointer shows that a caller may leave the state
  // out.
  fake_.second_enum_connections_error = 610;
  HRASCONN handle = MakeHandle(0xDEAD);
  EXPECT_EQ(FindTunnelConnection(&handle, nullptr), 610u);
  EXPECT_EQ(handle, nullptr);

  fake_.second_enum_connections_error = 0;
  fake_.enum_connection_buffer_counts.clear();
  fake_.enum_connections_error = 632;
  // The handle is set to a stale value again, to show that a failed listing clears it.
  handle = MakeHandle(0xDEAD);
  EXPECT_EQ(FindTunnelConnection(&handle, nullptr), 632u);
  EXPECT_EQ(handle, nullptr);

  fake_.enum_connections_error = 0;
  fake_.status_error = 6;
  DWORD state = 0;
  EXPECT_EQ(FindTunnelConnection(&handle, &state), 6u);
  EXPECT_EQ(handle, MakeHandle(0x14)) << "the handle stays set when only the status failed";
}

// --- DialTunnel ------------------------------------------------------------------------------

TEST_F(ConnectionTest, DialWhileUpIsAlreadyExistsAndLeavesTheTunnelAlone) {
  // The lookup comes before the profile step. With the tunnel already listed, the result is 183
  // (ERROR_ALREADY_EXISTS) and not even the phone-book entry is read, so a live connection's entry
  // is not rewritten.
  fake_.connections = {{MakeHandle(0x14), kEntry}};
  EXPECT_EQ(DialTunnel(L"vpn.example", L"user", L"secret"), 183u);
  EXPECT_EQ(CurrentTunnelStep(), "connect/find-existing");
  EXPECT_EQ(fake_.count("RasDialW"), 0);
  EXPECT_EQ(fake_.count("RasGetEntryPropertiesW"), 0);
  EXPECT_EQ(fake_.count("RasHangUpW"), 0);
}

TEST_F(ConnectionTest, DialStopsAtAFailedLookupOrProfile) {
  fake_.enum_connections_error = 610;
  EXPECT_EQ(DialTunnel(L"vpn.example", L"user", L"secret"), 610u);
  EXPECT_EQ(CurrentTunnelStep(), "connect/find-existing");

  fake_.enum_connections_error = 0;
  fake_.devices.clear();
  // With only an SSTP device the lookup passes and the profile step fails with 50
  // (ERROR_NOT_SUPPORTED). The step text then names the profile stage, not the dial.
  fake_.devices.push_back({L"vpn", L"WAN Miniport (SSTP)"});
  EXPECT_EQ(DialTunnel(L"vpn.example", L"user", L"secret"), 50u);
  EXPECT_EQ(CurrentTunnelStep(), "profile/list-devices");
  EXPECT_EQ(fake_.count("RasDialW"), 0);
}

TEST_F(ConnectionTest, DialFillsTheParametersAndZeroesThePassword) {
  fake_.dial_handle = MakeHandle(0x40);
  // The test owns the parameter block, so it can look at the password field after the call
  // returns; DialTunnel gives no such view.
  RASDIALPARAMSW params{};
  EXPECT_EQ(DialTunnelWithParameters(params, L"vpn.example", L"user", L"secret"), 0u);
  EXPECT_EQ(CurrentTunnelStep(), "connect/dial");

  // This is the fake's own record of what it was given. It still holds "secret" although the
  // caller's block is zeroed by the end, so the zeroing has to come after RasDialW.
  const RASDIALPARAMSW& dialled = fake_.dialled_params;
  // A literal instead of sizeof, so a change in the structure's layout or packing fails here.
  EXPECT_EQ(dialled.dwSize, 2120u);
  EXPECT_EQ(std::wstring(dialled.szEntryName), kEntry);
  EXPECT_EQ(std::wstring(dialled.szUserName), L"user");
  EXPECT_EQ(std::wstring(dialled.szPassword), L"secret");
  EXPECT_EQ(dialled.szPhoneNumber[0], L'\0');
  EXPECT_EQ(dialled.szCallbackNumber[0], L'\0');
  EXPECT_EQ(dialled.szDomain[0], L'\0');

  RASDIALEXTENSIONS expected_extensions{};
  expected_extensions.dwSize = 60;
  // Comparing all 60 bytes also catches an extension field that was set by mistake.
  EXPECT_EQ(std::memcmp(&fake_.dialled_extensions, &expected_extensions, 60), 0);
  EXPECT_TRUE(fake_.dial_phonebook_null);
  // Without a notifier RasDialW works synchronously, so its return value is the outcome of the
  // dial.
  EXPECT_EQ(fake_.dial_notifier_type, 0u);
  EXPECT_TRUE(fake_.dial_notifier_null);

  // The whole array is checked, not just the part up to the first terminator.
  EXPECT_TRUE(std::all_of(std::begin(params.szPassword), std::end(params.szPassword),
                          [](WCHAR unit) { return unit == 0; }));
  EXPECT_EQ(fake_.count("RasHangUpW"), 0) << "a successful dial keeps its connection";
}

TEST_F(ConnectionTest, FailedDialHangsUpItsHandleAndZeroesThePassword) {
  // RasDialW can hand back a handle even when it fails, and that handle has to be hung up by the
  // caller. The 255-character password makes a zeroing that covers only a short prefix visible.
  fake_.dial_result = 691;
  fake_.dial_handle = MakeHandle(0x40);
  RASDIALPARAMSW params{};
  EXPECT_EQ(DialTunnelWithParameters(params, L"vpn.example", L"user", std::wstring(255, L'p')),
            691u);
  EXPECT_EQ(CurrentTunnelStep(), "connect/dial");
  EXPECT_EQ(fake_.hung_up, (std::vector<HRASCONN>{MakeHandle(0x40)}));
  EXPECT_TRUE(std::all_of(std::begin(params.szPassword), std::end(params.szPassword),
                          [](WCHAR unit) { return unit == 0; }));
}

// One outcome of a dial that returned 628. The first fields say whether RasDialW gave a handle and
// what the status query then answers; the last three are the expected result, step text and
// hang-up.
struct DisconnectionCase {
  const char* name;
  bool handle;
  DWORD status_error;
  DWORD state;
  DWORD error;
  uint32_t result;
  const char* step;
  bool hung_up;
};

class DialDisconnectionTest : public ConnectionTest,
                              public ::testing::WithParamInterface<DisconnectionCase> {};

TEST_P(DialDisconnectionTest, TheConnectionStatusDecides) {
  const auto& param = GetParam();
  // A result of 628 makes the code ask for the connection's status, whereas the 691 dial above
  // leaves the plain "connect/dial" step.
  fake_.dial_result = 628;
  fake_.dial_handle = param.handle ? MakeHandle(0x40) : nullptr;
  fake_.dial_status.rasconnstate = param.state;
  fake_.dial_status.dwError = param.error;
  fake_.dial_status_set = true;
  fake_.status_error = param.status_error;

  EXPECT_EQ(DialTunnel(L"vpn.example", L"user", L"secret"), param.result);
  EXPECT_EQ(CurrentTunnelStep(), param.step);
  EXPECT_EQ(fake_.count("RasHangUpW"), param.hung_up ? 1 : 0);
}

// Only RASCS_Connected (8192) with error 0 turns the 628 into success and keeps the connection.
// Connected with error 809 still returns 628 and hangs up. The state is printed signed and the
// error unsigned, so 0xFFFFFFFF reads -1 in one and 4294967295 in the other. Without a handle
// there is nothing to query or hang up.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialDisconnectionTest,
    ::testing::Values(
        DisconnectionCase{"ConnectedAfterAll", true, 0, RASCS_Connected, 0, 0,
                          "connect/dial; connection-state=8192; connection-error=0", false},
        DisconnectionCase{"ConnectedWithError", true, 0, RASCS_Connected, 809, 628,
                          "connect/dial; connection-state=8192; connection-error=809", true},
        DisconnectionCase{"Disconnected", true, 0, RASCS_Disconnected, 691, 628,
                          "connect/dial; connection-state=8193; connection-error=691", true},
        DisconnectionCase{"StateIsSigned", true, 0, 0xFFFFFFFFu, 4294967295u, 628,
                          "connect/dial; connection-state=-1; connection-error=4294967295", true},
        DisconnectionCase{"StatusQueryFails", true, 6, 0, 0, 628, "connect/dial; status-query=6",
                          true},
        DisconnectionCase{"NoHandle", false, 0, RASCS_Connected, 0, 628, "connect/dial", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- HangUpTunnel ----------------------------------------------------------------------------

TEST_F(ConnectionTest, HangUpWithNothingConnectedSucceedsAtOnce) {
  fake_.connections = {{MakeHandle(0x11), L"Office dial-up"}};
  EXPECT_EQ(HangUpTunnel(), 0u);
  EXPECT_EQ(CurrentTunnelStep(), "disconnect/find-existing");
  EXPECT_EQ(fake_.count("RasHangUpW"), 0);
  EXPECT_TRUE(sleeps_.empty());
}

TEST_F(ConnectionTest, HangUpWaitsUntilTheConnectionIsGone) {
  fake_.connections = {{MakeHandle(0x14), kEntry}};
  fake_.listed_after_hang_up = 3;
  EXPECT_EQ(HangUpTunnel(), 0u);
  EXPECT_EQ(CurrentTunnelStep(), "disconnect/wait");
  EXPECT_EQ(fake_.hung_up, (std::vector<HRASCONN>{MakeHandle(0x14)}));
  // Each poll comes after a sleep, so three polls that still list the connection and one that does
  // not make four sleeps.
  EXPECT_EQ(sleeps_.size(), 4u) << "still listed by three polls, gone at the fourth";
}

TEST_F(ConnectionTest, HangUpGivesUpAfterThreeHundredPollsOfOneHundredMilliseconds) {
  fake_.connections = {{MakeHandle(0x14), kEntry}};
  // Far more polls than the loop makes, so the limit ends it: 300 sleeps of 100 ms are 30 seconds,
  // then 1460 (ERROR_TIMEOUT).
  fake_.listed_after_hang_up = 1000000;
  EXPECT_EQ(HangUpTunnel(), 1460u);
  EXPECT_EQ(CurrentTunnelStep(), "disconnect/wait");
  ASSERT_EQ(sleeps_.size(), 300u);
  EXPECT_TRUE(std::all_of(sleeps_.begin(), sleeps_.end(),
                          [](auto d) { return d == std::chrono::milliseconds(100); }));
}

TEST_F(ConnectionTest, HangUpReportsWhereItFailed) {
  fake_.enum_connections_error = 610;
  EXPECT_EQ(HangUpTunnel(), 610u);
  EXPECT_EQ(CurrentTunnelStep(), "disconnect/find-existing");

  fake_.enum_connections_error = 0;
  fake_.connections = {{MakeHandle(0x14), kEntry}};
  fake_.hang_up_error = 668;
  EXPECT_EQ(HangUpTunnel(), 668u);
  EXPECT_EQ(CurrentTunnelStep(), "disconnect/hangup");
  // A refused hang-up returns before the wait loop starts.
  EXPECT_TRUE(sleeps_.empty());

  fake_.hang_up_error = 0;
  fake_.listed_after_hang_up = 1000000;
  fake_.second_enum_connections_error = 0;
  TunnelSystem system = FakeSystem(fake_);
  // The listing starts to fail only once the loop sleeps. The first lookup and the hang-up
  // therefore succeed, and 611 can come only from a poll.
  system.SleepFor = [this](std::chrono::milliseconds) { fake_.enum_connections_error = 611; };
  ScopedTunnelSystem failing_poll(std::move(system));
  EXPECT_EQ(HangUpTunnel(), 611u);
  EXPECT_EQ(CurrentTunnelStep(), "disconnect/wait");
}

}  // namespace
}  // namespace tavrin::tunnel

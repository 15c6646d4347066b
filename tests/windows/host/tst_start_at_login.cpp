// Start at login: the Run value written and removed through the channel, under a scratch key of
// the test prefix's registry that stands in for HKEY_CURRENT_USER.
#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>

#include "channel_support.h"
#include "start_at_login.h"

namespace tavrin::host {
namespace {

using engine::EncodableValue;
using plugins::testing::Call;
using plugins::testing::Reply;
using plugins::testing::TestMessenger;

class StartAtLoginTest : public ::testing::Test {
 protected:
  StartAtLoginTest() {
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &root_, nullptr);
    RegisterStartAtLoginChannel(&messenger_, root_);
  }
  ~StartAtLoginTest() override {
    RegCloseKey(root_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }

  Reply Invoke(const std::string& method, const EncodableValue& arguments = EncodableValue()) {
    return Call(messenger_, kStartAtLoginChannelName, method, arguments);
  }

  std::optional<std::wstring> RunValue() {
    wchar_t value[1024] = {};
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegGetValueW(root_, kRunKeyPath, L"Tavrin VPN", RRF_RT_ANY, &type, value, &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    return std::wstring(value);
  }

  void SetStartupListByte(BYTE first) {
    BYTE data[12] = {first};
    ASSERT_EQ(RegSetKeyValueW(root_, kStartupApprovedKeyPath, L"Tavrin VPN", REG_BINARY, data,
                              sizeof(data)),
              ERROR_SUCCESS);
  }

  const std::wstring path_ =
      L"Software\\TavrinVpnTests\\StartAtLogin" + std::to_wstring(GetCurrentProcessId());
  HKEY root_ = nullptr;
  TestMessenger messenger_;
};

std::wstring ThisExecutable() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

TEST_F(StartAtLoginTest, TheSwitchWritesAndRemovesTheRunValue) {
  EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(false));

  // On twice, off twice: each answer is null, and the second of each changes nothing.
  for (int round = 0; round < 2; ++round) {
    const Reply on = Invoke("setEnabled", EncodableValue(true));
    EXPECT_TRUE(on.success) << on.code << " " << on.message.value_or("");
    EXPECT_TRUE(on.value.IsNull());
    EXPECT_EQ(RunValue(), L"\"" + ThisExecutable() + L"\" --minimized");
    EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(true));
  }
  for (int round = 0; round < 2; ++round) {
    const Reply off = Invoke("setEnabled", EncodableValue(false));
    EXPECT_TRUE(off.success);
    EXPECT_EQ(RunValue(), std::nullopt);
    EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(false));
  }
}

// Switched off in Task Manager's start-up list (an odd first byte), the value does not start the
// program, so the switch reads off; turning it on lifts that, turning it off removes both.
TEST_F(StartAtLoginTest, FollowsTheSystemsStartupList) {
  ASSERT_TRUE(Invoke("setEnabled", EncodableValue(true)).success);
  SetStartupListByte(0x02);
  EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(true));
  SetStartupListByte(0x03);
  EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(false));

  ASSERT_TRUE(Invoke("setEnabled", EncodableValue(true)).success);
  EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(true));

  SetStartupListByte(0x03);
  ASSERT_TRUE(Invoke("setEnabled", EncodableValue(false)).success);
  EXPECT_EQ(RegGetValueW(root_, kStartupApprovedKeyPath, L"Tavrin VPN", RRF_RT_ANY, nullptr,
                         nullptr, nullptr),
            ERROR_FILE_NOT_FOUND);
}

// A registry that refuses (here: the key under which everything lives was deleted) is reported as
// "io" with the key and the system's error, in both directions.
TEST_F(StartAtLoginTest, RegistryFailuresAreReportedAsIo) {
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()), ERROR_SUCCESS);
  for (const bool enabled : {true, false}) {
    const Reply reply = Invoke("setEnabled", EncodableValue(enabled));
    EXPECT_FALSE(reply.success);
    EXPECT_EQ(reply.code, "io");
    const std::string message = reply.message.value_or("");
    EXPECT_EQ(message.rfind("Software\\Microsoft\\Windows\\CurrentVersion\\Run\\Tavrin VPN: ", 0),
              0u)
        << message;
    EXPECT_NE(message.find("(1018)"), std::string::npos) << message;  // ERROR_KEY_DELETED
  }
  EXPECT_EQ(Invoke("isEnabled").value, EncodableValue(false));
}

TEST_F(StartAtLoginTest, RefusesWhatItDoesNotKnow) {
  const Reply wrong = Invoke("setEnabled", EncodableValue("yes"));
  EXPECT_EQ(wrong.code, "bad_arguments");
  EXPECT_EQ(RunValue(), std::nullopt);
  EXPECT_TRUE(Invoke("toggle").not_implemented);
}

TEST(StartAtLoginCommandTest, QuotesThePathWhole) {
  EXPECT_EQ(StartAtLoginCommand(L"C:\\Program Files\\Tavrin VPN\\tavrin_vpn.exe"),
            L"\"C:\\Program Files\\Tavrin VPN\\tavrin_vpn.exe\" --minimized");
}

}  // namespace
}  // namespace tavrin::host

/*
 * Exercises an encrypted key-value store at three levels: the store object itself, the encoding of
 * its file, and the plugin that serves it over a method channel. The store calls return an
 * optional error, so an assertion that a call is false asserts that it succeeded. Tests that need
 * a file take it from a temporary folder, declared before the store so that the folder is cleaned
 * up after the store is gone. Damage is produced by decoding the file, changing an entry and
 * encoding it again, or by cutting raw bytes off. The plugin tests go through a helper that blocks
 * on a future, because answers come from another thread.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "channel_support.h"
#include "dpapi_store.h"
#include "secure_storage_plugin.h"
#include "tavrin/engine/method_channel.h"
#include "tavrin/plugins/secure_storage.h"

namespace tavrin::plugins {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;

// A fresh folder under the prefix's temp directory for each test.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    // The process id keeps parallel test runs apart and the counter keeps folders of one process
    // apart: the first folder of process 412 ends in 412_0, the next in 412_1.
    static std::atomic<int> counter{0};
    path_ = std::wstring(base) + L"tavrin_secure_storage_" +
            std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(counter++);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((path_ + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
      // The listing also yields the "." and ".." entries; DeleteFileW fails on these and on any
      // subfolder, and the failure is ignored. A test that creates a subfolder has to remove it
      // itself, or the folder stays behind.
      do {
        DeleteFileW((path_ + L"\\" + entry.cFileName).c_str());
      } while (FindNextFileW(find, &entry));
      FindClose(find);
    }
    RemoveDirectoryW(path_.c_str());
  }
  std::wstring File(const wchar_t* name) const { return path_ + L"\\" + name; }

 private:
  std::wstring path_;
};

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> ReadBytes(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a shorter content leaves no tail of the old one. The stream closes on
// return, so the bytes are on file before the caller's next read.
void WriteBytes(const std::wstring& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// An empty needle is found in any non-empty haystack, so callers must not ask about empty values.
bool Contains(const std::vector<unsigned char>& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

bool FileExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Failures are recorded without stopping the test. The fallback text differs from an empty string,
// so a missing key cannot pass for a stored empty value.
std::string ReadOrFail(DpapiStore& store, const std::string& key) {
  std::optional<std::string> value;
  const auto error = store.Read(key, &value);
  EXPECT_FALSE(error) << (error ? error->message : "");
  EXPECT_TRUE(value.has_value());
  return value.value_or("<absent>");
}

// An empty result means that the read gave no error, which includes a key that is simply absent.
std::string ErrorCodeOfRead(DpapiStore& store, const std::string& key) {
  std::optional<std::string> value;
  const auto error = store.Read(key, &value);
  return error ? error->code : "";
}

class DpapiValues : public ::testing::TestWithParam<std::string> {};

// Each parameter is written, read back through the same store, then through a second one that
// shares only the file with it.
TEST_P(DpapiValues, RoundTripAndNeverLieInTheClear) {
  TempFolder folder;
  DpapiStore store(folder.File(L"store.dat"));
  const std::string value = GetParam();
  ASSERT_FALSE(store.Write("server_v3", value));
  EXPECT_EQ(ReadOrFail(store, "server_v3"), value);
  // A new instance reads what is on disk.
  DpapiStore reopened(folder.File(L"store.dat"));
  EXPECT_EQ(ReadOrFail(reopened, "server_v3"), value);
  // Short values are left out: a few bytes may turn up in encrypted data by chance, and the empty
  // one would match anywhere.
  if (value.size() >= 8) EXPECT_FALSE(Contains(ReadBytes(folder.File(L"store.dat")), value));
}

// The explicit length of 20 keeps the embedded NUL and what follows it (6 + 1 + 13 characters);
// without it the string would end at "before". The last value is large, and the second is empty
// yet must still count as present.
INSTANTIATE_TEST_SUITE_P(
    Values, DpapiValues,
    ::testing::Values(
        std::string("tunnel-password-7f3a"), std::string(),
        std::string("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C \xF0\x9F\x94\x90"),
        std::string("before\0after-the-nul", 20), std::string(100000, 'x')));

TEST(DpapiStore, AbsentKeysDeletesAndReplacement) {
  TempFolder folder;
  DpapiStore store(folder.File(L"store.dat"));
  // Starts non-empty to show that reading an absent key clears the output instead of leaving the
  // old value in it.
  std::optional<std::string> value = "stale";
  EXPECT_FALSE(store.Read("missing", &value));
  EXPECT_FALSE(value.has_value());
  EXPECT_FALSE(store.Delete("missing"));
  ASSERT_FALSE(store.Write("a", "1"));
  ASSERT_FALSE(store.Write("b", "2"));
  ASSERT_FALSE(store.Write("a", "3"));
  std::map<std::string, std::string> all;
  ASSERT_FALSE(store.ReadAll(&all));
  EXPECT_EQ(all, (std::map<std::string, std::string>{{"a", "3"}, {"b", "2"}}));
  ASSERT_FALSE(store.Delete("a"));
  // The map still holds both earlier entries here, so the comparison also shows that ReadAll
  // replaces the contents rather than merging into them.
  ASSERT_FALSE(store.ReadAll(&all));
  EXPECT_EQ(all, (std::map<std::string, std::string>{{"b", "2"}}));
  ASSERT_FALSE(store.DeleteAll());
  ASSERT_FALSE(store.ReadAll(&all));
  EXPECT_TRUE(all.empty());
  // Deleting everything removes the file itself, and doing it again with no file left is still a
  // success.
  EXPECT_FALSE(FileExists(folder.File(L"store.dat")));
  EXPECT_FALSE(store.DeleteAll());
}

TEST(DpapiStore, WritesReplaceTheFileWholeAndCreateTheFolder) {
  TempFolder folder;
  const std::wstring nested = folder.File(L"Tavrin VPN");
  DpapiStore store(nested + L"\\store.dat");
  ASSERT_FALSE(store.Write("a", "1"));
  EXPECT_TRUE(FileExists(nested + L"\\store.dat"));
  EXPECT_FALSE(FileExists(nested + L"\\store.dat.tmp"));
  // A temporary file left by a crash is simply overwritten by the next write.
  WriteBytes(nested + L"\\store.dat.tmp", {'h', 'a', 'l', 'f'});
  ASSERT_FALSE(store.Write("b", "2"));
  EXPECT_FALSE(FileExists(nested + L"\\store.dat.tmp"));
  EXPECT_EQ(ReadOrFail(store, "a"), "1");
  // The folder's destructor deletes plain files only, so the nested level is emptied and removed
  // here.
  DeleteFileW((nested + L"\\store.dat").c_str());
  RemoveDirectoryW(nested.c_str());
}

// Bytes counted from the blob's end: the encrypted value and its signature. (Wine's DPAPI, unlike
// Windows', does not authenticate every header field, so the header is not tampered with here.)
class TamperedBlobs : public ::testing::TestWithParam<size_t> {};

// One byte of one entry is changed while the surrounding encoding stays valid, so the damage is
// confined to that entry. Its key must report an error and the other key must keep working.
TEST_P(TamperedBlobs, FailClearlyAndLoseNothingElse) {
  TempFolder folder;
  const std::wstring path = folder.File(L"store.dat");
  DpapiStore store(path);
  ASSERT_FALSE(store.Write("server_v3", "record"));
  ASSERT_FALSE(store.Write("access_token_v1", "token"));
  ProtectedEntries entries;
  ASSERT_TRUE(DecodeProtectedEntries(ReadBytes(path), &entries));
  auto& blob = entries.at("server_v3");
  // The parameter is a distance from the end, so 1 picks the last byte. The blob must be longer
  // than the distance, or the index would wrap below zero.
  ASSERT_GT(blob.size(), GetParam());
  // XOR with a non-zero constant is certain to change the byte, whatever it was.
  blob[blob.size() - GetParam()] ^= 0x5A;
  WriteBytes(path, EncodeProtectedEntries(entries));

  EXPECT_EQ(ErrorCodeOfRead(store, "server_v3"), kSecureStorageUnreadable);
  std::map<std::string, std::string> all;
  const auto error = store.ReadAll(&all);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kSecureStorageUnreadable);
  // The error text must not carry the plaintext of the value it is about.
  EXPECT_EQ(error->message.find("record"), std::string::npos);
  // The other value still opens, and writing does not throw the damaged one away.
  EXPECT_EQ(ReadOrFail(store, "access_token_v1"), "token");
  ASSERT_FALSE(store.Write("access_token_v1", "token2"));
  EXPECT_EQ(ErrorCodeOfRead(store, "server_v3"), kSecureStorageUnreadable);
  // Deleting everything is the way out.
  ASSERT_FALSE(store.DeleteAll());
  // No error now, because the key is absent rather than unreadable.
  EXPECT_EQ(ErrorCodeOfRead(store, "server_v3"), "");
}

INSTANTIATE_TEST_SUITE_P(FromTheEnd, TamperedBlobs, ::testing::Values(1, 16, 40));

// The copied blob is intact, so only a tie between a blob and the key it was written under can
// make this read fail.
TEST(DpapiStore, ABlobMovedUnderAnotherKeyDoesNotOpen) {
  TempFolder folder;
  const std::wstring path = folder.File(L"store.dat");
  DpapiStore store(path);
  ASSERT_FALSE(store.Write("server_v3", "record"));
  ProtectedEntries entries;
  ASSERT_TRUE(DecodeProtectedEntries(ReadBytes(path), &entries));
  entries["server_cache_v3"] = entries.at("server_v3");
  WriteBytes(path, EncodeProtectedEntries(entries));
  EXPECT_EQ(ErrorCodeOfRead(store, "server_cache_v3"), kSecureStorageUnreadable);
}

TEST(DpapiStore, ADamagedFileIsNeverTakenForAnEmptyOne) {
  TempFolder folder;
  const std::wstring path = folder.File(L"store.dat");
  DpapiStore store(path);
  ASSERT_FALSE(store.Write("a", "1"));
  std::vector<unsigned char> bytes = ReadBytes(path);
  // Cutting three bytes breaks the file's structure, not just one value, so no entry can be read
  // from it.
  bytes.resize(bytes.size() - 3);
  WriteBytes(path, bytes);

  EXPECT_EQ(ErrorCodeOfRead(store, "a"), kSecureStorageUnreadable);
  // A write that took the damaged file for an empty store would replace it and lose what it held.
  // It must fail with the same code and leave the bytes alone.
  const auto write = store.Write("b", "2");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->code, kSecureStorageUnreadable);
  EXPECT_EQ(ReadBytes(path), bytes);  // left as it was
}

// An empty path stands for having no place to store anything. It is reported with a code of its
// own, distinct from damaged data.
TEST(DpapiStore, WithoutAFolderEveryCallFails) {
  DpapiStore store(L"");
  std::optional<std::string> value;
  std::map<std::string, std::string> all;
  EXPECT_EQ(store.Read("a", &value)->code, kSecureStorageUnavailable);
  EXPECT_EQ(store.Write("a", "1")->code, kSecureStorageUnavailable);
  EXPECT_EQ(store.ReadAll(&all)->code, kSecureStorageUnavailable);
  EXPECT_EQ(store.DeleteAll()->code, kSecureStorageUnavailable);
}

TEST(DpapiStore, DefaultPathIsUnderTheUsersAppData) {
  const std::wstring path = DefaultDpapiStorePath();
  ASSERT_FALSE(path.empty());
  EXPECT_NE(path.find(L"\\Tavrin VPN\\secure_storage.dat"), std::wstring::npos);
  wchar_t appdata[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH), 0u);
  // A search from the end limited to position 0 matches only at the start, so this checks that the
  // path begins with the APPDATA folder.
  EXPECT_EQ(path.rfind(appdata, 0), 0u);
}

struct MalformedFile {
  const char* name;
  std::vector<unsigned char> bytes;
};

class MalformedFiles : public ::testing::TestWithParam<MalformedFile> {};

TEST_P(MalformedFiles, AreRefused) {
  // The entry put in beforehand shows that a refused decode leaves the output as it was.
  ProtectedEntries entries{{"kept", {1}}};
  EXPECT_FALSE(DecodeProtectedEntries(GetParam().bytes, &entries));
  EXPECT_EQ(entries.size(), 1u);
}

// The well-formed base that most of the malformed cases alter in one place; its two entries
// include one with an empty blob.
std::vector<unsigned char> Valid() { return EncodeProtectedEntries({{"a", {1, 2, 3}}, {"b", {}}}); }

std::vector<unsigned char> With(std::vector<unsigned char> bytes, size_t at, unsigned char value) {
  bytes[at] = value;
  return bytes;
}

std::vector<unsigned char> Truncated(std::vector<unsigned char> bytes) {
  bytes.pop_back();
  return bytes;
}

std::vector<unsigned char> Append(std::vector<unsigned char> bytes, unsigned char value) {
  bytes.push_back(value);
  return bytes;
}

// The altered offsets follow the encoding: 0 lies in the magic, 4 is the version, 5 to 8 hold the
// count with the low byte first, and 9 starts the first key's length. Setting byte 5 to 3 thus
// claims three entries where two exist, and setting bytes 7 and 8 to 0xFF claims over four
// billion.
INSTANTIATE_TEST_SUITE_P(
    Files, MalformedFiles,
    ::testing::Values(MalformedFile{"empty", {}},
                      MalformedFile{"wrong magic", With(Valid(), 0, 'X')},
                      MalformedFile{"other version", With(Valid(), 4, 2)},
                      MalformedFile{"count too large", With(Valid(), 5, 3)},
                      MalformedFile{"huge count", With(With(Valid(), 8, 0xFF), 7, 0xFF)},
                      MalformedFile{"key longer than the file", With(Valid(), 9, 0xF0)},
                      MalformedFile{"trailing byte", Append(Valid(), 0)},
                      MalformedFile{"truncated", Truncated(Valid())},
                      MalformedFile{"duplicate key",
                                    {'T', 'V', 'S', 'S', 1, 2, 0, 0, 0,   1, 0, 0, 0, 'a',
                                     0,   0,   0,   0,   1, 0, 0, 0, 'a', 0, 0, 0, 0}}),
    [](const auto& info) {
      // Google Test accepts only letters, digits and underscores in parameter names, so "wrong
      // magic" becomes "wrong_magic". The results must stay distinct.
      std::string name = info.param.name;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// Covers an empty key, an empty blob, and a blob of 300 bytes, whose length does not fit in one
// byte.
TEST(ProtectedEntries, RoundTrip) {
  const ProtectedEntries entries{
      {"server_v3", {9, 8, 7}}, {"", {}}, {"k", std::vector<unsigned char>(300, 1)}};
  ProtectedEntries decoded;
  ASSERT_TRUE(DecodeProtectedEntries(EncodeProtectedEntries(entries), &decoded));
  EXPECT_EQ(decoded, entries);
}

// Delivers calls synchronously to the channel's handler; the plugin answers from its worker.
using DirectMessenger = testing::TestMessenger;

struct Answer {
  bool success = false;
  bool not_implemented = false;
  EncodableValue value;
  std::string code;
};

// Sends one call and blocks until it is answered. The lambdas share ownership of the promise, so
// it stays alive for an answer from another thread. A promise can be set once only, so a second
// answer to the same call would throw.
Answer Call(engine::BinaryMessenger& messenger, const std::string& method,
            EncodableValue arguments = {}) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto result = std::make_unique<engine::MethodResultFunctions>(
      [promise](const EncodableValue& value) {
        promise->set_value({true, false, value, ""});
      },
      [promise](const std::string& code, const std::optional<std::string>&, const EncodableValue&) {
        promise->set_value({false, false, {}, code});
      },
      [promise] {
        promise->set_value({false, true, {}, ""});
      });
  auto future = promise->get_future();
  engine::MethodChannel(&messenger, kSecureStorageChannelName)
      .InvokeMethod(method, arguments, std::move(result));
  EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  return future.get();
}

EncodableValue Key(const std::string& key) { return EncodableMap{{"key", key}}; }

TEST(SecureStoragePlugin, ServesTheChannelOverDpapi) {
  TempFolder folder;
  DirectMessenger messenger;
  {
    SecureStoragePlugin plugin(&messenger, std::make_unique<DpapiStore>(folder.File(L"store.dat")));
    EXPECT_TRUE(Call(messenger, "read", Key("server_v3")).value.IsNull());
    // Each call waits for its answer before the next is sent, so the last value, "5", is the one
    // that must remain.
    for (int i = 1; i <= 5; ++i) {
      EXPECT_TRUE(
          Call(messenger, "write", EncodableMap{{"key", "server_v3"}, {"value", std::to_string(i)}})
              .success);
    }
    EXPECT_TRUE(Call(messenger, "write", EncodableMap{{"key", "b"}, {"value", "2"}}).success);
    EXPECT_EQ(Call(messenger, "read", Key("server_v3")).value, EncodableValue("5"));
    EXPECT_EQ(Call(messenger, "readAll").value,
              EncodableValue(EncodableMap{{"b", "2"}, {"server_v3", "5"}}));
    EXPECT_TRUE(Call(messenger, "delete", Key("b")).success);
  }
  // A new plugin over the same file, as at the next start.
  SecureStoragePlugin plugin(&messenger, std::make_unique<DpapiStore>(folder.File(L"store.dat")));
  EXPECT_EQ(Call(messenger, "readAll").value, EncodableValue(EncodableMap{{"server_v3", "5"}}));
  EXPECT_TRUE(Call(messenger, "deleteAll").success);
  EXPECT_EQ(Call(messenger, "readAll").value, EncodableValue(EncodableMap{}));
  EXPECT_EQ(Call(messenger, "read", EncodableMap{}).code, kSecureStorageBadArguments);
  // The key alone is not enough for a write; the missing value is refused too.
  EXPECT_EQ(Call(messenger, "write", Key("k")).code, kSecureStorageBadArguments);
  EXPECT_TRUE(Call(messenger, "list").not_implemented);
}

// With an empty path the store fails on its own, and its error code must reach the caller
// unchanged through the channel.
TEST(SecureStoragePlugin, StoreFailuresBecomeErrorAnswers) {
  DirectMessenger messenger;
  SecureStoragePlugin plugin(&messenger, std::make_unique<DpapiStore>(L""));
  EXPECT_EQ(Call(messenger, "read", Key("a")).code, kSecureStorageUnavailable);
  EXPECT_EQ(Call(messenger, "write", EncodableMap{{"key", "a"}, {"value", "1"}}).code,
            kSecureStorageUnavailable);
}

}  // namespace
}  // namespace tavrin::plugins

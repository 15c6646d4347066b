/*
 * Keeps all entries in one file and treats it as a unit: Read and ReadAll load and decode the
 * whole file, while Write and Delete also change the decoded map and save it back. Only the values
 * pass through DPAPI, one by one, so changing one entry leaves the other blobs as they were.
 * Nothing is cached between calls and there is no lock here, so calls must not overlap: two Writes
 * at once would each save the map they loaded, and one change would be lost. The plugin's single
 * worker provides that order.
 */
#include "dpapi_store.h"

#include <windows.h>
// after windows.h
#include <dpapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>

#include "tavrin/plugins/secure_storage.h"

namespace tavrin::plugins {
namespace {

constexpr unsigned char kMagic[] = {'T', 'V', 'S', 'S', 1};
constexpr uint32_t kMaxEntries = 100000;

// DPAPI allocates its output with LocalAlloc, so it has to be released with LocalFree.
struct LocalDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<void, HandleCloser>;

// Returns null on failure, since unique_ptr skips its deleter for null but not for
// INVALID_HANDLE_VALUE. While the handle is open, others may read the file but not write, rename
// or delete it.
FileHandle OpenFile(const std::wstring& path, DWORD access, DWORD disposition) {
  HANDLE handle = CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  return FileHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// Lowest byte first whatever the machine's order: 300 (0x12C) becomes 2C 01 00 00.
void AppendU32(std::vector<unsigned char>* out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out->push_back((value >> shift) & 0xFF);
}

void AppendChunk(std::vector<unsigned char>* out, const unsigned char* data, size_t size) {
  AppendU32(out, static_cast<uint32_t>(size));
  out->insert(out->end(), data, data + size);
}

// A cursor over the file's bytes. offset_ never passes the end, so size minus offset_ cannot wrap,
// and each length is compared with what remains instead of being added to the offset, where a huge
// one could overflow. After a false return the position may already have moved, so the caller has
// to give up.
class Reader {
 public:
  explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  bool U32(uint32_t* value) {
    if (bytes_.size() - offset_ < 4) return false;
    *value = 0;
    // Widened to unsigned before the shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    for (int i = 0; i < 4; ++i) *value |= uint32_t{bytes_[offset_ + i]} << (8 * i);
    offset_ += 4;
    return true;
  }
  // Hands out a pointer into the reader's bytes, not a copy, so it is valid only as long as that
  // vector is.
  bool Chunk(const unsigned char** data, uint32_t* size) {
    if (!U32(size) || bytes_.size() - offset_ < *size) return false;
    *data = bytes_.data() + offset_;
    offset_ += *size;
    return true;
  }
  bool Skip(const unsigned char* expected, size_t size) {
    if (bytes_.size() - offset_ < size || std::memcmp(bytes_.data() + offset_, expected, size)) {
      return false;
    }
    offset_ += size;
    return true;
  }
  bool AtEnd() const { return offset_ == bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
  size_t offset_ = 0;
};

DATA_BLOB Blob(const void* data, size_t size) {
  return DATA_BLOB{static_cast<DWORD>(size), static_cast<BYTE*>(const_cast<void*>(data))};
}

// Reads GetLastError itself, so call it directly after the failing call, before any cleanup that
// could overwrite the code.
StoreError Win32Error(const char* code, const char* what) {
  return {code, std::string(what) + " (Windows error " + std::to_string(GetLastError()) + ")"};
}

StoreError Unreadable() {
  return {kSecureStorageUnreadable,
          "A stored value cannot be unprotected: it is damaged or belongs to another user"};
}

// For C:\a\b.dat this gives C:\a; a bare file name gives an empty string, and Save then creates no
// folder.
std::wstring Folder(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

// A single entry with the key "ab" and a 3-byte blob takes 5 + 4 + (4 + 2) + (4 + 3) = 22 bytes;
// an empty map still takes 9.
std::vector<unsigned char> EncodeProtectedEntries(const ProtectedEntries& entries) {
  std::vector<unsigned char> out(std::begin(kMagic), std::end(kMagic));
  AppendU32(&out, static_cast<uint32_t>(entries.size()));
  for (const auto& [key, blob] : entries) {
    AppendChunk(&out, reinterpret_cast<const unsigned char*>(key.data()), key.size());
    AppendChunk(&out, blob.data(), blob.size());
  }
  return out;
}

bool DecodeProtectedEntries(const std::vector<unsigned char>& bytes, ProtectedEntries* entries) {
  Reader reader(bytes);
  uint32_t count = 0;
  // The count comes from the file, so it is bounded before the loop and never used to reserve
  // memory.
  if (!reader.Skip(kMagic, sizeof(kMagic)) || !reader.U32(&count) || count > kMaxEntries) {
    return false;
  }
  // Filled on the side, so *entries is untouched when decoding fails halfway.
  ProtectedEntries decoded;
  for (uint32_t i = 0; i < count; ++i) {
    const unsigned char* key = nullptr;
    const unsigned char* blob = nullptr;
    uint32_t key_size = 0;
    uint32_t blob_size = 0;
    if (!reader.Chunk(&key, &key_size) || !reader.Chunk(&blob, &blob_size)) return false;
    auto [it, inserted] = decoded.emplace(std::string(reinterpret_cast<const char*>(key), key_size),
                                          std::vector<unsigned char>(blob, blob + blob_size));
    // The encoder writes from a map and cannot repeat a key, so a duplicate means damage.
    if (!inserted) return false;
  }
  if (!reader.AtEnd()) return false;
  *entries = std::move(decoded);
  return true;
}

// On failure the last Windows error is left for the caller to report. The same key has to be given
// to UnprotectValue.
bool ProtectValue(const std::string& key, const std::string& value,
                  std::vector<unsigned char>* blob) {
  DATA_BLOB in = Blob(value.data(), value.size());
  DATA_BLOB entropy = Blob(key.data(), key.size());
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                        &out)) {
    return false;
  }
  std::unique_ptr<void, LocalDeleter> owned(out.pbData);
  blob->assign(out.pbData, out.pbData + out.cbData);
  return true;
}

bool UnprotectValue(const std::string& key, const std::vector<unsigned char>& blob,
                    std::string* value) {
  DATA_BLOB in = Blob(blob.data(), blob.size());
  DATA_BLOB entropy = Blob(key.data(), key.size());
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return false;
  }
  std::unique_ptr<void, LocalDeleter> owned(out.pbData);
  value->assign(reinterpret_cast<const char*>(out.pbData), out.cbData);
  // Wipes the plaintext in DPAPI's buffer before owned frees it; unlike a plain memset, this call
  // is not optimized away.
  SecureZeroMemory(out.pbData, out.cbData);
  return true;
}

DpapiStore::DpapiStore(std::wstring path) : path_(std::move(path)) {}

// A missing file or folder is an empty store, not an error, which is how the first Write starts.
// The file handle closes on return, so it does not block the replacement in Save.
std::optional<StoreError> DpapiStore::Load(ProtectedEntries* entries) const {
  entries->clear();
  if (path_.empty()) {
    return StoreError{kSecureStorageUnavailable, "The user's application data folder is unknown"};
  }
  FileHandle file = OpenFile(path_, GENERIC_READ, OPEN_EXISTING);
  if (!file) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return Win32Error(kSecureStorageUnavailable, "The secure store file cannot be opened");
  }
  LARGE_INTEGER size{};
  // The 64 MiB limit also keeps the casts to size_t and DWORD below within range.
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) {
    return StoreError{kSecureStorageUnreadable, "The secure store file is damaged"};
  }
  std::vector<unsigned char> bytes(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  // A zero-length file skips the read and is then refused by the decoder, as it lacks the 9-byte
  // header.
  if (!bytes.empty() &&
      (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    return Win32Error(kSecureStorageFailed, "The secure store file cannot be read");
  }
  if (!DecodeProtectedEntries(bytes, entries)) {
    // Never treated as empty: the next write would lose every stored value.
    return StoreError{kSecureStorageUnreadable, "The secure store file is damaged"};
  }
  return std::nullopt;
}

// Writes the complete file under a temporary name and renames it over the old one. Write and
// Delete call it only after Load has succeeded, so path_ is not empty here.
std::optional<StoreError> DpapiStore::Save(const ProtectedEntries& entries) const {
  const std::wstring folder = Folder(path_);
  // Creates the last folder level only; its parent must exist. A folder that is already there is
  // the usual case.
  if (!folder.empty() && !CreateDirectoryW(folder.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return Win32Error(kSecureStorageUnavailable, "The secure store folder cannot be created");
  }
  const std::vector<unsigned char> bytes = EncodeProtectedEntries(entries);
  // A crash leaves either the old file or the new one, never half of one.
  const std::wstring temporary = path_ + L".tmp";
  {
    // The block closes the handle before the rename, which an open handle without delete sharing
    // would block. CREATE_ALWAYS also overwrites a temporary file left by an interrupted run.
    FileHandle file = OpenFile(temporary, GENERIC_WRITE, CREATE_ALWAYS);
    if (!file) return Win32Error(kSecureStorageFailed, "The secure store file cannot be written");
    DWORD written = 0;
    // Flushed before the rename, so the new name does not take over while the contents are still
    // only in the cache.
    if (!WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get())) {
      // Built before the cleanup, which may change the last error; the handle is then closed
      // because an open file could not be deleted.
      StoreError error =
          Win32Error(kSecureStorageFailed, "The secure store file cannot be written");
      file.reset();
      DeleteFileW(temporary.c_str());
      return error;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    StoreError error = Win32Error(kSecureStorageFailed, "The secure store file cannot be replaced");
    DeleteFileW(temporary.c_str());
    return error;
  }
  return std::nullopt;
}

std::optional<StoreError> DpapiStore::Read(const std::string& key,
                                           std::optional<std::string>* value) {
  ProtectedEntries entries;
  if (auto error = Load(&entries)) return error;
  value->reset();
  const auto it = entries.find(key);
  // An absent key is a success with *value empty, unlike a blob that cannot be opened.
  if (it == entries.end()) return std::nullopt;
  std::string text;
  if (!UnprotectValue(key, it->second, &text)) return Unreadable();
  *value = std::move(text);
  return std::nullopt;
}

std::optional<StoreError> DpapiStore::Write(const std::string& key, const std::string& value) {
  ProtectedEntries entries;
  if (auto error = Load(&entries)) return error;
  std::vector<unsigned char> blob;
  // Protected before the map is changed, so a failure here leaves the file as it was.
  if (!ProtectValue(key, value, &blob)) {
    return Win32Error(kSecureStorageFailed, "The value cannot be protected");
  }
  entries[key] = std::move(blob);
  return Save(entries);
}

std::optional<StoreError> DpapiStore::Delete(const std::string& key) {
  ProtectedEntries entries;
  if (auto error = Load(&entries)) return error;
  // Nothing was removed, so the file is not rewritten and deleting an absent key succeeds.
  if (entries.erase(key) == 0) return std::nullopt;
  return Save(entries);
}

// All or nothing: one blob that cannot be opened fails the call, and *values keeps its former
// contents.
std::optional<StoreError> DpapiStore::ReadAll(std::map<std::string, std::string>* values) {
  ProtectedEntries entries;
  if (auto error = Load(&entries)) return error;
  std::map<std::string, std::string> opened;
  for (const auto& [key, blob] : entries) {
    std::string text;
    if (!UnprotectValue(key, blob, &text)) return Unreadable();
    opened.emplace(key, std::move(text));
  }
  *values = std::move(opened);
  return std::nullopt;
}

std::optional<StoreError> DpapiStore::DeleteAll() {
  // Checked here as well because this method does not go through Load.
  if (path_.empty()) {
    return StoreError{kSecureStorageUnavailable, "The user's application data folder is unknown"};
  }
  // Also the way out of a damaged file.
  if (!DeleteFileW(path_.c_str())) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      return Win32Error(kSecureStorageFailed, "The secure store file cannot be deleted");
    }
  }
  return std::nullopt;
}

std::wstring DefaultDpapiStorePath() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder))) {
    path = std::wstring(folder) + L"\\Tavrin VPN\\secure_storage.dat";
  }
  // The shell allocates the string, and it must be freed even when the call fails; null is
  // accepted.
  CoTaskMemFree(folder);
  return path;
}

// An unknown folder is not reported here: the store is created with an empty path, and each
// operation answers with an error.
std::unique_ptr<KeyStore> CreatePlatformKeyStore() {
  return std::make_unique<DpapiStore>(DefaultDpapiStorePath());
}

}  // namespace tavrin::plugins

/*
 * Shares a link in two halves. ShareUri converts the text, finds the window, subscribes one
 * long-lived handler to that window's share event, stores the link in the handler and asks for the
 * share sheet. The sheet later calls Invoke, which copies the stored link into the data package.
 * The handler is the state both halves share, so its link sits behind a mutex and its lifetime is
 * counted as COM expects.
 */
#include "winrt_share.h"

// After windows.h.
#include <roapi.h>
#include <winstring.h>

#include <atomic>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <optional>
#include <string>

#include "tavrin/plugins/share.h"
#include "wide_text.h"

namespace tavrin::plugins {
namespace {

constexpr GUID kIidAgileObject = {
    0x94ea2b94, 0xe9cc, 0x49e0, {0xc0, 0xff, 0xee, 0x64, 0xca, 0x8f, 0x5b, 0x90}};

// Holds one reference to a COM object and releases it.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }

  T* get() const { return pointer_; }
  T* operator->() const { return pointer_; }
  explicit operator bool() const { return pointer_ != nullptr; }
  // Releases the held pointer before handing out its address, because an out-parameter call
  // overwrites the slot and the old reference would leak.
  T** put() {
    Reset();
    return &pointer_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void Reset() {
    if (pointer_ != nullptr) pointer_->Release();
    pointer_ = nullptr;
  }

 private:
  T* pointer_ = nullptr;
};

// An owned HSTRING; null (the empty string) when it could not be made.
class HString {
 public:
  explicit HString(const std::wstring& text) {
    if (FAILED(::WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &value_))) {
      value_ = nullptr;
    }
  }
  HString(const HString&) = delete;
  HString& operator=(const HString&) = delete;
  ~HString() {
    if (value_ != nullptr) ::WindowsDeleteString(value_);
  }
  HSTRING get() const { return value_; }

 private:
  HSTRING value_ = nullptr;
};

std::string Describe(const char* what, HRESULT result) {
  char text[160];
  // The cast makes the signed HRESULT match %lX, so E_FAIL ends the text as (0x80004005). Anything
  // beyond 159 characters is cut off.
  std::snprintf(text, sizeof text, "%s (0x%08lX)", what, static_cast<unsigned long>(result));
  return text;
}

// Looks up a class factory with a string reference instead of an allocated HSTRING. The reference
// relies on `header` and `class_name`, so it is valid only while both live, and it is not passed
// to WindowsDeleteString.
HRESULT ActivationFactory(const wchar_t* class_name, REFIID iid, void** factory) {
  HSTRING_HEADER header;
  HSTRING name = nullptr;
  const HRESULT made = ::WindowsCreateStringReference(
      class_name, static_cast<UINT32>(std::wcslen(class_name)), &header, &name);
  if (FAILED(made)) return made;
  return ::RoGetActivationFactory(name, iid, factory);
}

HRESULT SystemGetInterop(winrt::IDataTransferManagerInterop** interop) {
  return ActivationFactory(winrt::kDataTransferManagerClass, winrt::kIidDataTransferManagerInterop,
                           reinterpret_cast<void**>(interop));
}

HRESULT SystemCreateUri(HSTRING uri, winrt::IUriRuntimeClass** result) {
  Ref<winrt::IUriRuntimeClassFactory> factory;
  const HRESULT found =
      ActivationFactory(winrt::kUriClass, winrt::kIidUriRuntimeClassFactory, factory.put_void());
  if (FAILED(found)) return found;
  return factory->CreateUri(uri, result);
}

BOOL CALLBACK ConsiderWindow(HWND window, LPARAM search_address) {
  auto* search = reinterpret_cast<std::pair<HWND, HWND>*>(search_address);  // visible, any
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  // WS_CAPTION is two bits, 0x00C00000, so the whole mask is compared: a window with only
  // WS_BORDER, 0x00800000, would pass a plain non-zero test though it has no title bar.
  if ((style & WS_CHILD) != 0 || (style & WS_CAPTION) != WS_CAPTION) return TRUE;
  if (::GetWindow(window, GW_OWNER) != nullptr) return TRUE;
  if (::IsWindowVisible(window)) {
    search->first = window;
    return FALSE;
  }
  if (search->second == nullptr) search->second = window;
  return TRUE;
}

// Fills the data package of each share request with the pending link. The share sheet calls it
// on the window's thread, after ShowShareUIForWindow.
class DataRequestedHandler : public winrt::IDataRequestedHandler {
 public:
  explicit DataRequestedHandler(ShareSystem system) : system_(system) {}

  void SetUri(std::wstring uri) {
    std::lock_guard lock(mutex_);
    uri_ = std::move(uri);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    // IAgileObject is a marker without methods, so the same pointer answers for it; it tells COM
    // that the handler may be called directly from any apartment.
    if (iid == IID_IUnknown || iid == winrt::kIidDataRequestedHandler || iid == kIidAgileObject) {
      *object = static_cast<winrt::IDataRequestedHandler*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Invoke(winrt::IDataTransferManager*,
                                   winrt::IDataRequestedEventArgs* args) override {
    std::wstring uri;
    {
      // Copies the link so that the lock is not held during the COM calls below.
      std::lock_guard lock(mutex_);
      uri = uri_;
    }
    if (uri.empty() || args == nullptr) return S_OK;
    Ref<winrt::IDataRequest> request;
    HRESULT result = args->get_Request(request.put());
    if (FAILED(result)) return result;
    Ref<winrt::IDataPackage> package;
    result = request->get_Data(package.put());
    if (FAILED(result)) return result;

    // The sheet refuses a package without a title.
    const HString text(uri);
    Ref<winrt::IDataPackagePropertySet> properties;
    result = package->get_Properties(properties.put());
    if (FAILED(result)) return result;
    result = properties->put_Title(text.get());
    if (FAILED(result)) return result;

    Ref<winrt::IUriRuntimeClass> link;
    result = system_.create_uri(text.get(), link.put());
    if (FAILED(result)) return result;
    // A web link where the package knows them; the older URI slot otherwise, and for links the
    // web-link slot does not take.
    Ref<winrt::IDataPackage2> package2;
    // SetWebLink is meant for http and https, so a mailto link, for example, goes on to SetUri
    // even where IDataPackage2 exists.
    if (SUCCEEDED(package->QueryInterface(winrt::kIidDataPackage2, package2.put_void())) &&
        SUCCEEDED(package2->SetWebLink(link.get()))) {
      return S_OK;
    }
    return package->SetUri(link.get());
  }

 private:
  ~DataRequestedHandler() = default;

  ShareSystem system_;
  // Starts at 1 for the creator, which gives that reference up with Release; the private
  // destructor keeps outside code from deleting the handler directly.
  std::atomic<ULONG> references_{1};
  std::mutex mutex_;
  std::wstring uri_;
};

class WinRtShareTarget : public ShareTarget {
 public:
  explicit WinRtShareTarget(ShareSystem system)
      : system_(system), handler_(new DataRequestedHandler(system)) {}
  // Unsubscribes first, then gives up our reference; one still held elsewhere keeps the handler
  // alive after that.
  ~WinRtShareTarget() override {
    Unsubscribe();
    handler_->Release();
  }

  std::optional<ShareError> ShareUri(const std::string& uri) override {
    auto wide = WideFromUtf8(uri);
    if (!wide || wide->empty()) return ShareError{kShareBadArguments, "The URI is not valid UTF-8"};
    const HWND window = system_.find_window();
    if (window == nullptr) return ShareError{kShareUnavailable, "There is no window to share from"};

    Ref<winrt::IDataTransferManagerInterop> interop;
    HRESULT result = system_.get_interop(interop.put());
    if (FAILED(result)) {
      return ShareError{kShareUnavailable,
                        Describe("The system share facility is not available", result)};
    }
    // One subscription serves repeated shares from the same window, since adding the handler again
    // would make Invoke run twice per request. After a failed subscription manager_ is null, so
    // the next call tries again.
    if (window != window_ || !manager_) {
      // Must come before put_void, which drops the old manager without removing the handler from
      // its event.
      Unsubscribe();
      result = interop->GetForWindow(window, winrt::kIidDataTransferManager, manager_.put_void());
      if (FAILED(result)) {
        manager_.Reset();
        return ShareError{kShareUnavailable, Describe("The window has no share facility", result)};
      }
      result = manager_->add_DataRequested(handler_, &token_);
      if (FAILED(result)) {
        // Only a Reset, as the failed call left no registration for token_ to remove.
        manager_.Reset();
        return ShareError{kShareFailed,
                          Describe("The share request could not be prepared", result)};
      }
      window_ = window;
    }
    // The link is stored before the sheet is shown, because Invoke reads it once the sheet asks
    // for data.
    handler_->SetUri(std::move(*wide));
    result = interop->ShowShareUIForWindow(window);
    if (FAILED(result)) {
      return ShareError{kShareFailed, Describe("The share sheet could not be shown", result)};
    }
    return std::nullopt;
  }

 private:
  void Unsubscribe() {
    if (manager_) manager_->remove_DataRequested(token_);
    manager_.Reset();
    window_ = nullptr;
  }

  ShareSystem system_;
  DataRequestedHandler* handler_;  // one reference of ours
  Ref<winrt::IDataTransferManager> manager_;
  EventRegistrationToken token_{};
  HWND window_ = nullptr;
};

}  // namespace

ShareSystem ShareSystem::System() {
  return {&SystemGetInterop, &SystemCreateUri, &FindThreadTopLevelWindow};
}

// GetActiveWindow sees only the calling thread's windows, and GA_ROOT climbs from the result to
// the top of its parent chain. With no active window, a visible match from the enumeration wins
// over the first hidden one; null means neither was found.
HWND FindThreadTopLevelWindow() {
  if (HWND active = ::GetActiveWindow()) return ::GetAncestor(active, GA_ROOT);
  std::pair<HWND, HWND> search{nullptr, nullptr};
  ::EnumThreadWindows(::GetCurrentThreadId(), &ConsiderWindow, reinterpret_cast<LPARAM>(&search));
  return search.first != nullptr ? search.first : search.second;
}

std::unique_ptr<ShareTarget> CreateWinRtShareTarget(ShareSystem system) {
  return std::make_unique<WinRtShareTarget>(system);
}

std::unique_ptr<ShareTarget> CreatePlatformShareTarget() {
  return CreateWinRtShareTarget(ShareSystem::System());
}

}  // namespace tavrin::plugins

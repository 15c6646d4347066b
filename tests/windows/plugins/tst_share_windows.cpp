// The share plugin on Windows: the channel over a stand-in Windows Runtime (interop, manager,
// request, package) that records every call and every reference, then the real window search and
// the real system under Wine.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <winstring.h>

#include <iostream>
#include <string>
#include <vector>

#include "channel_support.h"
#include "data_transfer.h"
#include "share_plugin.h"
#include "tavrin/plugins/share.h"
#include "winrt_share.h"

namespace tavrin::plugins {
namespace {

using engine::EncodableMap;
using engine::EncodableValue;
using testing::Call;
using testing::TestMessenger;
namespace rt = winrt;

// A COM object owned by the test: counts references (starting with the test's own) and is never
// deleted by Release, so a test can check that every reference it handed out came back.
template <typename Interface, const GUID& kIid>
class FakeUnknown : public Interface {
 public:
  // A match on IUnknown or kIid returns the same pointer with one reference added, which the
  // caller must give back. Other ids go to QueryOther, so a fake with a second interface overrides
  // that hook instead of this method.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (iid == IID_IUnknown || iid == kIid) {
      *object = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    return QueryOther(iid, object);
  }
  // Plain arithmetic, not interlocked, so the counts are reliable only while calls come from one
  // thread.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  // Nothing is deleted at zero, because the fakes are members or locals of a test. One Release too
  // many therefore shows up as a count below 1 instead of a freed object.
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  // Hook for interfaces beyond IUnknown and kIid. It clears the out pointer before failing, as COM
  // requires of a refused QueryInterface.
  virtual HRESULT QueryOther(REFIID, void** object) {
    *object = nullptr;
    return E_NOINTERFACE;
  }

  // Starts at 1 for the test's own reference, so a count back at 1 means everything handed out was
  // released.
  ULONG references = 1;
};

// Adds the three IInspectable methods as refusals. QueryInterface still does not answer for
// IInspectable's own id, only for IUnknown and kIid.
template <typename Interface, const GUID& kIid>
class FakeInspectable : public FakeUnknown<Interface, kIid> {
 public:
  HRESULT STDMETHODCALLTYPE GetIids(ULONG*, IID**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetRuntimeClassName(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTrustLevel(TrustLevel*) override { return E_NOTIMPL; }
};

// Follows the COM rule for out parameters: the reference is added before the pointer leaves, and
// the receiver owes one Release.
template <typename T>
T* Handed(T* object) {
  object->AddRef();
  return object;
}

// The length comes from the HSTRING itself, so embedded nulls survive the copy. A null HSTRING is
// the valid empty string and gives an empty result.
std::wstring Text(HSTRING text) {
  UINT32 length = 0;
  const wchar_t* raw = ::WindowsGetStringRawBuffer(text, &length);
  return std::wstring(raw, length);
}

class FakeUri : public FakeInspectable<rt::IUriRuntimeClass, rt::kIidUriRuntimeClass> {
 public:
  std::wstring text;
};

class FakeProperties
    : public FakeInspectable<rt::IDataPackagePropertySet, rt::kIidDataPackagePropertySet> {
 public:
  HRESULT STDMETHODCALLTYPE get_Title(HSTRING*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) override {
    title = Text(value);
    return S_OK;
  }
  std::wstring title;
};

class FakePackage;

class FakePackage2 : public FakeInspectable<rt::IDataPackage2, rt::kIidDataPackage2> {
 public:
  HRESULT STDMETHODCALLTYPE SetApplicationLink(rt::IUriRuntimeClass*) override { return E_NOTIMPL; }
  // Records the pointer even when web_link_result is a failure, and takes no reference. Tests may
  // compare the address with the FakeUri they own, but it says nothing about lifetime.
  HRESULT STDMETHODCALLTYPE SetWebLink(rt::IUriRuntimeClass* value) override {
    web_link = value;
    return web_link_result;
  }
  rt::IUriRuntimeClass* web_link = nullptr;
  HRESULT web_link_result = S_OK;
};

class FakePackage : public FakeInspectable<rt::IDataPackage, rt::kIidDataPackage> {
 public:
  // package2 is a separate object with its own count, so a reference taken through here has to be
  // checked on package2 and not on the package. With with_package2 off, the package looks like one
  // that lacks the second interface.
  HRESULT QueryOther(REFIID iid, void** object) override {
    if (with_package2 && iid == rt::kIidDataPackage2) {
      *object = Handed(&package2);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  HRESULT STDMETHODCALLTYPE GetView(IInspectable**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Properties(rt::IDataPackagePropertySet** value) override {
    *value = Handed(&properties);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestedOperation(INT32*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_RequestedOperation(INT32) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_OperationCompleted(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_OperationCompleted(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_Destroyed(IUnknown*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetData(HSTRING, IInspectable*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetDataProvider(HSTRING, IUnknown*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetText(HSTRING) override { return E_NOTIMPL; }
  // Keeps the bare address without a reference, like SetWebLink. A null here after a request means
  // this slot was not used.
  HRESULT STDMETHODCALLTYPE SetUri(rt::IUriRuntimeClass* value) override {
    uri = value;
    return S_OK;
  }

  bool with_package2 = true;
  FakePackage2 package2;
  FakeProperties properties;
  rt::IUriRuntimeClass* uri = nullptr;
};

class FakeRequest : public FakeInspectable<rt::IDataRequest, rt::kIidDataRequest> {
 public:
  HRESULT STDMETHODCALLTYPE get_Data(rt::IDataPackage** value) override {
    *value = Handed(&package);
    return S_OK;
  }
  FakePackage package;
};

class FakeArgs
    : public FakeInspectable<rt::IDataRequestedEventArgs, rt::kIidDataRequestedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_Request(rt::IDataRequest** value) override {
    *value = Handed(&request);
    return S_OK;
  }
  FakeRequest request;
};

class FakeManager : public FakeInspectable<rt::IDataTransferManager, rt::kIidDataTransferManager> {
 public:
  // A refused subscription returns before the handler is stored or referenced, so nothing has to
  // be undone. A successful one holds a reference until remove_DataRequested, as a real event
  // source does. There is room for a single handler.
  HRESULT STDMETHODCALLTYPE add_DataRequested(rt::IDataRequestedHandler* value,
                                              EventRegistrationToken* token) override {
    if (add_result != S_OK) return add_result;
    handler = Handed(value);
    // Incremented before use: from 40 the first subscription gets token 41 and the next one 42.
    token->value = ++next_token;
    added.push_back(token->value);
    return S_OK;
  }
  // The token is recorded but not matched against the current subscription. Tests compare the
  // removed and added lists to see that the right token came back.
  HRESULT STDMETHODCALLTYPE remove_DataRequested(EventRegistrationToken token) override {
    removed.push_back(token.value);
    if (handler != nullptr) handler->Release();
    handler = nullptr;
    return S_OK;
  }
  // Fires DataRequested as the share sheet does.
  HRESULT Request(FakeArgs& args) {
    // Without a subscription this returns an error, so a test's S_OK assertion fails cleanly
    // instead of calling through a null handler.
    return handler != nullptr ? handler->Invoke(this, &args) : E_UNEXPECTED;
  }

  rt::IDataRequestedHandler* handler = nullptr;
  HRESULT add_result = S_OK;
  INT64 next_token = 40;
  std::vector<INT64> added;
  std::vector<INT64> removed;
};

class FakeInterop
    : public FakeUnknown<rt::IDataTransferManagerInterop, rt::kIidDataTransferManagerInterop> {
 public:
  // The window is recorded before any failure is considered, so refused attempts are counted too.
  // The size of windows tells how often a manager was asked for.
  HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID iid, void** object) override {
    windows.push_back(window);
    if (get_result != S_OK) return get_result;
    if (iid != rt::kIidDataTransferManager) return E_NOINTERFACE;
    *object = Handed(&manager);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ShowShareUIForWindow(HWND window) override {
    // Recorded before the result is returned, so shown also lists windows whose sheet was refused.
    shown.push_back(window);
    return show_result;
  }

  FakeManager manager;
  HRESULT get_result = S_OK;
  HRESULT show_result = S_OK;
  std::vector<HWND> windows;
  std::vector<HWND> shown;
};

// What the stand-in system hands out, replaced before each test.
struct FakeSystem {
  FakeInterop interop;
  FakeUri uri;
  HRESULT activation_result = S_OK;
  int activations = 0;
  HWND window = reinterpret_cast<HWND>(0x1234);
};
FakeSystem* g_system = nullptr;

HRESULT FakeGetInterop(rt::IDataTransferManagerInterop** interop) {
  // Counted before the failure check, so zero proves that no attempt was made at all.
  ++g_system->activations;
  if (g_system->activation_result != S_OK) return g_system->activation_result;
  *interop = Handed(&g_system->interop);
  return S_OK;
}
HRESULT FakeCreateUri(HSTRING text, rt::IUriRuntimeClass** result) {
  // The same FakeUri is handed out each time, so text holds the link of the latest call only.
  g_system->uri.text = Text(text);
  *result = Handed(&g_system->uri);
  return S_OK;
}
HWND FakeFindWindow() { return g_system->window; }

class ShareTest : public ::testing::Test {
 protected:
  ShareTest() { g_system = &system_; }
  ~ShareTest() override { g_system = nullptr; }

  // Takes any value as the arguments, so tests can also send malformed ones. Share wraps the
  // normal case, a map with a "uri" string.
  testing::Reply ShareWith(const EncodableValue& arguments) {
    return Call(messenger_, kShareChannelName, "shareUri", arguments);
  }
  testing::Reply Share(const std::string& uri) { return ShareWith(EncodableMap{{"uri", uri}}); }

  // Call this after plugin_.reset(), since a live plugin may still hold the manager or a
  // subscription. A count above 1 is a leaked reference, and one below 1 is an extra Release.
  void ExpectAllReferencesReturned() {
    EXPECT_EQ(system_.interop.references, 1u);
    EXPECT_EQ(system_.interop.manager.references, 1u);
    EXPECT_EQ(system_.uri.references, 1u);
    EXPECT_EQ(args_.references, 1u);
    EXPECT_EQ(args_.request.references, 1u);
    EXPECT_EQ(args_.request.package.references, 1u);
    EXPECT_EQ(args_.request.package.package2.references, 1u);
    EXPECT_EQ(args_.request.package.properties.references, 1u);
  }

  FakeSystem system_;
  FakeArgs args_;
  TestMessenger messenger_;
  // Declared last so that it is destroyed first, while the messenger and the fakes it may still
  // have to release are alive.
  std::unique_ptr<SharePlugin> plugin_ = std::make_unique<SharePlugin>(
      &messenger_, CreateWinRtShareTarget({&FakeGetInterop, &FakeCreateUri, &FakeFindWindow}));
};

TEST_F(ShareTest, ShowsTheSheetOfTheWindowAndFillsTheRequestWithTheLink) {
  // The name ends in three Cyrillic letters of two UTF-8 bytes each. The pair d0 90 is U+0410, the
  // first escape in the wide copy, so widening byte by byte would give six characters instead of
  // three and fail the comparison.
  const std::string uri = "https://tavrin.example/invite?code=A1&name=\xd0\x90\xd0\xbd\xd1\x8f";
  const std::wstring wide = L"https://tavrin.example/invite?code=A1&name=\u0410\u043d\u044f";
  const auto reply = Share(uri);
  ASSERT_TRUE(reply.success) << reply.code << ": " << reply.message.value_or("");
  EXPECT_TRUE(reply.value.IsNull());
  // Exactly one entry each: the manager was fetched once and the sheet shown once, both for the
  // window that FakeFindWindow reported.
  EXPECT_EQ(system_.interop.windows, std::vector<HWND>{system_.window});
  EXPECT_EQ(system_.interop.shown, std::vector<HWND>{system_.window});

  // The reply arrives before this point. The package is filled only when DataRequested fires, so
  // the link has to outlive the channel call.
  ASSERT_EQ(system_.interop.manager.Request(args_), S_OK);
  EXPECT_EQ(args_.request.package.properties.title, wide);
  EXPECT_EQ(system_.uri.text, wide);
  EXPECT_EQ(args_.request.package.package2.web_link, &system_.uri);
  // The web-link slot took the link, so the plain URI slot must stay untouched.
  EXPECT_EQ(args_.request.package.uri, nullptr);

  // A second share reuses the subscription and carries the new link.
  ASSERT_TRUE(Share("https://tavrin.example/second").success);
  // Still one lookup and one subscription after two shares, while the sheet was shown twice.
  EXPECT_EQ(system_.interop.windows.size(), 1u);
  EXPECT_EQ(system_.interop.manager.added.size(), 1u);
  EXPECT_EQ(system_.interop.shown.size(), 2u);
  ASSERT_EQ(system_.interop.manager.Request(args_), S_OK);
  EXPECT_EQ(args_.request.package.properties.title, L"https://tavrin.example/second");

  // Destroying the plugin must remove the subscription with the token it was given, which also
  // releases the handler.
  plugin_.reset();
  EXPECT_EQ(system_.interop.manager.removed, system_.interop.manager.added);
  ExpectAllReferencesReturned();
}

TEST_F(ShareTest, WithoutTheWebLinkSlotTheLinkGoesToTheUriSlot) {
  // Makes the package refuse IDataPackage2, which leaves SetUri as the only way to pass the link.
  args_.request.package.with_package2 = false;
  ASSERT_TRUE(Share("mailto:friend@tavrin.example").success);
  ASSERT_EQ(system_.interop.manager.Request(args_), S_OK);
  EXPECT_EQ(args_.request.package.uri, &system_.uri);

  // A link the web-link slot refuses falls back the same way.
  FakeArgs refusing;
  refusing.request.package.package2.web_link_result = E_INVALIDARG;
  ASSERT_EQ(system_.interop.manager.Request(refusing), S_OK);
  EXPECT_EQ(refusing.request.package.uri, &system_.uri);
  plugin_.reset();
  ExpectAllReferencesReturned();
}

TEST_F(ShareTest, AnotherWindowGetsItsOwnSubscription) {
  ASSERT_TRUE(Share("https://tavrin.example/a").success);
  // FakeFindWindow reads this at call time, so the next share sees a different window without a
  // new plugin.
  system_.window = reinterpret_cast<HWND>(0x5678);
  ASSERT_TRUE(Share("https://tavrin.example/b").success);
  EXPECT_EQ(system_.interop.windows,
            (std::vector<HWND>{reinterpret_cast<HWND>(0x1234), reinterpret_cast<HWND>(0x5678)}));
  // The first window's token, 41, is given back once the second window is used. At this point 42
  // is still active, and it goes when the plugin is destroyed.
  EXPECT_EQ(system_.interop.manager.removed, std::vector<INT64>{41});
  EXPECT_EQ(system_.interop.manager.added, (std::vector<INT64>{41, 42}));
  plugin_.reset();
  ExpectAllReferencesReturned();
}

TEST_F(ShareTest, FailuresAreErrorAnswers) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing and change only the
    // system they are given.
    void (*arrange)(FakeSystem&);
    const char* code;
  };
  // The code depends on how far the share got. Failing to find a window, the service or the
  // window's manager is kShareUnavailable; once the manager is there, a refused subscription or
  // sheet is kShareFailed.
  const Case cases[] = {
      {"no window", [](FakeSystem& s) { s.window = nullptr; }, kShareUnavailable},
      {"no share service", [](FakeSystem& s) { s.activation_result = REGDB_E_CLASSNOTREG; },
       kShareUnavailable},
      {"window refused", [](FakeSystem& s) { s.interop.get_result = E_INVALIDARG; },
       kShareUnavailable},
      {"subscription refused", [](FakeSystem& s) { s.interop.manager.add_result = E_FAIL; },
       kShareFailed},
      {"sheet refused", [](FakeSystem& s) { s.interop.show_result = E_ACCESSDENIED; },
       kShareFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets fresh fakes, so one case's failure setting and counts do not leak into the
    // next.
    FakeSystem system;
    g_system = &system;
    c.arrange(system);
    {
      // The inner block destroys the plugin before the counts below are read, so they show what
      // remains after teardown on an error path.
      TestMessenger messenger;
      SharePlugin plugin(
          &messenger, CreateWinRtShareTarget({&FakeGetInterop, &FakeCreateUri, &FakeFindWindow}));
      const auto reply = Call(messenger, kShareChannelName, "shareUri",
                              EncodableMap{{"uri", "https://x.example"}});
      ASSERT_TRUE(reply.received);
      EXPECT_FALSE(reply.success);
      EXPECT_EQ(reply.code, c.code);
      EXPECT_TRUE(reply.message && !reply.message->empty());
    }
    EXPECT_EQ(system.interop.references, 1u);
    EXPECT_EQ(system.interop.manager.references, 1u);
  }
  // The last local system is gone by now, so the pointer must return to the fixture's own.
  g_system = &system_;
}

TEST_F(ShareTest, ArgumentsMustBeANonEmptyUtf8Uri) {
  // Besides missing, empty and wrongly typed values, two rows hold invalid UTF-8. A lone c3
  // announces a second byte that never comes, and ed a0 80 would decode to U+D800, a surrogate,
  // which UTF-8 does not allow.
  const std::vector<EncodableValue> bad{EncodableMap{},
                                        EncodableMap{{"uri", ""}},
                                        EncodableMap{{"uri", 3}},
                                        EncodableMap{{"url", "https://tavrin.example/"}},
                                        EncodableMap{{"uri", "https://x.example/\xc3"}},
                                        EncodableMap{{"uri", "https://x.example/\xed\xa0\x80"}},
                                        EncodableValue("https://tavrin.example/")};
  for (const auto& arguments : bad) {
    const auto reply = ShareWith(arguments);
    ASSERT_TRUE(reply.received);
    EXPECT_EQ(reply.code, kShareBadArguments);
  }
  // Bad arguments must be refused before the share service is touched, not after a failed attempt.
  EXPECT_EQ(system_.activations, 0);
  EXPECT_TRUE(Call(messenger_, kShareChannelName, "share", EncodableValue()).not_implemented);
}

// Real windows from here on.
HWND CreateTestWindow(DWORD style, HWND parent = nullptr) {
  // The static initializer registers the class on the first call only, since registering the same
  // name again would fail.
  static const wchar_t* kClass = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"TavrinShareTestWindow";
    RegisterClassW(&window_class);
    return L"TavrinShareTestWindow";
  }();
  // The styles passed by the tests lack WS_VISIBLE, so the windows exist without appearing on
  // screen.
  return CreateWindowExW(0, kClass, L"share test", style, 0, 0, 200, 100, parent, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

TEST(ShareWindowTest, FindsTheFramedTopLevelWindowOfTheThread) {
  // Three of these four must be passed over: popup has no frame, owned has an owner, and child is
  // not top-level. popup is created first, so taking the first window created would give the wrong
  // answer.
  const HWND popup = CreateTestWindow(WS_POPUP);
  const HWND framed = CreateTestWindow(WS_OVERLAPPEDWINDOW);
  const HWND owned = CreateTestWindow(WS_OVERLAPPEDWINDOW, framed);
  const HWND child = CreateTestWindow(WS_CHILD, framed);
  ASSERT_TRUE(popup && framed && owned && child);
  EXPECT_EQ(FindThreadTopLevelWindow(), framed);
  // Destroying framed also destroys its owned and child windows, so only popup needs its own call.
  DestroyWindow(framed);
  DestroyWindow(popup);
  EXPECT_EQ(FindThreadTopLevelWindow(), nullptr);
}

// The real system: Wine has no share sheet, so this shows only that the answer is a proper one.
// On Windows 10 and later the sheet would open for the window.
TEST(ShareSystemTest, TheRealSystemAnswersTheCall) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const HWND window = CreateTestWindow(WS_OVERLAPPEDWINDOW);
  ASSERT_NE(window, nullptr);
  {
    // The plugin and its target live in this block so that they are released before the window is
    // destroyed and COM is shut down.
    TestMessenger messenger;
    SharePlugin plugin(&messenger, CreatePlatformShareTarget());
    const auto reply = Call(messenger, kShareChannelName, "shareUri",
                            EncodableMap{{"uri", "https://tavrin.example/invite?code=A1"}});
    ASSERT_TRUE(reply.received);
    std::cout << "real share: "
              << (reply.success ? std::string("success")
                                : reply.code + " (" + reply.message.value_or("") + ")")
              << std::endl;
    // Success is accepted as well, because the outcome depends on the system. A failure must still
    // carry one of the two share codes.
    if (!reply.success) {
      EXPECT_TRUE(reply.code == kShareUnavailable || reply.code == kShareFailed) << reply.code;
    }
  }
  DestroyWindow(window);
  CoUninitialize();
}

}  // namespace
}  // namespace tavrin::plugins

// The few Windows Runtime interfaces of the share sheet, declared here because mingw-w64 ships no
// header for them. Each declares its methods in the interface's own vtable order, and only as far
// as the last method this plugin calls; identifiers are the interfaces' published IIDs. The
// handler's IID is the one the Windows Runtime derives for
// TypedEventHandler<DataTransferManager, DataRequestedEventArgs>.
#pragma once

#include <windows.h>
// After windows.h.
#include <eventtoken.h>
#include <hstring.h>
#include <inspectable.h>

namespace tavrin::plugins::winrt {

// Windows.Foundation.Uri; its members are not needed, only the object.
struct IUriRuntimeClass : IInspectable {};

// A Uri cannot be created without its text, so it comes from this factory rather than from plain
// activation. As with the other interface pointers returned here, the caller releases the result.
struct IUriRuntimeClassFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateUri(HSTRING uri, IUriRuntimeClass** instance) = 0;
};

// The getter is declared only to hold its slot: without it, put_Title would call get_Title's
// entry.
struct IDataPackagePropertySet : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Title(HSTRING* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Title(HSTRING value) = 0;
};

// Calls go by position: IUnknown and IInspectable take slots 0 to 5, so GetView is slot 6 and
// SetUri slot 17. Removing or reordering a line would make the later calls reach the wrong method
// with the wrong arguments, and the compiler would not notice.
struct IDataPackage : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE GetView(IInspectable** view) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Properties(IDataPackagePropertySet** value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_RequestedOperation(INT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_RequestedOperation(INT32 value) = 0;
  // Handlers are typed as plain IUnknown here, as in SetDataProvider; a pointer has the same size
  // whatever its type, so the slot keeps its shape.
  virtual HRESULT STDMETHODCALLTYPE add_OperationCompleted(IUnknown* handler,
                                                           EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_OperationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE add_Destroyed(IUnknown* handler,
                                                  EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_Destroyed(EventRegistrationToken token) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetData(HSTRING format, IInspectable* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetDataProvider(HSTRING format, IUnknown* provider) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetText(HSTRING value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetUri(IUriRuntimeClass* value) = 0;
};

// A separate interface of the same data package object, reached with QueryInterface from
// IDataPackage and released on its own.
struct IDataPackage2 : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE SetApplicationLink(IUriRuntimeClass* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetWebLink(IUriRuntimeClass* value) = 0;
};

struct IDataRequest : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Data(IDataPackage** value) = 0;
};

struct IDataRequestedEventArgs : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE get_Request(IDataRequest** value) = 0;
};

// Declared ahead because the handler and the manager refer to each other.
struct IDataTransferManager;

// TypedEventHandler<DataTransferManager, DataRequestedEventArgs>: a delegate, so IUnknown-based.
struct IDataRequestedHandler : IUnknown {
  // Slot 3, directly after IUnknown's three methods. Deriving the delegate from IInspectable would
  // move it to slot 6, and the system would call the wrong entry.
  virtual HRESULT STDMETHODCALLTYPE Invoke(IDataTransferManager* sender,
                                           IDataRequestedEventArgs* args) = 0;
};

// The token filled in by add_DataRequested is what remove_DataRequested needs to detach that
// handler.
struct IDataTransferManager : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE add_DataRequested(IDataRequestedHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE remove_DataRequested(EventRegistrationToken token) = 0;
};

// Lets a desktop program reach the share sheet of one of its windows.
struct IDataTransferManagerInterop : IUnknown {
  // Answers with the manager tied to this window; riid names the interface wanted, here
  // kIidDataTransferManager.
  virtual HRESULT STDMETHODCALLTYPE GetForWindow(HWND window, REFIID riid, void** manager) = 0;
  virtual HRESULT STDMETHODCALLTYPE ShowShareUIForWindow(HWND window) = 0;
};

// The interfaces above carry no uuid of their own for __uuidof, so these constants are passed
// explicitly. A wrong digit still compiles and shows only at run time, as E_NOINTERFACE.
inline constexpr GUID kIidUriRuntimeClass = {
    0x9e365e57, 0x48b2, 0x4160, {0x95, 0x6f, 0xc7, 0x38, 0x51, 0x20, 0xbb, 0xfc}};
inline constexpr GUID kIidUriRuntimeClassFactory = {
    0x44a9796f, 0x723e, 0x4fdf, {0xa2, 0x18, 0x03, 0x3e, 0x75, 0xb0, 0xc0, 0x84}};
inline constexpr GUID kIidDataPackagePropertySet = {
    0xcd1c93eb, 0x4c4c, 0x443a, {0xa8, 0xd3, 0xf5, 0xc2, 0x41, 0xe9, 0x16, 0x89}};
inline constexpr GUID kIidDataPackage = {
    0x61ebf5c7, 0xefea, 0x4346, {0x95, 0x54, 0x98, 0x1d, 0x7e, 0x19, 0x8f, 0xfe}};
inline constexpr GUID kIidDataPackage2 = {
    0x041c1fe9, 0x2409, 0x45e1, {0xa5, 0x38, 0x4c, 0x53, 0xee, 0xee, 0x04, 0xa7}};
inline constexpr GUID kIidDataRequest = {
    0x4341ae3b, 0xfc12, 0x4e53, {0x8c, 0x02, 0xac, 0x71, 0x4c, 0x41, 0x5a, 0x27}};
inline constexpr GUID kIidDataRequestedEventArgs = {
    0xcb8ba807, 0x6ac5, 0x43c9, {0x8a, 0xc5, 0x9b, 0xa2, 0x32, 0x16, 0x31, 0x82}};
// The handler object has to answer to this IID in its own QueryInterface. It is computed from the
// type arguments, so a handler for other types needs another value.
inline constexpr GUID kIidDataRequestedHandler = {
    0xec6f9cc8, 0x46d0, 0x5e0e, {0xb4, 0xd2, 0x7d, 0x77, 0x73, 0xae, 0x37, 0xa0}};
inline constexpr GUID kIidDataTransferManager = {
    0xa5caee9b, 0x8708, 0x49d1, {0x8d, 0x36, 0x67, 0xd2, 0x5a, 0x8d, 0xa0, 0x0c}};
inline constexpr GUID kIidDataTransferManagerInterop = {
    0x3a3dcd6c, 0x3eab, 0x43dc, {0xbc, 0xde, 0x45, 0x67, 0x1c, 0xe8, 0x00, 0xc8}};

// The activation factory of this class is also where IDataTransferManagerInterop is obtained.
inline constexpr const wchar_t* kDataTransferManagerClass =
    L"Windows.ApplicationModel.DataTransfer.DataTransferManager";
// Names the class whose activation factory provides IUriRuntimeClassFactory; the runtime takes
// such names as an HSTRING.
inline constexpr const wchar_t* kUriClass = L"Windows.Foundation.Uri";

}  // namespace tavrin::plugins::winrt

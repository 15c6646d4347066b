// The system share sheet for the host window, reached from a desktop program through the
// DataTransferManager's interop interface. The system calls go through a table so tests can stand
// in for the Windows Runtime.
#pragma once

#include <windows.h>

#include <memory>

#include "data_transfer.h"
#include "share_target.h"

namespace tavrin::plugins {

struct ShareSystem {
  // The DataTransferManager's activation factory, as its interop interface.
  HRESULT (*get_interop)(winrt::IDataTransferManagerInterop** interop);
  // A Windows.Foundation.Uri for `uri`.
  HRESULT (*create_uri)(HSTRING uri, winrt::IUriRuntimeClass** result);
  // The top-level window to share from; null when there is none.
  HWND (*find_window)();

  static ShareSystem System();
};

// The calling thread's top-level window: the active one, or else a framed, unowned window of the
// thread, visible ones first. Plugins get no window from the engine; the host window is created on
// the platform thread, which is where channel calls arrive.
HWND FindThreadTopLevelWindow();

std::unique_ptr<ShareTarget> CreateWinRtShareTarget(ShareSystem system);

}  // namespace tavrin::plugins

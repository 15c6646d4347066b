// Fills the service registry at start-up, in a fixed order.
#pragma once

#include <QCoroTask>
#include <memory>

namespace tavrin {

class PreferencesStore;
class ScaffoldMessengerKey;

// Registers every service. The preferences store opened by the localization facility is the one
// instance both store services obtain.
QCoro::Task<void> setUpDI(ScaffoldMessengerKey* scaffoldMessengerKey,
                          std::shared_ptr<PreferencesStore> preferencesStore);

}  // namespace tavrin

// A method channel to the host, awaited as a task. An error answer raises PlatformError with the
// host's code and message; a call nobody answers raises MissingPluginError.
#pragma once

#include <QCoroTask>
#include <QString>

#include "tavrin/engine/binary_messenger.h"
#include "tavrin/engine/encodable_value.h"

namespace tavrin {

class PlatformChannel {
 public:
  // Without a messenger, the engine binding's is used.
  explicit PlatformChannel(QString name, engine::BinaryMessenger* messenger = nullptr);

  const QString& name() const { return name_; }

  QCoro::Task<engine::EncodableValue> invoke(QString method,
                                             engine::EncodableValue arguments = {}) const;

 private:
  QString name_;
  engine::BinaryMessenger* messenger_;
};

}  // namespace tavrin

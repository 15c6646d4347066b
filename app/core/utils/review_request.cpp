/*
 * Sends one call over the review channel and turns a standard exception from it into a single
 * debug line.
 */
#include "core/utils/review_request.h"

#include <QDebug>

#include "core/platform/platform_channel.h"
#include "core/utils/errors.h"

namespace tavrin {

QCoro::Task<void> requestReview(engine::BinaryMessenger* messenger) {
  const PlatformChannel channel(QString::fromLatin1(kReviewChannelName), messenger);
  // Filled by either handler; the success path returns before it is printed.
  QString failure;
  try {
    co_await channel.invoke(QStringLiteral("requestReview"));
    co_return;
  } catch (const AppError& error) {
    failure = error.typeName() + QLatin1Char('(') + error.message() + QLatin1Char(')');
  } catch (const std::exception& error) {
    failure = typeNameOf(error);
  }
  qDebug().noquote() << QStringLiteral("Failed to request review: ") + failure;
}

}  // namespace tavrin

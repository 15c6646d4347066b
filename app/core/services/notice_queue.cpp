/*
 * Shows notices in order of arrival, with a single-shot timer that calls next() when the current
 * one's time is up. enqueue() starts the chain when nothing is showing, and next() carries it on
 * until the queue is empty.
 */
#include "core/services/notice_queue.h"

namespace tavrin {

NoticeQueue::NoticeQueue(QObject* parent) : QObject(parent) {
  _timer.setSingleShot(true);
  _timer.setInterval(kDefaultDisplayTimeMs);
  connect(&_timer, &QTimer::timeout, this, &NoticeQueue::next);
}

void NoticeQueue::setDisplayTime(int milliseconds) {
  if (milliseconds == _timer.interval()) return;
  _timer.setInterval(milliseconds);
  emit displayTimeChanged();
}

void NoticeQueue::enqueue(const QString& message, const QUrl& icon, const QColor& background) {
  if (message.isEmpty()) return;
  _waiting.push_back({message, icon, background});
  if (showing()) {
    emit pendingChanged();
    return;
  }
  next();
}

void NoticeQueue::next() {
  const bool hadWaiting = !_waiting.empty();
  if (!hadWaiting) {
    _timer.stop();
    if (!showing()) return;
    _current = {};
    emit currentChanged();
    return;
  }
  _current = std::move(_waiting.front());
  _waiting.pop_front();
  // Starting a running timer restarts it, so a notice brought up early still gets its full time.
  _timer.start();
  emit currentChanged();
  emit pendingChanged();
}

}  // namespace tavrin

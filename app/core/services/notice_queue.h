// The queue behind the notice pill: one notice shown at a time for its display time, the next
// waiting until the current one is gone. QML shows `message`, `icon` and `background`; the
// service hands notices in through enqueue().
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <deque>

namespace tavrin {

class NoticeQueue : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // Empty while nothing is shown.
  Q_PROPERTY(QString message READ message NOTIFY currentChanged)
  Q_PROPERTY(QUrl icon READ icon NOTIFY currentChanged)
  Q_PROPERTY(QColor background READ background NOTIFY currentChanged)
  Q_PROPERTY(bool showing READ showing NOTIFY currentChanged)
  // Notices waiting behind the current one.
  Q_PROPERTY(int pending READ pending NOTIFY pendingChanged)
  Q_PROPERTY(int displayTime READ displayTime WRITE setDisplayTime NOTIFY displayTimeChanged)

 public:
  static constexpr int kDefaultDisplayTimeMs = 4000;

  explicit NoticeQueue(QObject* parent = nullptr);

  QString message() const { return _current.message; }
  QUrl icon() const { return _current.icon; }
  QColor background() const { return _current.background; }
  bool showing() const { return !_current.message.isEmpty(); }
  int pending() const { return static_cast<int>(_waiting.size()); }
  int displayTime() const { return _timer.interval(); }
  void setDisplayTime(int milliseconds);

  // Shows the notice at once when none is showing, else queues it. An empty message is nothing
  // to show and is dropped.
  Q_INVOKABLE void enqueue(const QString& message, const QUrl& icon, const QColor& background);
  // Ends the current notice now (its display time is up): the next one shows, if any.
  Q_INVOKABLE void next();

 signals:
  void currentChanged();
  void pendingChanged();
  void displayTimeChanged();

 private:
  struct Notice {
    QString message;
    QUrl icon;
    QColor background;
  };

  Notice _current;
  std::deque<Notice> _waiting;
  QTimer _timer;
};

}  // namespace tavrin

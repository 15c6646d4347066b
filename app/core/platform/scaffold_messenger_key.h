// The key of the screen-level notice host: created once at start-up, handed to the notice service
// and to the shell, so notices can be shown from any service without a screen at hand.
#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickItem>

namespace tavrin {

class ScaffoldMessengerKey : public QObject {
  Q_OBJECT

 public:
  // Null until the shell has built its notice host, and again after it is gone.
  QQuickItem* host() const { return host_; }
  void setHost(QQuickItem* host) {
    if (host_ == host) return;
    host_ = host;
    emit hostChanged();
  }

 signals:
  void hostChanged();

 private:
  QPointer<QQuickItem> host_;
};

}  // namespace tavrin

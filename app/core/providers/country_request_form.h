// The add-country sheet's own state: the typed name, whether it may be sent, which request the
// sheet is waiting for and what its answer means. The sheet binds its field and button to this
// holder; the servers provider runs the request, and its answers for names this sheet did not
// send (or sent before it was reopened) are not this sheet's business.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

namespace tavrin {

// The calls the sheet makes. Built over the servers provider and the notice service unless a test
// hands in its own.
struct CountryRequestSteps {
  // True while a country request runs, this sheet's or not.
  std::function<bool()> isRequesting;
  std::function<void(const QString& countryName)> request;
  // Shows an error notice with the translated text of `key`.
  std::function<void(const QString& key)> showError;

  static CountryRequestSteps application();
};

class CountryRequestForm : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The field's text as typed; it stays after a refusal so that the user can send it again.
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  // The name that would be sent: the text without surrounding spaces.
  Q_PROPERTY(QString countryName READ countryName NOTIFY changed)
  Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
  // True from this sheet's submission until its answer.
  Q_PROPERTY(bool awaitingAnswer READ awaitingAnswer NOTIFY changed)

 public:
  // The notice for a refused or failed request.
  static constexpr const char* kFailedKey = "add_country_request_failed";

  explicit CountryRequestForm(QObject* parent = nullptr);
  CountryRequestForm(CountryRequestSteps steps, QObject* parent = nullptr);

  QString text() const { return _text; }
  void setText(const QString& text);
  QString countryName() const { return _text.trimmed(); }
  bool canSubmit() const { return !countryName().isEmpty(); }
  bool awaitingAnswer() const { return !_pendingName.isEmpty(); }

  // Sends the name, unless it is blank or a request runs: its answer decides what comes next.
  Q_INVOKABLE void submit();

 public slots:
  // The servers provider's answer for `countryName`.
  void onRequestFinished(const QString& countryName, bool accepted);

 signals:
  void changed();
  // The request this sheet sent went through; the sheet thanks the user.
  void succeeded();

 private:
  CountryRequestSteps _steps;
  QString _text;
  QString _pendingName;
};

}  // namespace tavrin

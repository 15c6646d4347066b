// One row of the language screen and the switch it starts. Every row hears how a switch ended;
// only the row that started it acts on that: it leaves the screen when the language changed, and
// says so and stays when it did not.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <functional>

namespace tavrin {

// The calls a row makes. Built over the localization facility, the router and the notice
// service unless a test hands in its own.
struct LanguageChoiceSteps {
  // True while a switch runs, this row's or another's.
  std::function<bool()> isSwitching;
  std::function<void(const QString& tag)> switchTo;
  // Leaves the language screen.
  std::function<void()> leave;
  // Shows an error notice with the translated text of `key`.
  std::function<void(const QString& key)> showError;

  static LanguageChoiceSteps application();
};

class LanguageChoice : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The row's language ("ar-AE").
  Q_PROPERTY(QString tag READ tag WRITE setTag NOTIFY tagChanged)
  // True from this row's choice until its switch is over.
  Q_PROPERTY(bool choosing READ choosing NOTIFY choosingChanged)

 public:
  // The notice for a switch that could not be made.
  static constexpr const char* kFailedKey = "language_switch_failed";

  // Over the running application, listening to the localization facility.
  explicit LanguageChoice(QObject* parent = nullptr);
  LanguageChoice(LanguageChoiceSteps steps, QObject* parent = nullptr);

  QString tag() const { return _tag; }
  void setTag(const QString& tag);
  bool choosing() const { return _choosing; }

  // Switches to this row's language, unless a switch runs already.
  Q_INVOKABLE void choose();

 public slots:
  // The localization facility's outcome of the switch that was running.
  void onSwitched(bool switched);

 signals:
  void tagChanged();
  void choosingChanged();
  // Told before the switch starts, so the screen can refuse a second choice.
  void chosen();
  // The switch this row started could not be made: the screen stays and takes choices again.
  void failed();

 private:
  LanguageChoiceSteps _steps;
  QString _tag;
  bool _choosing = false;
};

}  // namespace tavrin

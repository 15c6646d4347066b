// What the two sign-in screens decide for themselves, apart from the account state they share:
// which step each screen started and so which outcome it acts on, the text it sends (trimmed or
// cleaned), when a press is ignored because a step is running, and where a finished step leads.
// The screens bind their fields to these holders and call them; the holders call the user
// provider and the router through small seams that tests replace.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tavrin {

// The calls a sign-in screen makes. Built over the user provider and the router unless a test
// hands in its own.
struct SignInSteps {
  // True while any sign-in step runs; a press meanwhile is ignored.
  std::function<bool()> isBusy;
  std::function<void(const QString& email)> sendCode;
  std::function<void(const QString& code, const QString& device, const QString& email)> verifyCode;
  std::function<void(const QString& email)> resendCode;
  std::function<void()> signInWithGoogle;
  std::function<void()> cancelGoogle;
  std::function<void(const QString& routeName, const QVariantMap& query)> pushNamed;
  std::function<void(const QString& location)> go;

  // The running application's user provider and router.
  static SignInSteps application();
};

// The e-mail screen: the address field, the e-mail step and Google.
class LoginFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  // The field's text as typed.
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
  Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
  // True from a Google press on this screen until its outcome: what the busy overlay can cancel.
  Q_PROPERTY(bool googleSigningIn READ googleSigningIn NOTIFY changed)

 public:
  // The device the code screen is opened for.
  static constexpr const char* kDevice = "WINDOWS";

  // Over the running application, listening to the user provider's outcomes.
  explicit LoginFlow(QObject* parent = nullptr);
  LoginFlow(SignInSteps steps, QObject* parent = nullptr);

  QString email() const { return _email; }
  void setEmail(const QString& email);
  // Something is typed; an address of spaces only still goes to the check, which refuses it.
  bool canContinue() const { return !_email.isEmpty(); }
  bool googleSigningIn() const { return _googleAttempts > 0; }

  // Asks for a code for the trimmed address, unless nothing is typed or a step runs.
  Q_INVOKABLE void continueWithEmail();
  Q_INVOKABLE void continueWithGoogle();
  // Gives up this screen's Google sign-in; nothing when none runs.
  Q_INVOKABLE void cancelGoogle();

 public slots:
  // The user provider's outcomes; only the steps this screen started count.
  void onCodeRequestFinished(bool codeSent);
  void onGoogleSignInFinished(bool signedIn);

 signals:
  void changed();

 private:
  SignInSteps _steps;
  QString _email;
  bool _awaitingCode = false;
  QString _sentTo;
  int _googleAttempts = 0;
};

// The code screen: the six characters, the sign-in with them and another code.
class VerifyCodeFlow : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString email READ email WRITE setEmail NOTIFY changed)
  Q_PROPERTY(QString device READ device WRITE setDevice NOTIFY changed)
  // The code field's text.
  Q_PROPERTY(QString code READ code WRITE setCode NOTIFY changed)
  Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)
  Q_PROPERTY(int codeLength READ codeLength CONSTANT)

 public:
  static constexpr int kCodeLength = 6;

  explicit VerifyCodeFlow(QObject* parent = nullptr);
  VerifyCodeFlow(SignInSteps steps, QObject* parent = nullptr);

  QString email() const { return _email; }
  void setEmail(const QString& email);
  QString device() const { return _device; }
  void setDevice(const QString& device);
  QString code() const { return _code; }
  void setCode(const QString& code);
  bool canContinue() const { return _code.size() == kCodeLength; }
  int codeLength() const { return kCodeLength; }

  // Signs in with the code once all its characters are there and no step runs.
  Q_INVOKABLE void verify();
  // Another code to the same address; the countdown decides when this may be called.
  Q_INVOKABLE void resend();

  // A code as the field keeps it: spaces and dashes (of any kind) dropped, as pasted codes carry
  // them between groups, and cut to `length` characters. Letters and digits stay as they are.
  static QString cleanCode(const QString& text, int length = kCodeLength);

 public slots:
  void onVerifyFinished(bool signedIn);

 signals:
  void changed();

 private:
  SignInSteps _steps;
  QString _email;
  QString _device;
  QString _code;
  bool _awaitingSignIn = false;
};

// Keeps a code field's text clean as it changes, typed or pasted: see VerifyCodeFlow::cleanCode.
class CodeFilter : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(int length READ length WRITE setLength NOTIFY lengthChanged)

 public:
  explicit CodeFilter(QObject* parent = nullptr) : QObject(parent) {}

  int length() const { return _length; }
  void setLength(int length);

  Q_INVOKABLE QString clean(const QString& text) const {
    return VerifyCodeFlow::cleanCode(text, _length);
  }

 signals:
  void lengthChanged();

 private:
  int _length = VerifyCodeFlow::kCodeLength;
};

}  // namespace tavrin

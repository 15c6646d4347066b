/*
 * Turns presses on the sign-in screens into calls through SignInSteps, and the outcomes into
 * navigation. A press first passes the busy check, and for the e-mail and code steps a text check,
 * then marks its step as awaited and starts it. The matching finished slot clears that mark and
 * moves on only when the step succeeded. An outcome that finds no mark set is ignored.
 */
#include "core/providers/sign_in_flow.h"

#include "core/providers/user_provider.h"
#include "router/app_router.h"

namespace tavrin {
namespace {

// Both screens listen to the same provider; each acts only on what it started.
template <typename Flow>
void listenToUserProvider(Flow* flow) {
  UserProvider* provider = UserProvider::create(nullptr, nullptr);
  // Decided at compile time: the slots of the other flow type would not compile against this
  // pointer. Passing the flow as context ends each connection when the flow is destroyed.
  if constexpr (std::is_same_v<Flow, LoginFlow>) {
    QObject::connect(provider, &UserProvider::loginWithEmailFinished, flow,
                     &LoginFlow::onCodeRequestFinished);
    QObject::connect(provider, &UserProvider::googleSignInFinished, flow,
                     &LoginFlow::onGoogleSignInFinished);
  } else {
    QObject::connect(provider, &UserProvider::verifyCodeFinished, flow,
                     &VerifyCodeFlow::onVerifyFinished);
  }
}

// U+2212, the minus sign, is a math symbol in Unicode and not dash punctuation, so the category
// test alone would let it through.
bool isDropped(QChar c) {
  return c.isSpace() || c.category() == QChar::Punctuation_Dash || c == QChar(0x2212);
}

}  // namespace

SignInSteps SignInSteps::application() {
  // Looked up at each call: the holders outlive no provider, but may be built before a test has
  // put its own in place.
  const auto user = [] { return UserProvider::create(nullptr, nullptr); };
  const auto router = [] { return AppRouter::create(nullptr, nullptr); };
  SignInSteps steps;
  steps.isBusy = [user] { return user()->isLoading(); };
  steps.sendCode = [user](const QString& email) { user()->startLoginWithEmail(email); };
  steps.verifyCode = [user](const QString& code, const QString& device, const QString& email) {
    user()->startVerifyCode(code, device, email);
  };
  steps.resendCode = [user](const QString& email) { user()->startResendVerificationCode(email); };
  steps.signInWithGoogle = [user] { user()->startGoogleSignIn(); };
  steps.cancelGoogle = [user] { user()->cancelGoogleSignIn(); };
  steps.pushNamed = [router](const QString& name, const QVariantMap& query) {
    router()->pushNamed(name, query);
  };
  steps.go = [router](const QString& location) { router()->go(location); };
  return steps;
}

// Only this constructor connects to the provider; a flow built with its own steps needs its
// finished slots called directly.
LoginFlow::LoginFlow(QObject* parent) : LoginFlow(SignInSteps::application(), parent) {
  listenToUserProvider(this);
}

LoginFlow::LoginFlow(SignInSteps steps, QObject* parent)
    : QObject(parent), _steps(std::move(steps)) {}

void LoginFlow::setEmail(const QString& email) {
  if (email == _email) return;
  _email = email;
  emit changed();
}

void LoginFlow::continueWithEmail() {
  if (!canContinue() || _steps.isBusy()) return;
  // Kept apart from the field, which may be edited while the request runs: the code screen must
  // open for the address the code went to.
  _sentTo = _email.trimmed();
  _awaitingCode = true;
  _steps.sendCode(_sentTo);
}

void LoginFlow::continueWithGoogle() {
  if (_steps.isBusy()) return;
  // A count, not a flag: with two attempts open, the first outcome takes it from 2 to 1 and
  // googleSigningIn stays true until the second.
  ++_googleAttempts;
  emit changed();
  _steps.signInWithGoogle();
}

// The count is left alone here; it drops when the outcome is reported.
void LoginFlow::cancelGoogle() {
  if (_googleAttempts > 0) _steps.cancelGoogle();
}

void LoginFlow::onCodeRequestFinished(bool codeSent) {
  if (!_awaitingCode) return;
  _awaitingCode = false;
  if (codeSent) {
    _steps.pushNamed(QStringLiteral("verify-code"),
                     {{QStringLiteral("email"), _sentTo},
                      {QStringLiteral("device"), QString::fromLatin1(kDevice)}});
  }
}

void LoginFlow::onGoogleSignInFinished(bool signedIn) {
  if (_googleAttempts == 0) return;
  --_googleAttempts;
  emit changed();
  if (signedIn) _steps.go(QStringLiteral("/main"));
}

VerifyCodeFlow::VerifyCodeFlow(QObject* parent)
    : VerifyCodeFlow(SignInSteps::application(), parent) {
  listenToUserProvider(this);
}

VerifyCodeFlow::VerifyCodeFlow(SignInSteps steps, QObject* parent)
    : QObject(parent), _steps(std::move(steps)) {}

void VerifyCodeFlow::setEmail(const QString& email) {
  if (email == _email) return;
  _email = email;
  emit changed();
}

void VerifyCodeFlow::setDevice(const QString& device) {
  if (device == _device) return;
  _device = device;
  emit changed();
}

void VerifyCodeFlow::setCode(const QString& code) {
  if (code == _code) return;
  _code = code;
  emit changed();
}

void VerifyCodeFlow::verify() {
  if (!canContinue() || _steps.isBusy()) return;
  _awaitingSignIn = true;
  _steps.verifyCode(cleanCode(_code), _device, _email);
}

void VerifyCodeFlow::resend() { _steps.resendCode(_email); }

void VerifyCodeFlow::onVerifyFinished(bool signedIn) {
  if (!_awaitingSignIn) return;
  _awaitingSignIn = false;
  if (signedIn) _steps.go(QStringLiteral("/main"));
}

// Dropped characters do not count towards the length: with length 6, "12-3 45 67" loses its dash
// and spaces, is full at the 6 and gives "123456", leaving out the 7.
QString VerifyCodeFlow::cleanCode(const QString& text, int length) {
  QString clean;
  clean.reserve(qMin(text.size(), length));
  for (const QChar c : text) {
    if (clean.size() == length) break;
    if (!isDropped(c)) clean.append(c);
  }
  return clean;
}

void CodeFilter::setLength(int length) {
  if (length == _length) return;
  _length = length;
  emit lengthChanged();
}

}  // namespace tavrin

// The look of the interface: the colour palette, the text styles of TavrinVpnStyles and the fonts
// behind them. QML reads them through the `AppPalette`, `TavrinVpnStyles` and `Theme` singletons.
#pragma once

#include <QtQml/qqmlregistration.h>

#include <QColor>
#include <QObject>
#include <QString>
#include <QUrl>

class QQmlEngine;
class QJSEngine;

namespace tavrin {

// One text style; sizes are font sizes in design units, `height` the line
// height as a multiple of the size (0: the font's own). No style carries a
// colour.
struct TextStyle {
  Q_GADGET
  Q_PROPERTY(QString family MEMBER family CONSTANT)
  Q_PROPERTY(qreal size MEMBER size CONSTANT)
  Q_PROPERTY(int weight MEMBER weight CONSTANT)
  Q_PROPERTY(qreal height MEMBER height CONSTANT)
  Q_PROPERTY(qreal letterSpacing MEMBER letterSpacing CONSTANT)
  Q_PROPERTY(bool underline MEMBER underline CONSTANT)

 public:
  QString family;
  qreal size = 14;
  int weight = 400;
  qreal height = 0;
  qreal letterSpacing = 0;
  bool underline = false;
};

// Fonts shipped with the app (assets/fonts), in the weights the styles use.
inline constexpr const char* kInterFamily = "Inter";
inline constexpr const char* kPoppinsFamily = "Poppins";

// The button variants: the main call to action, and the confirming button of a
// destructive choice.
enum class RoundButtonVariant { primary, secondary };
enum class SignInButtonVariant { google };
// Spinner sizes; the screens use `medium`.
enum class LoaderVariant { medium };

QColor backgroundColor(RoundButtonVariant variant);
// The spinner's square size and stroke width in design units.
qreal loaderSize(LoaderVariant variant);
qreal loaderStrokeWidth(LoaderVariant variant);

// `AppPalette` in QML, where Qt Quick's own `Palette` takes the plain name.
class Palette : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(AppPalette)
  QML_SINGLETON
  Q_PROPERTY(QColor mainText READ mainText CONSTANT)
  Q_PROPERTY(QColor bodyText READ bodyText CONSTANT)
  Q_PROPERTY(QColor secondaryText READ secondaryText CONSTANT)
  Q_PROPERTY(QColor hintText READ hintText CONSTANT)
  Q_PROPERTY(QColor placeholder READ placeholder CONSTANT)
  Q_PROPERTY(QColor accentGreen READ accentGreen CONSTANT)
  Q_PROPERTY(QColor lightGreen READ lightGreen CONSTANT)
  Q_PROPERTY(QColor amber READ amber CONSTANT)
  Q_PROPERTY(QColor warningRed READ warningRed CONSTANT)
  Q_PROPERTY(QColor lightRed READ lightRed CONSTANT)
  Q_PROPERTY(QColor border READ border CONSTANT)
  Q_PROPERTY(QColor divider READ divider CONSTANT)
  Q_PROPERTY(QColor splashBackground READ splashBackground CONSTANT)
  Q_PROPERTY(QColor noticeBox READ noticeBox CONSTANT)
  Q_PROPERTY(QColor copyBlue READ copyBlue CONSTANT)
  Q_PROPERTY(QColor googleLabel READ googleLabel CONSTANT)
  Q_PROPERTY(QColor cardShadow READ cardShadow CONSTANT)
  Q_PROPERTY(QColor white READ white CONSTANT)

 public:
  using QObject::QObject;

  static QColor mainText() { return QColor::fromRgba(0xFF1F1F22); }
  static QColor bodyText() { return QColor::fromRgba(0xCC1F1F22); }
  static QColor secondaryText() { return QColor::fromRgba(0x991F1F22); }
  static QColor hintText() { return QColor::fromRgba(0x661F1F22); }
  static QColor placeholder() { return QColor::fromRgba(0x331F1F22); }
  static QColor accentGreen() { return QColor::fromRgba(0xFF84B84C); }
  static QColor lightGreen() { return QColor::fromRgba(0xFFE6F1DB); }
  static QColor amber() { return QColor::fromRgba(0xFFECA412); }
  static QColor warningRed() { return QColor::fromRgba(0xFFE25A5A); }
  static QColor lightRed() { return QColor::fromRgba(0xFFFCEBEB); }
  static QColor border() { return QColor::fromRgba(0xFFE2E2E2); }
  static QColor divider() { return QColor::fromRgba(0x99E2E2E2); }
  static QColor splashBackground() { return QColor::fromRgba(0xFFFBFAFC); }
  static QColor noticeBox() { return QColor::fromRgba(0xFFF6F6F5); }
  static QColor copyBlue() { return QColor::fromRgba(0xFF3B82F6); }
  static QColor googleLabel() { return QColor::fromRgba(0xFF4B5768); }
  static QColor cardShadow() { return QColor::fromRgba(0x0F000000); }
  static QColor white() { return QColor::fromRgba(0xFFFFFFFF); }
};

class TavrinVpnStyles : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON
  Q_PROPERTY(tavrin::TextStyle titleLarge READ titleLarge CONSTANT)
  Q_PROPERTY(tavrin::TextStyle titleMedium READ titleMedium CONSTANT)
  Q_PROPERTY(tavrin::TextStyle connectionButtonText READ connectionButtonText CONSTANT)
  Q_PROPERTY(tavrin::TextStyle titleSmall READ titleSmall CONSTANT)
  Q_PROPERTY(tavrin::TextStyle subtitleText READ subtitleText CONSTANT)
  Q_PROPERTY(tavrin::TextStyle bodyVariant READ bodyVariant CONSTANT)
  Q_PROPERTY(tavrin::TextStyle buttonTextVariant READ buttonTextVariant CONSTANT)
  Q_PROPERTY(tavrin::TextStyle link READ link CONSTANT)
  Q_PROPERTY(tavrin::TextStyle footerLink READ footerLink CONSTANT)
  Q_PROPERTY(tavrin::TextStyle dialogTitle READ dialogTitle CONSTANT)
  Q_PROPERTY(tavrin::TextStyle dialogBody READ dialogBody CONSTANT)
  Q_PROPERTY(tavrin::TextStyle menuItemTitle READ menuItemTitle CONSTANT)
  Q_PROPERTY(tavrin::TextStyle profileNameText READ profileNameText CONSTANT)
  Q_PROPERTY(tavrin::TextStyle cardSubtitle READ cardSubtitle CONSTANT)
  Q_PROPERTY(tavrin::TextStyle tabBarItem READ tabBarItem CONSTANT)
  Q_PROPERTY(tavrin::TextStyle securityTitleText READ securityTitleText CONSTANT)
  Q_PROPERTY(tavrin::TextStyle securityStatusText READ securityStatusText CONSTANT)
  Q_PROPERTY(tavrin::TextStyle timerExtraLarge READ timerExtraLarge CONSTANT)

 public:
  using QObject::QObject;

  // Each style is built once, on first use, and shared from then on.
  static const TextStyle& titleLarge();
  static const TextStyle& titleMedium();
  static const TextStyle& connectionButtonText();
  static const TextStyle& titleSmall();
  static const TextStyle& subtitleText();
  static const TextStyle& bodyVariant();
  static const TextStyle& buttonTextVariant();
  static const TextStyle& link();
  static const TextStyle& footerLink();
  static const TextStyle& dialogTitle();
  static const TextStyle& dialogBody();
  static const TextStyle& menuItemTitle();
  static const TextStyle& profileNameText();
  static const TextStyle& cardSubtitle();
  static const TextStyle& tabBarItem();
  static const TextStyle& securityTitleText();
  static const TextStyle& securityStatusText();
  static const TextStyle& timerExtraLarge();
};

// Asset locations and the fonts, for QML.
class Theme : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_SINGLETON

 public:
  using QObject::QObject;

  // A file URL for "assets/..." below the engine's assets folder.
  Q_INVOKABLE static QUrl asset(const QString& path);
  // An image source that draws the single-colour SVG `path` in `color` (a
  // source-in tint).
  Q_INVOKABLE static QUrl tintedIcon(const QString& path, const QColor& color);

  // The folder that holds "assets/..."; set at start-up, or by tests.
  static void setAssetsRoot(const QString& root);
  static QString assetsRoot();

  // The variants for QML, by name ("primary", "medium"); an unknown name gives
  // the first value.
  Q_INVOKABLE static QColor roundButtonColor(const QString& variant);
  Q_INVOKABLE static qreal loaderSize(const QString& variant);
  Q_INVOKABLE static qreal loaderStrokeWidth(const QString& variant);

  // Registers the shipped fonts; answers how many font files were loaded.
  static int loadFonts();
};

}  // namespace tavrin

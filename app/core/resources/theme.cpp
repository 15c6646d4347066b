/*
 * Supplies the interface's text styles, variant colours, spinner measures, asset URLs and fonts.
 * Each style accessor fills a function-local static through one helper and hands out a reference
 * to it. Asset URLs and font loading share one assets root, which has to be set before either is
 * used.
 */
#include "core/resources/theme.h"

#include <QDir>
#include <QFontDatabase>

namespace tavrin {
namespace {

// Shared by the whole process. Changing it affects later asset() calls, but not URLs already
// handed out or fonts already loaded.
QString g_assetsRoot;

// height is a multiple of size: titleLarge with 24 and 1.16 gives lines of 27.84 units. Callers
// that leave out the last two arguments get no extra spacing and no underline.
TextStyle style(const char* family, qreal size, int weight, qreal height, qreal letterSpacing = 0,
                bool underline = false) {
  return TextStyle{QString::fromLatin1(family), size, weight, height, letterSpacing, underline};
}

}  // namespace

const TextStyle& TavrinVpnStyles::titleLarge() {
  static const TextStyle s = style(kInterFamily, 24, 600, 1.16);
  return s;
}
const TextStyle& TavrinVpnStyles::titleMedium() {
  static const TextStyle s = style(kInterFamily, 18, 500, 1.33);
  return s;
}
const TextStyle& TavrinVpnStyles::connectionButtonText() {
  static const TextStyle s = style(kInterFamily, 18, 500, 1.33);
  return s;
}
const TextStyle& TavrinVpnStyles::titleSmall() {
  static const TextStyle s = style(kPoppinsFamily, 16, 500, 1.6);
  return s;
}
const TextStyle& TavrinVpnStyles::subtitleText() {
  static const TextStyle s = style(kInterFamily, 12, 400, 1.92);
  return s;
}
const TextStyle& TavrinVpnStyles::bodyVariant() {
  static const TextStyle s = style(kInterFamily, 16, 400, 1.5);
  return s;
}
const TextStyle& TavrinVpnStyles::buttonTextVariant() {
  static const TextStyle s = style(kInterFamily, 16, 500, 1.5, 0.15);
  return s;
}
const TextStyle& TavrinVpnStyles::link() {
  static const TextStyle s = style(kInterFamily, 16, 400, 1.25, 0, true);
  return s;
}
const TextStyle& TavrinVpnStyles::footerLink() {
  static const TextStyle s = style(kInterFamily, 14, 400, 1.15, 0, true);
  return s;
}
const TextStyle& TavrinVpnStyles::dialogTitle() {
  static const TextStyle s = style(kPoppinsFamily, 18, 600, 1.27);
  return s;
}
const TextStyle& TavrinVpnStyles::dialogBody() {
  static const TextStyle s = style(kInterFamily, 16, 400, 1.25);
  return s;
}
const TextStyle& TavrinVpnStyles::menuItemTitle() {
  static const TextStyle s = style(kInterFamily, 16, 400, 1.39);
  return s;
}
const TextStyle& TavrinVpnStyles::profileNameText() {
  static const TextStyle s = style(kInterFamily, 16, 500, 1.56);
  return s;
}
const TextStyle& TavrinVpnStyles::cardSubtitle() {
  static const TextStyle s = style(kPoppinsFamily, 12, 400, 1.6);
  return s;
}
const TextStyle& TavrinVpnStyles::tabBarItem() {
  static const TextStyle s = style(kInterFamily, 12, 400, 1.33, 0.4);
  return s;
}
const TextStyle& TavrinVpnStyles::securityTitleText() {
  static const TextStyle s = style(kInterFamily, 28, 600, 1.2);
  return s;
}
const TextStyle& TavrinVpnStyles::securityStatusText() {
  static const TextStyle s = style(kInterFamily, 16, 500, 1.75);
  return s;
}
const TextStyle& TavrinVpnStyles::timerExtraLarge() {
  // Height 0 keeps the font's own line height instead of a multiple of 54.
  static const TextStyle s = style(kPoppinsFamily, 54, 500, 0);
  return s;
}

QColor backgroundColor(RoundButtonVariant variant) {
  switch (variant) {
    case RoundButtonVariant::primary:
      return Palette::accentGreen();
    case RoundButtonVariant::secondary:
      return Palette::warningRed();
  }
  // Reached only by a value outside the enumerators, such as one made by a cast; it falls back to
  // the primary colour.
  return Palette::accentGreen();
}

qreal loaderSize(LoaderVariant variant) {
  switch (variant) {
    case LoaderVariant::medium:
      return 32;
  }
  return 32;
}

qreal loaderStrokeWidth(LoaderVariant variant) {
  switch (variant) {
    case LoaderVariant::medium:
      return 3;
  }
  return 3;
}

QColor Theme::roundButtonColor(const QString& variant) {
  // The match is exact and case-sensitive: "Secondary" or an empty name gives the primary colour.
  return backgroundColor(variant == QStringLiteral("secondary") ? RoundButtonVariant::secondary
                                                                : RoundButtonVariant::primary);
}

// The argument is ignored because the enum has a single size. The tavrin:: qualifier is needed,
// since the plain name would find this member instead of the free function.
qreal Theme::loaderSize(const QString&) { return tavrin::loaderSize(LoaderVariant::medium); }

qreal Theme::loaderStrokeWidth(const QString&) {
  return tavrin::loaderStrokeWidth(LoaderVariant::medium);
}

QUrl Theme::asset(const QString& path) {
  // filePath() joins a relative path to the root but returns an absolute path unchanged.
  return QUrl::fromLocalFile(QDir(g_assetsRoot).filePath(path));
}

QUrl Theme::tintedIcon(const QString& path, const QColor& color) {
  // The provider reads the colour as #AARRGGBB, then the asset path.
  QUrl url;
  url.setScheme(QStringLiteral("image"));
  url.setHost(QStringLiteral("tinted"));
  url.setPath(QLatin1Char('/') + color.name(QColor::HexArgb).mid(1) + QLatin1Char('/') + path);
  return url;
}

void Theme::setAssetsRoot(const QString& root) { g_assetsRoot = root; }

QString Theme::assetsRoot() { return g_assetsRoot; }

int Theme::loadFonts() {
  // -1 means not yet run. Later calls return the first count, even after the assets root has
  // changed.
  static int loaded = -1;
  if (loaded >= 0) return loaded;
  // Set before the folder is read, so a missing or empty folder counts as a finished run with 0
  // fonts.
  loaded = 0;
  const QDir fonts(QDir(g_assetsRoot).filePath(QStringLiteral("assets/fonts")));
  const QStringList files =
      fonts.entryList({QStringLiteral("*.otf"), QStringLiteral("*.ttf")}, QDir::Files);
  for (const QString& file : files) {
    // addApplicationFont() returns -1 for a file it cannot load; that file is left out of the
    // count and the loop goes on.
    if (QFontDatabase::addApplicationFont(fonts.filePath(file)) >= 0) ++loaded;
  }
  return loaded;
}

}  // namespace tavrin

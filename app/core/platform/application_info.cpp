#include "core/platform/application_info.h"

#include <QPointer>
#include <QTimer>

#include "tavrin/build_config.h"

namespace tavrin {

PackageInfo PackageInfo::current() {
  return PackageInfo{QString::fromUtf8(build_config::kAppVersion),
                     QString::fromUtf8(build_config::kBuildNumber)};
}

QString ApplicationInfo::formatVersion(const PackageInfo& info) {
  return info.version + QStringLiteral(" (") + info.buildNumber + QLatin1Char(')');
}

void ApplicationInfo::read() {
  // The timer belongs to this object: it never fires for an object that is gone.
  QTimer::singleShot(0, this, [this] {
    const QString text = formatVersion(PackageInfo::current());
    if (text == _versionText) return;
    _versionText = text;
    emit changed();
  });
}

}  // namespace tavrin

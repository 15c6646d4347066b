// A window with the app's QML module, for loading single components.
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "core/platform/localization.h"
#include "core/platform/preferences_store.h"
#include "core/platform/ui_scale.h"
#include "core/resources/theme.h"
#include "core/utils/extensions.h"

namespace tavrin::test {

// Shows a window and builds QML snippets inside it for tests to click and inspect. The constructor
// installs the scale and localization instances and the assets root before load() can create any
// item. Created items stay alive until the fixture goes.
class QmlFixture {
 public:
  QmlFixture() {
    UiScale::setInstance(&scale);
    Localization::setInstance(&i18n);
    Theme::setAssetsRoot(QString::fromLocal8Bit(qgetenv("TAVRIN_BUNDLE_DIR")) +
                         QStringLiteral("/data/app_assets"));
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The engine takes ownership of the provider.
    engine.addImageProvider(QString::fromLatin1(TintedIconProvider::kId), new TintedIconProvider);
    window.resize(390, 844);
    window.show();
  }

  // Builds `qml` (a document importing QtQuick and Tavrin.Ui) inside the
  // window.
  QQuickItem* load(const QByteArray& qml) {
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Tavrin.Ui\n" + qml,
                      QUrl(QStringLiteral("qrc:/test.qml")));
    auto* item = qobject_cast<QQuickItem*>(component.create());
    if (item == nullptr) qWarning().noquote() << component.errorString();
    if (item != nullptr) {
      // This sets only the visual parent, which doesn't own the item; `items` does.
      item->setParentItem(window.contentItem());
      items.emplace_back(item);
    }
    return item;
  }

  // Declared before the members built from its path.
  QTemporaryDir folder;
  PreferencesStore preferences{folder.filePath(QStringLiteral("preferences.ini"))};
  // Without texts every key shows as itself.
  Localization i18n{&preferences, folder.path()};
  UiScale scale{nullptr};
  QQmlEngine engine;
  QQuickWindow window;
  // Declared last, so destroyed first, while window and engine still exist.
  std::vector<std::unique_ptr<QQuickItem>> items;
};

}  // namespace tavrin::test

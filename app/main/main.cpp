// The app library's entry point, called by the engine on the UI thread.
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>

#include "tavrin/engine/qt/app_runtime.h"

extern "C" Q_DECL_EXPORT int tavrin_app_main(tavrin::engine::AppRuntime* runtime) {
  QQmlComponent component(runtime->qmlEngine, QUrl(QStringLiteral("qrc:/Tavrin/Ui/ui/Root.qml")));
  auto* root = qobject_cast<QQuickItem*>(component.create());
  if (root == nullptr) {
    std::fprintf(stderr, "app: %s\n", qPrintable(component.errorString()));
    return 1;
  }
  QQuickItem* content = runtime->window->contentItem();
  root->setParent(content);
  root->setParentItem(content);
  root->setSize(content->size());
  QObject::connect(content, &QQuickItem::widthChanged, root,
                   [root, content] { root->setWidth(content->width()); });
  QObject::connect(content, &QQuickItem::heightChanged, root,
                   [root, content] { root->setHeight(content->height()); });
  return 0;
}

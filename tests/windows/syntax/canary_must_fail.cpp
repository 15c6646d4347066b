// Must NOT compile: the syntax tier checks that this misspelt member is reported, so that a broken
// compiler invocation cannot pass every unit unnoticed. It uses what the Windows engine uses.
#include <windows.h>

#include <QQuickView>
#include <QWindow>

void Canary(HWND parent) {
  QQuickView view;
  QWindow* host = QWindow::fromWinId(reinterpret_cast<WId>(parent));
  view.setParent(host);
  SetParent(reinterpret_cast<HWND>(view.winId()), parent);
  view.bogus();
}

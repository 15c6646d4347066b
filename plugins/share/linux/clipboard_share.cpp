// Linux desktops have no share sheet: the link goes to the clipboard, from where the user pastes
// it wherever they want to share it.
#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include "share_target.h"
#include "tavrin/plugins/share.h"

namespace tavrin::plugins {
namespace {

class ClipboardShareTarget : public ShareTarget {
 public:
  std::optional<ShareError> ShareUri(const std::string& uri) override {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
      return ShareError{kShareUnavailable, "There is no clipboard without a graphical session"};
    }
    QGuiApplication::clipboard()->setText(QString::fromStdString(uri), QClipboard::Clipboard);
    return std::nullopt;
  }
};

}  // namespace

std::unique_ptr<ShareTarget> CreatePlatformShareTarget() {
  return std::make_unique<ClipboardShareTarget>();
}

}  // namespace tavrin::plugins

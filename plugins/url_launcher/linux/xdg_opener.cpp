// Opens URLs with xdg-open, which hands them to the desktop's default application. The URL is
// its one argument, passed without a shell.
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include "url_opener.h"

namespace tavrin::plugins {
namespace {

class XdgOpener : public UrlOpener {
 public:
  // Looked up at every call: an opener installed while the program runs is found.
  bool CanOpen(const std::string&) override { return !OpenerPath().isEmpty(); }

  bool Open(const std::string& url) override {
    const QString program = OpenerPath();
    if (program.isEmpty()) return false;
    return QProcess::startDetached(program, {QString::fromStdString(url)});
  }

 private:
  static QString OpenerPath() { return QStandardPaths::findExecutable(QStringLiteral("xdg-open")); }
};

}  // namespace

std::unique_ptr<UrlOpener> CreatePlatformUrlOpener() { return std::make_unique<XdgOpener>(); }

}  // namespace tavrin::plugins

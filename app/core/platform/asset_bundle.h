// Read access to the files shipped under the assets folder. Texts are read once and kept: the
// documents and other bundled texts never change while the app runs.
#pragma once

#include <QString>

namespace tavrin {

class AssetBundle {
 public:
  // The UTF-8 text of `path` ("assets/html/tos.html") below the assets root. Throws
  // FileNotFoundError when the file is missing or unreadable.
  static QString loadString(const QString& path);

  // Forgets what was read; for tests that change the assets root.
  static void clearCache();
};

}  // namespace tavrin

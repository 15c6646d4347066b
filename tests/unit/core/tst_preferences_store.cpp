/*
 * Checks that the settings store answers from memory at once and brings its changes to an INI file
 * afterwards. Setters and remove() return tasks that finish with the write, while getters return
 * an optional that is empty for an absent or unusable value. Persistence is proved by opening a
 * second store on the same path after the first is gone.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/platform/preferences_store.h"
#include "core/utils/errors.h"
#include "task_runner.h"

using namespace tavrin;

class TestPreferencesStore : public QObject {
  Q_OBJECT

 private slots:
  void writesAreReadableAtOnceAndPersisted() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    {
      PreferencesStore store(path);
      QVERIFY(!store.getString("locale"));
      // The task is kept so that the checks below can run before it is awaited. The other two are
      // not awaited, yet their values must be in the file as well.
      auto write = store.setString("locale", "de-DE");
      store.setBool("warning_showed", true);
      // This value does not fit into 32 bits, so a narrower integer anywhere on the way would show
      // up after reopening.
      store.setInt("vpn_start_time", 1765800000123);
      // Visible before anything reached the disk.
      QCOMPARE(store.getString("locale").value_or(""), QString("de-DE"));
      QVERIFY(!QFile::exists(path));
      test::runTask(std::move(write));
      QVERIFY(QFile::exists(path));
    }
    PreferencesStore reopened(path);
    QCOMPARE(reopened.getString("locale").value_or(""), QString("de-DE"));
    QCOMPARE(reopened.getBool("warning_showed"), std::optional<bool>(true));
    QCOMPARE(reopened.getInt("vpn_start_time"), std::optional<qint64>(1765800000123));
  }

  void removalReachesTheDisk() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    {
      PreferencesStore store(path);
      test::runTask(store.setInt("vpn_start_time", 5));
      test::runTask(store.remove("vpn_start_time"));
      QVERIFY(!store.getInt("vpn_start_time"));
    }
    // A fresh store has only the file to go by, so a removal that took effect in memory alone
    // would bring the 5 back.
    QVERIFY(!PreferencesStore(path).getInt("vpn_start_time"));
  }

  void valuesOfAnotherTypeReadAsAbsent() {
    QTemporaryDir dir;
    const QString path = dir.filePath("preferences.ini");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Written by hand, because the typed setters could not produce a number or flag with such a
    // text.
    file.write("[General]\nvpn_start_time=soon\nwarning_showed=maybe\n");
    file.close();
    PreferencesStore store(path);
    QVERIFY(!store.getInt("vpn_start_time"));
    QVERIFY(!store.getBool("warning_showed"));
    // The stored text itself is not lost: only the typed getters reject it, and getString() still
    // returns it.
    QCOMPARE(store.getString("warning_showed").value_or(""), QString("maybe"));
  }

  void unreadableStoreFailsToOpen() {
    QTemporaryDir dir;
    // A folder occupies the file's path, so it cannot be read as one. The constructor throws
    // instead of starting with an empty store.
    QVERIFY(QDir(dir.path()).mkdir("preferences.ini"));
    QVERIFY_THROWS_EXCEPTION(FileSystemError, PreferencesStore(dir.filePath("preferences.ini")));
  }
};

QTEST_GUILESS_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"

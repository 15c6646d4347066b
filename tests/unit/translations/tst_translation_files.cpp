// The shipped language files against the English reference and against the texts the interface
// asks for: a missing key shows the key itself to the user, a lost placeholder shows "{}".
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

#include "core/resources/language.h"

using namespace tavrin;

namespace {

const QString kLanguages = QStringLiteral(APP_SOURCE_DIR "/assets/languages/");

QJsonObject load(const QString& tag) {
  QFile file(kLanguages + tag + ".json");
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll()).object();
}

QStringList placeholders(const QString& text) {
  static const QRegularExpression placeholder(QStringLiteral("\\{[^{}]*\\}"));
  QStringList found;
  for (auto it = placeholder.globalMatch(text); it.hasNext();) found.append(it.next().captured());
  found.sort();
  return found;
}

}  // namespace

class TestTranslationFiles : public QObject {
  Q_OBJECT

 private slots:
  void matchesEnglish_data() {
    QTest::addColumn<QString>("tag");
    for (const LanguageInfo& language : languages()) {
      const QString tag = localeTag(language.language);
      QTest::newRow(qPrintable(tag)) << tag;
    }
  }

  // Same keys, same placeholders, nothing empty, and translated rather than copied.
  void matchesEnglish() {
    QFETCH(QString, tag);
    const QJsonObject english = load(QStringLiteral("en-US"));
    const QJsonObject texts = load(tag);
    QVERIFY2(!texts.isEmpty(), qPrintable(tag + " is missing or not a JSON object"));
    const QStringList keys = texts.keys();
    const QStringList englishKeys = english.keys();
    QCOMPARE(QSet<QString>(keys.begin(), keys.end()),
             QSet<QString>(englishKeys.begin(), englishKeys.end()));
    int copied = 0;
    for (const QString& key : english.keys()) {
      const QString text = texts.value(key).toString();
      QVERIFY2(!text.trimmed().isEmpty(), qPrintable(key + " is empty"));
      QCOMPARE(placeholders(text), placeholders(english.value(key).toString()));
      if (text == english.value(key).toString()) ++copied;
    }
    if (tag != QStringLiteral("en-US")) {
      // Names (the app's, "Google") may stay as they are; whole screens may not.
      QVERIFY2(copied * 5 < english.size(), qPrintable(QString::number(copied) + " copied texts"));
    }
  }

  // Every key the screens ask for exists in the reference file.
  void interfaceKeysExist() {
    const QJsonObject english = load(QStringLiteral("en-US"));
    static const QRegularExpression lookup(QStringLiteral("qsTr\\(\"([a-z0-9_]+)\"\\)"));
    QStringList missing;
    int seen = 0;
    QDirIterator qml(QStringLiteral(APP_SOURCE_DIR "/ui"), {QStringLiteral("*.qml")}, QDir::Files,
                     QDirIterator::Subdirectories);
    while (qml.hasNext()) {
      QFile file(qml.next());
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString source = QString::fromUtf8(file.readAll());
      for (auto it = lookup.globalMatch(source); it.hasNext();) {
        const QString key = it.next().captured(1);
        ++seen;
        if (!english.contains(key)) missing.append(key + " (" + qml.fileName() + ")");
      }
    }
    QVERIFY(seen > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
  }
};

QTEST_GUILESS_MAIN(TestTranslationFiles)
#include "tst_translation_files.moc"

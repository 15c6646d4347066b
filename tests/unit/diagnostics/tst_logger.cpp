/*
 * Checks that a logger prefixes its message with the name of the object's concrete class and emits
 * it as one debug message. The sample classes cover inheritance, templates and an anonymous
 * namespace. A message handler installed by init stores the output in a global list, which the
 * tests compare with the expected line.
 */
#include <QtTest>
#include <functional>

#include "core/utils/logger.h"

namespace tavrin::sample {

class PlainWorker : public Logger {};

class VpnLikeService : public QObject, public Logger {
  Q_OBJECT
};

// Logs from its own method; the tag must still name the derived class.
class BaseProvider : public QObject, public Logger {
  Q_OBJECT

 public:
  void report(const QString& message) const { log(message); }
};

class DerivedProvider : public BaseProvider {
  Q_OBJECT
};

// Its expected tag drops the namespace of Box itself but keeps the one of the argument:
// Box<tavrin::sample::Item>.
template <typename T>
class Box : public Logger {};

struct Item {};

}  // namespace tavrin::sample

namespace {

class HiddenWorker : public tavrin::Logger {};

struct Captured {
  QtMsgType type;
  QString text;
};

// Global because Qt takes the message handler as a plain function pointer, which cannot carry a
// fixture object.
QList<Captured> captured;

void capture(QtMsgType type, const QMessageLogContext&, const QString& text) {
  captured.append({type, text});
}

using LogCall = std::function<void(const QString&)>;

}  // namespace

// Lets QTest store the callable in a data column; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(LogCall)

class TestLogger : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    captured.clear();
    qInstallMessageHandler(capture);
  }
  // Passing null puts Qt's default handler back, so later messages no longer land in the list.
  void cleanup() { qInstallMessageHandler(nullptr); }

  void lineIsConcreteClassNameThenMessage_data() {
    QTest::addColumn<LogCall>("logAs");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line");

    using namespace tavrin::sample;
    QTest::newRow("plain class") << LogCall([](const QString& m) { PlainWorker().log(m); })
                                 << "started"
                                 << "PlainWorker: started";
    QTest::newRow("QObject") << LogCall([](const QString& m) { VpnLikeService().log(m); })
                             << "VPN operation failed: TimeoutError"
                             << "VpnLikeService: VPN operation failed: TimeoutError";
    QTest::newRow("base class method, derived object")
        << LogCall([](const QString& m) { DerivedProvider().report(m); }) << "x"
        << "DerivedProvider: x";
    // The static type here is Logger, so the right tag can only come from the object's runtime
    // type.
    const LogCall throughBase = [](const QString& m) {
      DerivedProvider provider;
      const tavrin::Logger& logger = provider;
      logger.log(m);
    };
    QTest::newRow("through a base reference") << throughBase << "y"
                                              << "DerivedProvider: y";
    QTest::newRow("template keeps its arguments")
        << LogCall([](const QString& m) { Box<Item>().log(m); }) << "z"
        << "Box<tavrin::sample::Item>: z";
    QTest::newRow("anonymous namespace")
        << LogCall([](const QString& m) { HiddenWorker().log(m); }) << "w"
        << "HiddenWorker: w";
    QTest::newRow("message is not quoted or escaped")
        << LogCall([](const QString& m) { PlainWorker().log(m); }) << "say \"hi\"\tnow"
        << "PlainWorker: say \"hi\"\tnow";
    // Guards against wrapping or truncation: the 5000 characters must arrive in a single message.
    QTest::newRow("long message is one unwrapped line")
        << LogCall([](const QString& m) { PlainWorker().log(m); }) << QString(5000, u'a')
        << "PlainWorker: " + QString(5000, u'a');
  }

  void lineIsConcreteClassNameThenMessage() {
    QFETCH(LogCall, logAs);
    QFETCH(QString, message);
    QFETCH(QString, line);

    logAs(message);

    // Exactly one message per call; a line split in two would give 2 here.
    QCOMPARE(captured.size(), 1);
    QCOMPARE(captured.first().type, QtDebugMsg);
    QCOMPARE(captured.first().text, line);
  }

  void tagIsReadableWithoutLogging() {
    tavrin::sample::VpnLikeService service;
    QCOMPARE(service.tag(), QStringLiteral("VpnLikeService"));
    // Reading the tag must not emit a message.
    QVERIFY(captured.isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"

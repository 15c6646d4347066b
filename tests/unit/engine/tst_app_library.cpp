/*
 * Checks how the engine loads an application library and hands control to its entry point. A
 * project supplies the paths and arguments, CreateEngine loads the library, and
 * CreateViewController makes the window and runs the entry point. Failures come back as a null
 * result with a text in the error string. For the successful case the test reads window properties
 * that the loaded application has set.
 */
#include <QGuiApplication>
#include <QQuickWindow>
#include <QtTest>

#include "tavrin/engine/embedding.h"

using namespace tavrin::engine;

class TestAppLibrary : public QObject {
  Q_OBJECT

 private slots:
  void projectIsLaidOutUnderItsRoot() {
    // The separator is passed in, so the backslash layout can be checked on any platform.
    const auto project = EngineProject::FromRoot("data", {"a"}, '\\');
    QCOMPARE(project.assets_path, std::string("data\\app_assets"));
    QCOMPARE(project.icu_data_path, std::string("data\\icudtl.dat"));
    QCOMPARE(project.aot_library_path, std::string("data\\app.so"));
    QVERIFY(project.entrypoint.empty());
    QCOMPARE(project.entrypoint_arguments, std::vector<std::string>{"a"});
  }

  void loadFailuresAreReported_data() {
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing file") << "/nonexistent/data/app.so"
                                  << "is missing";
    QTest::newRow("no entry point") << NO_ENTRY_APP_PATH << "has no entry point tavrin_app_main";
    // This source file exists but is no library, so the failure comes from loading it and not from
    // the missing-file check.
    QTest::newRow("not a library")
        << QFINDTESTDATA("tst_app_library.cpp") << "cannot load the application library";
  }

  void loadFailuresAreReported() {
    QFETCH(QString, library);
    QFETCH(QString, expected);
    EngineProject project = EngineProject::FromRoot("data", {});
    project.aot_library_path = library.toStdString();
    std::string error;
    QVERIFY(CreateEngine(project, &error) == nullptr);
    QVERIFY2(QString::fromStdString(error).contains(expected), error.c_str());
  }

  void entryPointReceivesArgumentsAndAssets() {
    EngineProject project = EngineProject::FromRoot("data", {"--flag", "Ünïcode"});
    project.aot_library_path = FAKE_APP_PATH;
    std::string error;
    auto controller = CreateViewController(300, 600, CreateEngine(project, &error), &error);
    QVERIFY2(controller != nullptr, error.c_str());
    QVERIFY(controller->engine() != nullptr);
    // The native window comes back untyped; the cast relies on the engine using a QQuickWindow.
    auto* window = static_cast<QQuickWindow*>(controller->view()->NativeWindow());
    QCOMPARE(window->property("arguments").toStringList(),
             QStringList({"--flag", QStringLiteral("Ünïcode")}));
    QVERIFY(window->property("hasMessenger").toBool());
    // Relative project paths resolve against the executable's folder, not the current one.
    QCOMPARE(window->property("assetsPath").toString(),
             QCoreApplication::applicationDirPath() + "/data/app_assets");
    QCOMPARE(window->size(), QSize(300, 600));
  }

  void entryPointRefusalFailsTheView() {
    EngineProject project = EngineProject::FromRoot("data", {"--refuse"});
    project.aot_library_path = FAKE_APP_PATH;
    std::string error;
    auto engine = CreateEngine(project, &error);
    // Creating the engine still succeeds, because the entry point runs only when the view is
    // created. There --refuse makes it return 3, and a nonzero result fails the view.
    QVERIFY(engine != nullptr);
    QVERIFY(CreateViewController(300, 600, std::move(engine), &error) == nullptr);
    QVERIFY(QString::fromStdString(error).contains("failed with 3"));
  }

  void viewNeedsAnEngineAndASize() {
    std::string error;
    QVERIFY(CreateViewController(300, 600, nullptr, &error) == nullptr);
    EngineProject project = EngineProject::FromRoot("data", {});
    project.aot_library_path = FAKE_APP_PATH;
    // Engine and library are valid here, so the zero width is the only reason to fail.
    QVERIFY(CreateViewController(0, 600, CreateEngine(project), &error) == nullptr);
  }
};

// Creates a GUI application object, which has to exist before a QQuickWindow is made.
QTEST_MAIN(TestAppLibrary)
#include "tst_app_library.moc"

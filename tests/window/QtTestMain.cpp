// Widget tests need a QApplication; listing them (test discovery at build time) does not.
// The window keeps its workplace in the profile: the tests get a profile of their own, empty
// at the start of every test, so no test sees another's window size and none touches the
// user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class FreshProfile final : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { QSettings().clear(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  // CTest sets the platform; a run by hand on a machine without a display works the same.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY") &&
      !qEnvironmentVariableIsSet("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  const QTemporaryDir profile;
  if (!profile.isValid()) return 1;
  qputenv("XDG_CONFIG_HOME", profile.path().toLocal8Bit());
  QApplication app(argc, argv);
  // The names the program's profile goes by.
  QCoreApplication::setOrganizationName(QStringLiteral("Local AppWizard-Generated Applications"));
  QCoreApplication::setApplicationName(QStringLiteral("Ordevan"));
  ::testing::UnitTest::GetInstance()->listeners().Append(new FreshProfile);
  return RUN_ALL_TESTS();
}

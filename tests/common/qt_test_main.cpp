// main() of the GUI test programs: one QApplication per executable, offscreen,
// standard paths in test mode, and a home folder of its own per process, so
// that no test touches the user's folders and tests running in parallel never
// share a settings file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char** argv)
{
  if(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
  {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QTemporaryDir home;
  if(!home.isValid())
  {
    return 2;
  }
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
  qputenv("XDG_CACHE_HOME", (home.path() + "/.cache").toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
  QStandardPaths::setTestModeEnabled(true);

  QApplication app(argc, argv);
  QApplication::setOrganizationName("VedeviraZidadera");
  QApplication::setApplicationName("Virelle2Tests");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

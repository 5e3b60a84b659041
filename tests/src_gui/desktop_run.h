#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "utils/utils.h"

// Starts the current test again in a child process with `environment`, through
// `wrapper` (a program and its arguments, or nothing to start the test program
// itself); adds a failure unless the child passed.
inline void RunCurrentTestInChild(const QProcessEnvironment& environment, QStringList wrapper = {})
{
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  wrapper << QCoreApplication::applicationFilePath()
          << QString("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name());
  child.start(wrapper.takeFirst(), wrapper);
  const bool finished = child.waitForFinished(120000);
  const QString output = QString::fromUtf8(child.readAll());
  EXPECT_TRUE(finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
      << output.toStdString();
  EXPECT_TRUE(output.contains("[  PASSED  ] 1 test.")) << output.toStdString();
}

// Whether the current test runs in this process. The test programs run
// headless, where the program never opens its dialogs; so in a headless run
// this starts the current test again in a child process on the "minimal"
// platform, where the dialogs open for real and the test answers them, adds
// a failure unless the child passed, and returns false.
inline bool RunsOnDesktop()
{
  if (!IsHeadlessMode()) {
    return true;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "minimal");
  environment.remove("VIRELLE2_INTEGRATION_TESTS");
  RunCurrentTestInChild(environment);
  return false;
}

// Whether the current test runs in this process. Off the X11 platform this
// starts the current test again in a child process on X11 in a virtual
// display (xvfb-run), adds a failure unless the child passed, and returns
// false: key bindings, for one, follow the platform, and the offscreen one
// binds keys that X11 does not.
inline bool RunsOnX11()
{
  if (QGuiApplication::platformName() == "xcb") {
    return true;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "xcb");
  RunCurrentTestInChild(environment, {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"});
  return false;
}

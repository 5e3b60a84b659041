// A child process for the shell tests: logs, crashes or reports headless mode,
// as its first argument says. Its folders come from the XDG variables that the
// test sets.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QGuiApplication>

#include "utils/crash_handler.h"
#include "utils/message_handler.h"
#include "utils/utils.h"

namespace {

// Not instrumented: under the sanitizers the store must reach the crash
// handler as a real fault instead of being reported and ended first.
[[gnu::noinline, gnu::no_sanitize("address", "undefined")]] void CrashBySegmentationFault()
{
  volatile int* volatile nowhere = nullptr;  // volatile twice: the store must stay
  *nowhere = 1;
}

[[gnu::noinline]] void CrashByAbort()
{
  std::abort();
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s log|configure|fatal|segv|abort|segv-unconfigured|headless\n", argv[0]);
    return 2;
  }
  const QByteArray mode = argv[1];
  qInstallMessageHandler(debugHandler);
  QGuiApplication app(argc, argv);
  QGuiApplication::setOrganizationName("VedeviraZidadera");
  QGuiApplication::setApplicationName("Virelle2");

  if (mode == "headless") {
    std::printf("%d\n", IsHeadlessMode() ? 1 : 0);
    return 0;
  }
  if (mode == "log") {
    qDebug("plain debug");
    qInfo("some info");
    qWarning("a warning");
    qCritical("a critical");
    return 0;
  }
  if (mode != "segv-unconfigured") {
    ConfigureBackwardCPP();
  }
  if (mode == "configure") {
    return 0;
  }
  if (mode == "fatal") {
    qFatal("fatal text");
  }
  if (mode == "abort") {
    CrashByAbort();
  }
  CrashBySegmentationFault();
  return 0;
}

// A child process for the shell tests: logs, crashes or reports headless mode,
// as its first argument says. Its folders come from the XDG variables that the
// test sets.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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

[[gnu::noinline]] void CrashByTerminate()
{
  std::terminate();
}

// Memory taken in a thread of its own until none is left, and the
// std::bad_alloc that ends it caught by no one. The address space is capped
// at what the process holds now and 256 MiB more.
[[gnu::noinline]] void CrashByBadAllocInAThread()
{
  long pages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld", &pages) != 1) {
      pages = 0;
    }
    std::fclose(statm);
  }
  const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + 256 * 1024 * 1024;
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  std::thread([] {
    std::vector<std::unique_ptr<char[]>> blocks;
    while (true) {
      blocks.push_back(std::make_unique<char[]>(1024 * 1024));
      blocks.back()[0] = 1;
    }
  }).join();
}

// Crashes in its destructor when armed. Built before main() runs, it is
// destroyed after every static object made later, the crash handler's
// settings among them: the crash comes while static destruction is under way.
struct CrashAtExit
{
  bool armed = false;
  ~CrashAtExit()
  {
    if (armed) {
      CrashBySegmentationFault();
    }
  }
};
CrashAtExit crash_at_exit;

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s log|configure|fatal|segv|segv-at-exit|abort|terminate|bad-alloc-thread|segv-unconfigured|headless\n", argv[0]);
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
  if (mode == "segv-at-exit") {
    crash_at_exit.armed = true;
    return 0;
  }
  if (mode == "fatal") {
    qFatal("fatal text");
  }
  if (mode == "abort") {
    CrashByAbort();
  }
  if (mode == "terminate") {
    CrashByTerminate();
  }
  if (mode == "bad-alloc-thread") {
    CrashByBadAllocInAThread();
  }
  CrashBySegmentationFault();
  return 0;
}

#include "utils/crash_handler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include <ucontext.h>
#include <unistd.h>

#include <backward.hpp>

#include <QDir>
#include <QStandardPaths>
#include <QString>

namespace {

// The settings live in fixed buffers, which static destruction leaves alone:
// a crash while the process ends still finds them whole. A text that does not
// fit is not stored, so that no report goes to a cut-off path.
template <size_t Size>
struct FixedText
{
  char text[Size] = {};

  void set(const std::string& value)
  {
    const size_t length = value.size() < Size ? value.size() : 0;
    std::memcpy(text, value.data(), length);
    text[length] = '\0';
  }
};

FixedText<4096> file_output;
FixedText<256> file_header;

// Memory held back for the handler: a crash may come from memory running
// out, and resolving the trace allocates. Untouched, it costs no RAM.
constexpr size_t kReserveBytes = 64 * 1024 * 1024;

void*& Reserve()
{
  static void* block = nullptr;
  return block;
}

void* FaultAddress(const ucontext_t* context)
{
#if defined(__x86_64__)
  return reinterpret_cast<void*>(context->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return reinterpret_cast<void*>(context->uc_mcontext.pc);
#else
  (void)context;
  return nullptr;
#endif
}

// The trace in backward-cpp's layout, the frame of the fault first.
std::string FormatTrace(backward::StackTrace& trace)
{
  backward::TraceResolver resolver;
  resolver.load_stacktrace(trace);
  std::vector<backward::ResolvedTrace> frames;
  for (size_t i = 0; i < trace.size(); i++) {
    frames.push_back(resolver.resolve(trace[i]));
  }

  backward::Printer printer;
  printer.snippet = true;
  printer.color_mode = backward::ColorMode::never;
  printer.address = true;
  printer.object = false;
  printer.inliner_context_size = 3;
  printer.trace_context_size = 3;
  std::ostringstream out;
  printer.print(frames.begin(), frames.end(), out, trace.thread_id());

  // The printer's header assumes the opposite order.
  std::string text = out.str();
  const std::string last = "most recent call last";
  if (const size_t at = text.find(last); at != std::string::npos) {
    text.replace(at, last.size(), "most recent call first");
  }
  return text;
}

const CrashHandler kCrashHandler;

}  // namespace

CrashHandler::CrashHandler()
{
  // The handler runs on a stack of its own, so that a stack overflow is
  // reported too. The stack is never freed: a signal may come at any time.
  // It is held here, so that leak checkers see it in use.
  const size_t stack_size = 8 * 1024 * 1024;
  Reserve() = std::malloc(kReserveBytes);
  _signal_stack = std::malloc(stack_size);
  if (_signal_stack) {
    stack_t stack{};
    stack.ss_sp = _signal_stack;
    stack.ss_size = stack_size;
    sigaltstack(&stack, nullptr);
  }

  for (int signal_number : backward::SignalHandling::make_default_signals()) {
    struct sigaction action{};
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESETHAND;
    sigfillset(&action.sa_mask);
    sigdelset(&action.sa_mask, signal_number);
    action.sa_sigaction = &CrashHandler::onSignal;
    sigaction(signal_number, &action, nullptr);
  }
}

void CrashHandler::setFileOutput(const std::string& path)
{
  file_output.set(path);
}

void CrashHandler::setFileHeader(const std::string& header)
{
  file_header.set(header);
}

void CrashHandler::handleSignal(int /*signal_number*/, siginfo_t* info, void* context)
{
  std::free(std::exchange(Reserve(), nullptr));
  auto* ucontext = static_cast<ucontext_t*>(context);
  backward::StackTrace trace;
  if (void* fault = FaultAddress(ucontext)) {
    // Looks 8 frames further than it keeps, to find the faulting one.
    trace.load_from(fault, 16, ucontext, info->si_addr);
  } else {
    trace.load_here(16, ucontext, info->si_addr);
  }
  const std::string text = FormatTrace(trace);

  const char* path = file_output.text;
  std::fputs(text.c_str(), stderr);
  std::fprintf(stderr, "\nSaving backlog in: %s\n", path);
  std::fflush(stderr);

  if (path[0] != '\0') {
    if (FILE* file = std::fopen(path, "w")) {
      std::fprintf(file, "%s\n", file_header.text);
      std::fputs(text.c_str(), file);
      std::fputs("-----------------------------\n", file);
      std::fclose(file);
    }
  }
  psiginfo(info, nullptr);
}

void CrashHandler::onSignal(int signal_number, siginfo_t* info, void* context)
{
  handleSignal(signal_number, info, context);
  // The handler was reset on entry: raising again ends the process as the
  // signal would have.
  raise(info->si_signo);
  _exit(EXIT_FAILURE);
}

void ConfigureBackwardCPP()
{
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!QDir(folder).exists()) {
    QDir().mkpath(folder);
  }
  const QString path = QDir::cleanPath(folder + "/" + "crash_log.txt");
  CrashHandler::setFileOutput(path.toUtf8().toStdString());
  CrashHandler::setFileHeader(QString("version: %1").arg(VIRELLE_VERSION).toUtf8().toStdString());
}

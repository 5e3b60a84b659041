#pragma once

#include <csignal>
#include <string>

// Prints a stack trace on a fatal signal (the default set of backward-cpp:
// segmentation fault, bus error, abort, ...) to standard error and into the
// crash-log file, then lets the signal end the process. One instance is
// installed during static initialisation; the settings below stay empty, and
// no file is written, until ConfigureBackwardCPP() has run.
class CrashHandler
{
public:
  CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;

  // Path of the crash-log file (UTF-8); empty: no file is written. Both
  // settings are copied into buffers that stay whole until the process has
  // ended, so a crash during exit is reported too; a path of 4096 bytes or
  // more, or a header of 256 or more, is taken as empty.
  static void setFileOutput(const std::string& path);
  // First line of the crash-log file.
  static void setFileHeader(const std::string& header);

  // The work done for one fatal signal.
  static void handleSignal(int signal_number, siginfo_t* info, void* context);

private:
  static void onSignal(int signal_number, siginfo_t* info, void* context);

  void* _signal_stack = nullptr;
};

// Points the crash handler at "crash_log.txt" in the application's cache folder
// (created now when missing) with the header "version: " and the program version.
// Call once the application's organisation and name are set.
void ConfigureBackwardCPP();

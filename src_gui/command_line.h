#pragma once

#include <optional>

#include <QString>

class QCommandLineParser;

// What the program's command line asks for.
struct CommandLineOptions
{
  std::optional<QString> file;        // -f/--file: a tree, project or log to open
  std::optional<QString> screenshot;  // --screenshot: picture of the window, then exit
  int screenshot_delay_ms = 1500;     // --delay
  bool no_splash = false;             // --nosplash
  std::optional<QString> record;      // --record: UI events to this JSON file

  // A file to open or a screenshot to take asks for a quick start as well.
  bool showSplash() const { return !no_splash && !file && !screenshot; }
};

// Gives `parser` the program's description, the help option and the options
// --file, --screenshot, --delay, --nosplash and --record.
void SetUpCommandLine(QCommandLineParser& parser);

// The options of a parser that has processed the arguments.
CommandLineOptions ReadCommandLine(const QCommandLineParser& parser);

// The milliseconds of a --delay text: a decimal integer; any other text, one
// out of range and a negative number give 0 (no waiting).
int ScreenshotDelay(const QString& text);

// The name of the mode that opens `path`, by its suffix in any letter case:
// "Editor" for trees ("xml") and projects ("btproj"), "Log Replay" for logs
// ("btlog", "sqll", "db3", "fbl"). Empty for any other file: the current mode
// stays, and the Editor tries to open it.
QString ModeForFile(const QString& path);

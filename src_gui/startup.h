#pragma once

#include <chrono>
#include <concepts>
#include <memory>

#include <QApplication>
#include <QCommandLineParser>
#include <QCursor>
#include <QDebug>
#include <QIcon>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include "command_line.h"
#include "uieventrecorder.h"
#include "utils/crash_handler.h"
#include "utils/message_handler.h"

class QScreen;

// What start-up needs of the program's main window.
template <typename Window>
concept StartupWindow = std::derived_from<Window, QWidget> && requires(Window window, QString text) {
  window.switchMode(text);  // a forced switch to the mode of that name
  window.openFile(text);    // hands the file to the mode that opens it
};

// Organisation "VedeviraZidadera", application "Virelle2", settings in INI files.
void SetProgramIdentity();

// The screen that contains `position`, else the primary screen.
QScreen* ScreenAt(QPoint position);

// The top-left corner that puts the centre of `rect` on the centre of `area`.
QPoint CenteredPosition(const QRect& area, const QRect& rect);

// Shows the splash image centred on `screen` for two seconds, or until a
// click hides it.
void ShowSplash(QScreen* screen);

// Keeps the events flowing while `splash` is shown, for at most `duration`.
void WaitForSplash(const QWidget& splash, std::chrono::milliseconds duration);

// When the arguments ask for the help text (or for a version, which the
// program has no option for), prints the parser's answer and ends the
// process, without opening a display.
void AnswerTextRequests(int argc, char** argv);

// Registers the log plug-ins found next to the executable.
void RegisterProgramPlugins();

// 1600 × 800, centred on `screen`, shown neither maximised nor minimised.
void PlaceMainWindow(QWidget& window, QScreen* screen);

// After `delay_ms`, saves a picture of `window` to `path` (the format follows
// the suffix) and ends the event loop: 0 when saved, 1 when not.
void ScheduleScreenshot(QWidget& window, const QString& path, int delay_ms);

// The whole program: identity, logs, command line, splash, plug-ins, the main
// window with the file to open, and the event loop. Returns the exit code.
template <StartupWindow Window>
int RunProgram(int argc, char** argv)
{
  // The names first: the message log's folder follows them. Then the log,
  // so that every later message goes to it.
  SetProgramIdentity();
  qInstallMessageHandler(debugHandler);
  AnswerTextRequests(argc, argv);
  QApplication app(argc, argv);
  ConfigureBackwardCPP();

  QCommandLineParser parser;
  SetUpCommandLine(parser);
  parser.process(app);  // answers --help and bad arguments, and ends the process
  const CommandLineOptions options = ReadCommandLine(parser);

  QScreen* screen = ScreenAt(QCursor::pos());
  if (options.showSplash()) {
    ShowSplash(screen);
  }
  RegisterProgramPlugins();

  qInfo("[STARTUP] Creating MainWindow...");
  Window window(nullptr);
  qInfo("[STARTUP] MainWindow created");

  std::unique_ptr<UIEventRecorder> recorder;
  if (options.record) {
    recorder = std::make_unique<UIEventRecorder>(*options.record);
    recorder->install(&app);
  }
  if (options.file) {
    if (const QString mode = ModeForFile(*options.file); !mode.isEmpty()) {
      window.switchMode(mode);
    }
  }

  QApplication::setWindowIcon(QIcon(":/resources/virelle2.png"));
  PlaceMainWindow(window, screen);
  qInfo("[STARTUP] Window shown, entering event loop...");
  // Once the window is up: what opening the file has to say stands over it.
  if (options.file) {
    window.openFile(*options.file);
  }
  if (options.screenshot) {
    ScheduleScreenshot(window, *options.screenshot, options.screenshot_delay_ms);
  }

  const int exit_code = QApplication::exec();
  recorder.reset();  // writes the recording while the window still stands
  return exit_code;
}

/*
 * Turns the program's arguments into plain option values and maps a file name to the mode that
 * opens it. SetUpCommandLine gives the parser its options, the parser must then process the
 * arguments, and ReadCommandLine takes the results out of it.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include "uieventrecorder.h"

namespace {

std::optional<QString> Value(const QCommandLineParser& parser, const QString& name)
{
  // An option given with an empty text yields an empty string, not nullopt.
  return parser.isSet(name) ? std::optional(parser.value(name)) : std::nullopt;
}

}  // namespace

void SetUpCommandLine(QCommandLineParser& parser)
{
  parser.setApplicationDescription("Virelle 2. The Arborix IDE");
  parser.addHelpOption();
  parser.addOptions({
      {{"f", "file"},
       "Open a file: a tree (.xml) or project (.btproj) in the Editor, a log (.sqll, .db3, .fbl) "
       "in Log Replay",
       "path"},
      {"screenshot", "Capture screenshot and exit", "output_path"},
      {"delay", "Delay in ms before screenshot (default: 1500)", "milliseconds", "1500"},
      {"nosplash", "Don't show the splash screen"},
      {"record", RECORD_OPTION_HELP, "output_file"},
  });
}

CommandLineOptions ReadCommandLine(const QCommandLineParser& parser)
{
  CommandLineOptions options;
  options.file = Value(parser, "file");
  options.screenshot = Value(parser, "screenshot");
  // Without --delay the parser returns its declared default "1500", so the result is 1500.
  options.screenshot_delay_ms = ScreenshotDelay(parser.value("delay"));
  options.no_splash = parser.isSet("nosplash");
  options.record = Value(parser, "record");
  return options;
}

int ScreenshotDelay(const QString& text)
{
  bool ok = false;
  // Base 10 is fixed: "0x10" fails to parse and gives 0 rather than 16.
  const int delay = text.toInt(&ok, 10);
  // A negative time-out would never fire, and the program would never end.
  return ok && delay > 0 ? delay : 0;
}

QString ModeForFile(const QString& path)
{
  const QString suffix = QFileInfo(path).suffix().toLower();
  if (suffix == "xml" || suffix == "btproj") {
    return "Editor";
  }
  if (suffix == "btlog" || suffix == "sqll" || suffix == "db3" || suffix == "fbl") {
    return "Log Replay";
  }
  return {};
}

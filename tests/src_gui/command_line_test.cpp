/*
 * Tests how program arguments become CommandLineOptions, without starting the program. Parse()
 * runs the usual path: SetUpCommandLine() declares the options, the parser reads the list, and
 * ReadCommandLine() turns the result into a record. Tests for help and error texts stop before the
 * last step and ask the parser itself. The conversion of the delay and the choice of mode by
 * suffix are plain functions, checked with tables of input and expected result.
 */
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>

#include "command_line.h"
#include "log_parser_plugin.h"
#include "utils/plugins_registry.h"

namespace {

CommandLineOptions Parse(const QStringList& arguments)
{
  QCommandLineParser parser;
  SetUpCommandLine(parser);
  // parse() reports a failure through its result, where process() would end the test program. The
  // first entry stands for the program name, which the parser skips.
  EXPECT_TRUE(parser.parse(QStringList{"virelle2"} + arguments)) << parser.errorText().toStdString();
  return ReadCommandLine(parser);
}

TEST(CommandLine, ReadsEachOptionAndDecidesTheSplash)
{
  const CommandLineOptions none = Parse({});
  EXPECT_FALSE(none.file);
  EXPECT_FALSE(none.screenshot);
  EXPECT_FALSE(none.record);
  EXPECT_FALSE(none.no_splash);
  EXPECT_EQ(none.screenshot_delay_ms, 1500);
  EXPECT_TRUE(none.showSplash());

  const CommandLineOptions all = Parse(
      {"-f", "tree.xml", "--screenshot", "out.png", "--delay", "20", "--nosplash", "--record", "events.json"});
  EXPECT_EQ(all.file, "tree.xml");
  EXPECT_EQ(all.screenshot, "out.png");
  EXPECT_EQ(all.screenshot_delay_ms, 20);
  EXPECT_TRUE(all.no_splash);
  EXPECT_EQ(all.record, "events.json");

  // Any of these skips the splash; an empty value still counts as given.
  for (const QStringList& arguments : std::vector<QStringList>{
           {"--nosplash"}, {"--file", "tree.xml"}, {"--file", ""}, {"--screenshot", "out.png"}}) {
    EXPECT_FALSE(Parse(arguments).showSplash()) << arguments.join(' ').toStdString();
  }
  // Recording and the delay have no say in the splash.
  EXPECT_TRUE(Parse({"--record", "events.json", "--delay", "5"}).showSplash());
}

// The help of --file names as logs the suffixes that the log parsers read,
// as the program loads them, and no other.
TEST(CommandLine, TheFileHelpNamesTheLogsThatOpen)
{
  // Must come first: the registry is filled here, and the list of suffixes is read from it.
  RegisterPlugins(QDir(VIRELLE_PLUGIN_DIR));
  QStringList readable;
  for (const auto& [name, parser] : PluginRegistry<LogParser>::instance().registered()) {
    for (const QString& suffix : parser->acceptingFileSuffix()) {
      // The parsers give suffixes without a dot, the help shows them with one.
      readable << "." + suffix;
    }
  }
  ASSERT_FALSE(readable.isEmpty());

  QCommandLineParser parser;
  SetUpCommandLine(parser);
  const QString help = parser.helpText().simplified();  // the lines as wrapped, joined
  // Captures what stands between the parentheses after "a log", to be split at comma and space.
  const QRegularExpressionMatch logs = QRegularExpression(R"(a log \(([^)]*)\))").match(help);
  ASSERT_TRUE(logs.hasMatch()) << help.toStdString();
  QStringList named = logs.captured(1).split(", ");
  // Both lists are sorted, so order does not matter, but a suffix listed twice on one side only
  // would still fail.
  named.sort();
  readable.sort();
  EXPECT_EQ(named, readable) << help.toStdString();
}

TEST(CommandLine, UnknownOptionsAndMissingValuesAreErrors)
{
  // An unknown option is named without its dashes, a missing value with the option as typed, so -f
  // is not reported as --file.
  const std::vector<std::pair<QStringList, QString>> cases = {
      {{"--bogus"}, "Unknown option 'bogus'."},
      {{"--screenshot"}, "Missing value after '--screenshot'."},
      {{"-f"}, "Missing value after '-f'."},
  };
  for (const auto& [arguments, error] : cases) {
    QCommandLineParser parser;
    SetUpCommandLine(parser);
    EXPECT_FALSE(parser.parse(QStringList{"virelle2"} + arguments));
    EXPECT_EQ(parser.errorText(), error);
  }
}

TEST(CommandLine, ScreenshotDelayIsADecimalCountOfMillisecondsElseZero)
{
  // The whole text must be a number: "12ms" gives 0, not 12. 2147483647 is the largest 32-bit int
  // and passes, 99999999999 overflows and gives 0, as does a negative value.
  const std::vector<std::pair<QString, int>> cases = {
      {"1500", 1500}, {"0", 0},           {"250", 250}, {"abc", 0},  {"12ms", 0},
      {"0x10", 0},    {"99999999999", 0}, {"", 0},      {"-300", 0}, {"2147483647", 2147483647},
  };
  for (const auto& [text, delay] : cases) {
    EXPECT_EQ(ScreenshotDelay(text), delay) << text.toStdString();
  }
}

TEST(CommandLine, FilesGoToTheModeOfTheirSuffixInAnyLetterCase)
{
  // Only the last suffix counts: archive.tar.fbl is a log, run.fbl.txt is not. An empty mode means
  // that no mode takes the file.
  const std::vector<std::pair<QString, QString>> cases = {
      {"/trees/main.xml", "Editor"},
      {"main.XML", "Editor"},
      {"robot.BtProj", "Editor"},
      {"run.btlog", "Log Replay"},
      {"run.SQLL", "Log Replay"},
      {"run.Db3", "Log Replay"},
      {"logs/run.fbl", "Log Replay"},
      {"run.FBL", "Log Replay"},
      {"archive.tar.fbl", "Log Replay"},
      {"run.fbl.txt", ""},
      {"notes.txt", ""},
      {"no_suffix", ""},
      {"/data.xml/tree", ""},  // a dot in a folder name is no suffix
  };
  for (const auto& [path, mode] : cases) {
    EXPECT_EQ(ModeForFile(path), mode) << path.toStdString();
  }
}

}  // namespace

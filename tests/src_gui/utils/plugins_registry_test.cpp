/*
 * Fills temporary folders with helper libraries and plain files, runs RegisterPlugins over them
 * and checks what is registered, logged and stored in the settings. The parser and writer
 * registries are shared by the whole process and keep their entries from one call to the next, so
 * what a test finds depends on the tests that ran before it. The writer test therefore asserts at
 * its start that no writer is registered yet, while the parser tests work with the one TestParser
 * entry. Each folder is deleted when its PluginFolder goes out of scope.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QPluginLoader>
#include <QSettings>
#include <QTemporaryDir>

#include "../message_capture.h"
#include "utils/plugins_registry.h"

namespace {

// The writer test removes this key at its start and at its end: a choice that is already stored is
// kept, so a leftover value would hide whether the first writer found is stored.
const char* kLoggerKey = "Settings::monitor_current_logger";

// A plug-in folder made of copies of the test helpers.
class PluginFolder
{
public:
  // Copies the helper `helper` (a file of the test helpers' folder) as `name`.
  void copy(const QString& helper, const QString& name) const
  {
    // A failed ASSERT leaves only this method, not the calling test: the failure is recorded and
    // the test runs on without the file.
    ASSERT_TRUE(QFile::copy(QString(VIRELLE_TEST_HELPERS) + "/" + helper, path(name))) << helper.toStdString();
  }
  void write(const QString& name, const QByteArray& content) const
  {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QFile::WriteOnly));
    // The QFile destructor closes and flushes the file on return, so the content is on disk before
    // RegisterPlugins looks at the folder.
    file.write(content);
  }
  QString path(const QString& name) const { return QDir(_dir.path()).filePath(name); }
  QDir dir() const { return QDir(_dir.path()); }

private:
  QTemporaryDir _dir;
};

}  // namespace

TEST(PluginRegistry, LoadsOnlyLogPluginsAndKeepsTheFirstOfAName)
{
  PluginFolder folder;
  // Two copies of one parser: the first by name, ignoring case, wins.
  folder.copy("test_parser_plugin.so", "B_parser.so");
  // By character code 'B' (66) comes before 'a' (97), and B_parser.so was also copied first, so
  // sorting with case or going by age would register the other copy.
  folder.copy("test_parser_plugin.so", "a_parser.so");
  // A plug-in without the library suffix, a plug-in of another interface,
  // a broken library, a folder and a program: none is loaded.
  folder.copy("test_parser_plugin.so", "parser_copy.txt");
  folder.copy("test_foreign_plugin.so", "foreign.so");
  folder.write("broken.so", "not a library at all");
  // The name ends like a library's, so only a look at the kind of entry tells it apart.
  ASSERT_TRUE(folder.dir().mkdir("folder.so"));
  folder.copy("test_shell_child", "test_shell_child");

  // Has to exist before RegisterPlugins runs, since the lines counted below are logged during that
  // call.
  MessageCapture capture;
  RegisterPlugins(folder.dir());

  const auto& parsers = PluginRegistry<LogParser>::instance().registered();
  ASSERT_EQ(parsers.size(), 1u);
  ASSERT_EQ(parsers.begin()->first, "TestParser");
  // Loaders on the same library file share one root object, so this gives the object
  // RegisterPlugins got from a_parser.so. Both copies carry the name TestParser, so only the
  // pointer tells which one was registered.
  QObject* first = QPluginLoader(folder.path("a_parser.so")).instance();
  EXPECT_EQ(parsers.begin()->second.get(), qobject_cast<LogParser*>(first));
  EXPECT_EQ(parsers.begin()->second->getLogInfo(), nullptr);  // nothing parsed yet
  EXPECT_TRUE(PluginRegistry<LogWriter>::instance().registered().empty());

  // One line, with the path, for each plug-in loaded, registered or not.
  EXPECT_EQ(capture.texts().filter("loaded Parser plugin: ").size(), 2);
  EXPECT_EQ(capture.texts().filter(folder.path("a_parser.so")).size(), 1);
  // The copy that lost is loaded and logged too; only its registration is dropped, and no second
  // line mentions its path.
  EXPECT_EQ(capture.texts().filter(folder.path("B_parser.so")).size(), 1);
  EXPECT_FALSE(QLibrary(folder.path("foreign.so")).isLoaded());
  EXPECT_FALSE(QLibrary(folder.path("parser_copy.txt")).isLoaded());
}

TEST(PluginRegistry, ALibraryThatIsSkippedIsLoggedWithItsPathAndTheReason)
{
  struct Case
  {
    const char* helper;  // empty: a file that is no library
    const char* name;
    // A piece of the reason, looked for with contains(): the system loader words its own message
    // around the missing symbol.
    const char* reason;
  };
  for (const Case& c : {Case{"test_foreign_plugin.so", "foreign.so",
                             "its interface com.example.Unrelated is neither a log parser nor a log writer"},
                        Case{"test_wrong_kind_plugin.so", "wrong.so",
                             "it implements neither the log parser nor the log writer it declares"},
                        Case{"test_unloadable_plugin.so", "unloadable.so", "virelle_symbol_no_library_has"},
                        Case{"", "broken.so", "broken.so"}}) {
    SCOPED_TRACE(c.name);
    PluginFolder folder;
    if (*c.helper) {
      folder.copy(c.helper, c.name);
    }
    else {
      folder.write(c.name, "not a library at all");
    }
    MessageCapture capture;
    RegisterPlugins(folder.dir());
    // The path in the filter ties the line to this case's file, and exactly one such line is
    // wanted.
    const QStringList skipped = capture.texts().filter("Skipped the plug-in " + folder.path(c.name) + ": ");
    ASSERT_EQ(skipped.size(), 1) << capture.texts().join('\n').toStdString();
    EXPECT_TRUE(skipped[0].contains(c.reason)) << skipped[0].toStdString();
  }
}

TEST(PluginRegistry, AParserKeepsNothingOfAnEarlierLog)
{
  PluginFolder folder;
  folder.copy("test_parser_plugin.so", "parser.so");
  RegisterPlugins(folder.dir());
  const auto& parsers = PluginRegistry<LogParser>::instance().registered();
  // True whether this folder brought the parser or an earlier test in the process did, since the
  // first of a name stays.
  ASSERT_EQ(parsers.count("TestParser"), 1u);
  LogParser* parser = parsers.at("TestParser").get();

  EXPECT_FALSE(parser->isVersion3());
  folder.write("good.tst", "<root/>");
  folder.write("empty.tst", "");
  ASSERT_TRUE(parser->parse(folder.path("good.tst")));
  EXPECT_EQ(parser->getTreeXML(), "<root/>");
  // Holding this pointer keeps the first result alive, so the next parse has to build a new
  // LogInfo. Clearing the old one in place would drop kept->transitions from 1 to 0.
  const std::shared_ptr<virelle::LogInfo> kept = parser->getLogInfo();
  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->transitions.size(), 1u);

  const virelle::Valid failed = parser->parse(folder.path("empty.tst"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "empty log");
  // After a failed parse the results are empty, not those of good.tst. The log info is now an
  // object without transitions, no longer the null pointer of a parser that has parsed nothing.
  EXPECT_TRUE(parser->getTreeXML().isEmpty());
  EXPECT_TRUE(parser->getLogInfo()->transitions.empty());
  // Whoever took the earlier log still has it whole.
  EXPECT_EQ(kept->transitions.size(), 1u);
}

TEST(PluginRegistry, TheFirstWriterFoundBecomesTheLoggerSetting)
{
  QSettings settings;
  // Checked before the first change: outside Qt's test mode the remove() below would delete the
  // user's own setting.
  ASSERT_TRUE(settings.fileName().contains("/.qttest/")) << settings.fileName().toStdString();
  settings.remove(kLoggerKey);
  // The count of two writers further down also relies on this empty start.
  ASSERT_TRUE(PluginRegistry<LogWriter>::instance().registered().empty());

  // No writer: no setting.
  PluginFolder empty;
  empty.write("readme.txt", "nothing here");
  RegisterPlugins(empty.dir());
  EXPECT_FALSE(QSettings().contains(kLoggerKey));

  PluginFolder first_start;
  first_start.copy("test_plugin_testwriter.so", "writer.so");
  RegisterPlugins(first_start.dir());
  EXPECT_EQ(QSettings().value(kLoggerKey).toString(), "TestWriter");

  // A later writer whose name sorts first does not replace the stored choice.
  PluginFolder later_start;
  later_start.copy("test_plugin_anotherwriter.so", "another.so");
  RegisterPlugins(later_start.dir());
  const auto& writers = PluginRegistry<LogWriter>::instance().registered();
  ASSERT_EQ(writers.size(), 2u);
  EXPECT_EQ(writers.begin()->first, "AnotherWriter");
  EXPECT_EQ(QSettings().value(kLoggerKey).toString(), "TestWriter");

  // The writer's defaults.
  LogWriter* writer = writers.at("TestWriter").get();
  EXPECT_FALSE(writer->isVersion3());
  ASSERT_TRUE(writer->startLogging(first_start.path("run.tstlog"), "<root/>", "1000"));
  EXPECT_TRUE(writer->appendTransition(Microseconds(7), BT::NodeStatus::SUCCESS, 3));
  EXPECT_TRUE(writer->stopLogging());

  QSettings().remove(kLoggerKey);
}

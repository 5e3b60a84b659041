/*
 * Records through BtlogWriter into a temporary directory and compares the files with literal bytes
 * or with what ReadBtlog makes of them. The fixture gives a test its own writer and directory;
 * files are read back only after stopLogging. The failure tests provoke open and write errors
 * through the file system, then check both the returned text and the state the writer is left in.
 * The plugin test does without the fixture and loads the built library through QPluginLoader.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>

#include "btlog_reader.h"
#include "btlog_writer.h"

using BT::NodeStatus;

namespace {

class BtlogWriterTest : public ::testing::Test
{
protected:
  QString path(const QString& name) const { return _dir.filePath(name); }

  // Gives an empty array when the file can't be opened, so a missing file shows up as a failed
  // comparison.
  static QByteArray contents(const QString& file_path)
  {
    QFile file(file_path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  QTemporaryDir _dir;
  // Declared after _dir, so it is destroyed first, while the directory still exists.
  BtlogWriter _writer;
};

TEST(BtlogWriterPlugin, LoadsAsTheProgramLoadsIt)
{
  QPluginLoader loader(BTLOG_WRITER_PLUGIN);
  // QPluginLoader reads the metadata without loading the library, so these two checks still report
  // when loading fails below.
  EXPECT_EQ(loader.metaData().value("IID").toString(), "com.vedevirazidadera.LogWriter");
  EXPECT_EQ(loader.metaData().value("className").toString(), "BtlogWriter");
  QObject* instance = loader.instance();
  ASSERT_NE(instance, nullptr) << loader.errorString().toStdString();
  EXPECT_TRUE(instance->inherits("BtlogWriter"));
  EXPECT_NE(instance->qt_metacast("LogWriter"), nullptr);
  auto* writer = qobject_cast<LogWriter*>(instance);
  ASSERT_NE(writer, nullptr);
  EXPECT_EQ(writer->name(), "FileLogger2");
  EXPECT_EQ(writer->suggestedFileSuffix(), "btlog");
  EXPECT_FALSE(writer->isVersion3());
  // A second loader for the same file shares the loaded library and returns the same root object.
  EXPECT_EQ(QPluginLoader(BTLOG_WRITER_PLUGIN).instance(), instance);
}

// Every byte as the format lays it out. The test runs under the C locale,
// where non-ASCII text must still be written as UTF-8.
TEST_F(BtlogWriterTest, WritesHeaderAndRecordsByteForByte)
{
  const QString xml = QString::fromUtf8("<root>Größe</root>");  // 18 characters, 20 bytes
  ASSERT_TRUE(_writer.startLogging(path("exact.btlog"), xml, "1234567890123456"));
  _writer.appendTransition(Microseconds(1500), NodeStatus::RUNNING, 7);
  _writer.appendTransition(Microseconds(-1), NodeStatus::SUCCESS, 65535);
  _writer.appendTransition(Microseconds((int64_t(1) << 47) + 5), NodeStatus::IDLE_FROM_FAILURE, 256);
  // Bit 48 does not fit into the 6 stored bytes, so only the 3 remains.
  _writer.appendTransition(Microseconds((int64_t(1) << 48) + 3), NodeStatus::IDLE, 1);
  ASSERT_TRUE(_writer.stopLogging());

  // The XML size 0x14 is 20, the count of bytes and not of characters. The XML literal is split
  // before "e</root>" because the e is a hex digit and would otherwise be taken into the \x9f
  // escape. Node 256 is stored as 00 01, low byte first.
  const QByteArray expected = QByteArray("ARBRX4-FileLogger2") +
                              QByteArray::fromHex("01"
                                                  "14000000") +
                              QByteArray("<root>Gr\xc3\xb6\xc3\x9f" "e</root>") +
                              QByteArray::fromHex("c0ba8a3cd5620400"          // first time
                                                  "dc0500000000" "0700" "01"  // 1500 us
                                                  "ffffffffffff" "ffff" "02"  // -1: low 48 bits
                                                  "050000000080" "0001" "0d"  // 2^47 + 5
                                                  "030000000000" "0100" "00"  // 2^48 + 3
                              );
  // Compared as hex text, so that a mismatch prints readable bytes.
  EXPECT_EQ(contents(path("exact.btlog")).toHex().toStdString(), expected.toHex().toStdString());

  const auto log = ReadBtlog(path("exact.btlog"));
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(QString::fromUtf8(log->xml), xml);
  EXPECT_EQ(log->records.size(), 4u);
}

TEST_F(BtlogWriterTest, RecordingWithoutTransitionsIsHeaderOnly)
{
  const QString xml(1000, 'x');
  ASSERT_TRUE(_writer.startLogging(path("empty.btlog"), xml, "77"));
  ASSERT_TRUE(_writer.stopLogging());
  // The 31 bytes are 18 of header text, 1 of protocol, 4 of XML size and 8 of first time.
  EXPECT_EQ(contents(path("empty.btlog")).size(), 31 + 1000);
  const auto log = ReadBtlog(path("empty.btlog"));
  ASSERT_TRUE(log) << log.error();
  EXPECT_EQ(log->xml.size(), 1000);
  EXPECT_EQ(log->first_time, 77);
  EXPECT_TRUE(log->records.empty());
}

// The reader that the recording tests rely on notices a damaged file.
TEST_F(BtlogWriterTest, ReaderRejectsDamagedRecordings)
{
  ASSERT_TRUE(_writer.startLogging(path("good.btlog"), "<root/>", "1"));
  _writer.appendTransition(Microseconds(1), NodeStatus::RUNNING, 1);
  ASSERT_TRUE(_writer.stopLogging());
  const QByteArray good = contents(path("good.btlog"));
  // The undamaged bytes must be accepted first, or the rejections below would prove nothing.
  ASSERT_TRUE(ReadBtlog(good));

  // The good file has 31 + 7 + 9 = 47 bytes, with the protocol at offset 18 and the XML size at
  // 19. Each case damages its own copy, because replace edits in place. Cutting one byte leaves 8
  // of the 9 record bytes, and a cut to 20 falls short of the 23 needed up to the XML.
  const struct
  {
    const char* name;
    QByteArray bytes;
    const char* error;
  } cases[] = {
      {"cut inside a record", good.chopped(1), "8 bytes after the last whole record"},
      {"one byte more", good + "x", "1 bytes after the last whole record"},
      {"cut inside the header", good.left(20), "shorter than the header: 20 bytes"},
      {"other protocol", QByteArray(good).replace(18, 1, "\x02"), "protocol 2 instead of 1"},
      {"XML size beyond the file", QByteArray(good).replace(19, 4, QByteArray::fromHex("ff000000")),
       "XML size 255 beyond the file of 47 bytes"},
      {"other header text", QByteArray(good).replace(0, 6, "ARBRX3"), "wrong header text: ARBRX3-FileLogger2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto log = ReadBtlog(c.bytes);
    ASSERT_FALSE(log);
    EXPECT_EQ(log.error(), c.error);
  }
}

TEST_F(BtlogWriterTest, FirstTimestampTextIsReadAsDecimal)
{
  // Text that is not a decimal number as a whole gives 0 and does not fail the start: "12ab" is
  // not read as 12, nor "0x10" as 16, and a value past the range is not clamped to the maximum.
  const struct
  {
    const char* text;
    int64_t first_time;
  } cases[] = {
      {"1234567890123456", 1234567890123456},
      {"-42", -42},
      {"12ab", 0},
      {"", 0},
      {"0x10", 0},
      {"9223372036854775808", 0},  // one beyond the range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_TRUE(_writer.startLogging(path("first.btlog"), "<root/>", c.text));
    ASSERT_TRUE(_writer.stopLogging());
    const auto log = ReadBtlog(path("first.btlog"));
    ASSERT_TRUE(log) << log.error();
    EXPECT_EQ(log->first_time, c.first_time);
  }
}

TEST_F(BtlogWriterTest, StartingAgainClosesTheFirstRecordingWhole)
{
  ASSERT_TRUE(_writer.stopLogging());  // idle: nothing to stop
  _writer.appendTransition(Microseconds(1), NodeStatus::RUNNING, 1);  // idle: dropped

  ASSERT_TRUE(_writer.startLogging(path("first.btlog"), "<a/>", "10"));
  _writer.appendTransition(Microseconds(1), NodeStatus::RUNNING, 1);
  _writer.appendTransition(Microseconds(2), NodeStatus::SUCCESS, 1);
  // There is no stopLogging before this start, so the start itself has to finish the first file
  // with both of its records.
  ASSERT_TRUE(_writer.startLogging(path("second.btlog"), "<b/>", "20"));
  _writer.appendTransition(Microseconds(3), NodeStatus::FAILURE, 2);
  ASSERT_TRUE(_writer.stopLogging());

  const auto first = ReadBtlog(path("first.btlog"));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->records, (std::vector<BtlogRecord>{{1, 1, 1}, {2, 1, 2}}));
  const auto second = ReadBtlog(path("second.btlog"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->xml, "<b/>");
  EXPECT_EQ(second->records, (std::vector<BtlogRecord>{{3, 2, 3}}));
}

TEST_F(BtlogWriterTest, UnwritableFileFailsTheStart)
{
  // A plain file in the place of a directory makes the open fail for any user, root included,
  // which a missing write permission would not.
  QFile plain(path("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();

  const auto under_file = _writer.startLogging(path("plain/log.btlog"), "<root/>", "0");
  ASSERT_FALSE(under_file);
  // Finding the text at position 0 means that the error starts with it; the system's reason that
  // follows is left open.
  EXPECT_EQ(under_file.error().rfind("Can't open file in write mode: " + path("plain/log.btlog").toStdString(), 0), 0u)
      << under_file.error();

  // This Linux device can be opened, but writes to it fail as on a full disk. The start must
  // therefore report a header that could not be written, not only a failed open.
  if (QFile::exists("/dev/full")) {
    const auto full = _writer.startLogging("/dev/full", "<root/>", "0");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().rfind("Can't write file: /dev/full: ", 0), 0u) << full.error();
  }
  EXPECT_TRUE(_writer.stopLogging());  // the failed starts left the writer idle
}

// Keeps this process's files below `bytes` for its lifetime; a write beyond
// fails as on a full disk.
class FileSizeLimit
{
public:
  explicit FileSizeLimit(rlim_t bytes)
  {
    getrlimit(RLIMIT_FSIZE, &_previous);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write returns
    // an error instead, so this has to come before the limit is set.
    _previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit changes. The hard limit stays as it was, so the destructor can raise the
    // soft one again without privileges.
    const rlimit limit{bytes, _previous.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit()
  {
    // The limit goes back before the handler, so the signal stays ignored for as long as the low
    // limit holds.
    setrlimit(RLIMIT_FSIZE, &_previous);
    std::signal(SIGXFSZ, _previous_handler);
  }

private:
  rlimit _previous{};
  void (*_previous_handler)(int) = nullptr;
};

// The first write that does not reach the file fails with the system's
// reason, the file ends on its last whole record, and nothing more is taken.
TEST_F(BtlogWriterTest, AFailedWriteFailsAtOnceAndTheFileEndsOnAWholeRecord)
{
  const std::string prefix = "Can't write file: " + path("short.btlog").toStdString() + ": ";
  int failed_at = -1;
  {
    // The limit applies to the whole process, so the block ends it before the file is read back
    // and the next recording starts.
    FileSizeLimit limit(4096);
    ASSERT_TRUE(_writer.startLogging(path("short.btlog"), "<root/>", "0"));
    // 10'000 records would take 90'000 bytes, far beyond the limit, so a loop that ends without a
    // failure is itself an error.
    for (int i = 0; i < 10'000 && failed_at < 0; i++) {
      if (const auto written = _writer.appendTransition(Microseconds(i), NodeStatus::RUNNING, uint16_t(i)); !written) {
        failed_at = i;
        EXPECT_EQ(written.error(), prefix + "File too large");
      }
    }
    ASSERT_GE(failed_at, 0) << "no write failed";
    // The failure sticks: later appends and the stop return the same text as the write that
    // failed.
    const auto after = _writer.appendTransition(Microseconds(1), NodeStatus::RUNNING, 1);
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error(), prefix + "File too large");
    const auto stopped = _writer.stopLogging();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error(), prefix + "File too large");
  }
  const auto log = ReadBtlog(path("short.btlog"));
  ASSERT_TRUE(log) << log.error();
  // Of the 4096 bytes, 38 go to the header with its 7 bytes of XML. The other 4058 hold 450
  // records and 8 spare bytes, so the file must have 4088 bytes and no part of record 451.
  EXPECT_EQ(contents(path("short.btlog")).size(), 4096 - (4096 - 31 - 7) % 9);
  // The record whose append failed must not be in the file, so at most failed_at records are
  // there.
  ASSERT_LT(log->records.size(), size_t(failed_at) + 1);
  // Record i was written with time i, so this finds a record that is lost, doubled or out of
  // order.
  for (size_t i = 0; i < log->records.size(); i++) {
    ASSERT_EQ(log->records[i].timestamp, i);
  }

  // The next recording starts clean.
  ASSERT_TRUE(_writer.startLogging(path("next.btlog"), "<root/>", "0"));
  EXPECT_TRUE(_writer.appendTransition(Microseconds(5), NodeStatus::SUCCESS, 9));
  EXPECT_TRUE(_writer.stopLogging());
  const auto next = ReadBtlog(path("next.btlog"));
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->records, (std::vector<BtlogRecord>{{5, 9, 2}}));
}

}  // namespace

/*
 * Checks that WriteWholeFile either puts the whole text in place or returns an error and leaves
 * the old file as it was. Failures come from a disk that is really full, where the test is skipped
 * if none could be mounted, and from FillingSaveFile, which needs no mount.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include "../../common/full_disk.h"
#include "utils/save_file.h"

namespace {

// The marker keeps a lost file apart from an empty one in a failed comparison.
QByteArray Read(const QString& path)
{
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A save file whose disk fills up after `room` bytes of a write.
class FillingSaveFile : public QSaveFile
{
public:
  FillingSaveFile(const QString& path, qint64 room) : QSaveFile(path), _room(room) {}

protected:
  // With room for 10 and a write of 100 bytes, the first call takes 10 and returns 10, a short
  // write without an error. The next call finds no room, sets the text and returns -1. A caller
  // that ignores the short count would commit a cut file.
  qint64 writeData(const char* data, qint64 size) override
  {
    const qint64 taken = std::min(size, _room);
    _room -= taken;
    if (taken == 0) {
      setErrorString("No space left on device");
      return -1;
    }
    return QSaveFile::writeData(data, taken);
  }

private:
  qint64 _room;
};

}  // namespace

TEST(WriteWholeFile, ReplacesTheFileWithAllOfTheText)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("tree.xml");
  ASSERT_TRUE(WriteWholeFile(path, "old").has_value());
  ASSERT_TRUE(WriteWholeFile(path, "new text").has_value());
  EXPECT_EQ(Read(path), "new text");
}

TEST(WriteWholeFile, AFullDiskFailsWithTheFileAndTheReasonAndKeepsTheOldFile)
{
  FullDisk disk;
  if (!disk.mounted()) {
    GTEST_SKIP() << disk.why().toStdString();
  }
  const QString path = disk.filePath("tree.xml");
  // Has to come before fill(), while there is still room.
  ASSERT_TRUE(disk.put("tree.xml", "<root/>"));
  disk.fill();
  // A short text waits in the buffer until the flush; a long one fails in write().
  for (const qsizetype size : {qsizetype(100), qsizetype(1024 * 1024)}) {
    SCOPED_TRACE(size);
    const auto written = WriteWholeFile(path, QByteArray(size, 'a'));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), "Cannot write the file " + path.toStdString() + ":\nNo space left on device");
    // QSaveFile writes to a temporary file and replaces the target only on commit.
    EXPECT_EQ(Read(path), "<root/>");
    EXPECT_EQ(disk.names(), QStringList{"tree.xml"}) << "a temporary file was left behind";
  }
}

TEST(WriteWholeFile, ADeviceThatStopsTakingBytesFailsAndKeepsTheOldFile)
{
  QTemporaryDir dir;
  const QString path = dir.filePath("tree.xml");
  ASSERT_TRUE(WriteWholeFile(path, "<root/>").has_value());
  FillingSaveFile file(path, 10);
  const auto written = WriteWholeFile(file, QByteArray(100, 'a'));
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Cannot write the file " + path.toStdString() + ":\nNo space left on device");
  EXPECT_EQ(Read(path), "<root/>");
  // `file` still exists here, so the folder has to be tidy when WriteWholeFile returns, not only
  // after the destructor.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"tree.xml"});
}

/*
 * Checks that ReadWholeFile returns the content of a regular file, also through a link, and
 * otherwise an error with the path and the reason. The refused entries are made in a temporary
 * folder, one for each reason or kind of file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "utils/read_file.h"

TEST(ReadWholeFile, ReadsARegularFileAlsoThroughALink)
{
  QTemporaryDir dir;
  QFile file(dir.filePath("tree.xml"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("<root/>");
  file.close();
  ASSERT_TRUE(QFile::link(file.fileName(), dir.filePath("link.xml")));
  for (const char* name : {"tree.xml", "link.xml"}) {
    const auto read = ReadWholeFile(dir.filePath(name));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(*read, "<root/>");
  }
}

TEST(ReadWholeFile, RefusesWhatIsNoRegularFileOrTooLargeNamingTheFile)
{
  QTemporaryDir dir;
  // A plain open of a pipe for reading waits for a writer, and none ever comes here, so such a
  // read would hang the test.
  ASSERT_EQ(mkfifo(QFile::encodeName(dir.filePath("fifo.xml")).constData(), 0600), 0);
  // The link's target decides: /dev/zero never ends, so reading until the end would not return.
  ASSERT_TRUE(QFile::link("/dev/zero", dir.filePath("zero.xml")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.xml"));
  // sparse: no disk space taken
  QFile huge(dir.filePath("huge.xml"));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  // One byte over the limit is already refused.
  ASSERT_TRUE(huge.resize(kMaxReadFileBytes + 1));
  huge.close();

  struct Case
  {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"fifo.xml", "It is not a regular file."}, Case{"zero.xml", "It is not a regular file."},
                        Case{"folder.xml", "It is not a regular file."}, Case{"huge.xml", "It is larger than 256 MiB."},
                        Case{"missing.xml", "No such file or directory"}}) {
    SCOPED_TRACE(c.name);
    const auto read = ReadWholeFile(dir.filePath(c.name));
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), "Cannot read the file " + dir.filePath(c.name).toStdString() + ":\n" + c.reason);
  }
}

#pragma once

#include <cerrno>
#include <cstring>

#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// A file system of its own, 256 KiB of memory, for writes that meet a full
// disk. Mounting needs root; without it mounted() is false and why() says so.
class FullDisk
{
public:
  FullDisk()
  {
    if (geteuid() != 0) {
      _why = "mounting a file system needs root";
      return;
    }
    if (mount("tmpfs", QFile::encodeName(_dir.path()).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") != 0) {
      _why = QString("cannot mount a tmpfs: ") + std::strerror(errno);
      return;
    }
    _mounted = true;
  }

  ~FullDisk()
  {
    if (_mounted) {
      umount2(QFile::encodeName(_dir.path()).constData(), MNT_DETACH);
    }
  }

  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return _mounted; }
  QString why() const { return _why; }
  QString filePath(const QString& name) const { return _dir.filePath(name); }

  // Writes a file and returns whether all of it went in.
  bool put(const QString& name, const QByteArray& data) const
  {
    QFile file(filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.flush();
  }

  // Takes every byte still free, so that the next write finds none.
  void fill() const
  {
    QFile filler(filePath(".filler"));
    if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      const QByteArray block(4096, 'x');
      while (filler.write(block) > 0) {
      }
      while (filler.write(block.left(1)) > 0) {
      }
    }
  }

  // The names in the folder, the filler's aside.
  QStringList names() const
  {
    QStringList found = QDir(_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    found.removeAll(".filler");
    return found;
  }

private:
  QTemporaryDir _dir;
  QString _why;
  bool _mounted = false;
};

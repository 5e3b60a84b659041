#pragma once

#include <QByteArray>
#include <QString>

#include <virelle/expected.h>

// The largest file read whole: anything bigger is refused before reading.
constexpr qint64 kMaxReadFileBytes = 256 * 1024 * 1024;

// Reads all of a regular file (links followed) of at most `maxBytes`.
// A FIFO, a device or a folder is refused without being opened, so that a
// read can neither block for good nor grow without end. The error names the
// file and the reason.
virelle::Expected<QByteArray> ReadWholeFile(const QString& path, qint64 maxBytes = kMaxReadFileBytes);

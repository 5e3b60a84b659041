#pragma once

#include <QByteArray>
#include <QString>

#include <virelle/expected.h>

class QSaveFile;

// Writes all of `data` to `path` or nothing: the file is replaced only once the
// whole text is on the disk, so a failed write leaves the old file as it was.
// The error names the file and the system's reason.
virelle::Valid WriteWholeFile(const QString& path, const QByteArray& data);

// The same through a save file that is not open yet.
virelle::Valid WriteWholeFile(QSaveFile& file, const QByteArray& data);

// A file written in parts: opened, each part written, then committed. A part
// that fails cancels the file; a save file that goes without its commit
// leaves the old file as it was.
virelle::Valid OpenToWrite(QSaveFile& file);
virelle::Valid WritePart(QSaveFile& file, const QByteArray& data);
virelle::Valid CommitFile(QSaveFile& file);

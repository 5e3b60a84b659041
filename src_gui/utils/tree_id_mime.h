#pragma once

#include <QByteArray>
#include <QVariant>

#include "utils/definitions.h"

// The MIME format of a dragged tree: the tree's file path, then its name.
inline constexpr const char* kTreeIdMimeType = "virelle/TreeID";

// The bytes of the "virelle/TreeID" form: both values as QVariants on a
// big-endian data stream (Qt 6.0 stream version; the same bytes as any later
// one for these values).
QByteArray TreeIdMimeData(const QVariant& filePath, const QVariant& treeName);
// The file path and tree name read back from those bytes.
TreeID TreeIdFromMimeData(const QByteArray& bytes);

/*
 * Packs a tree's file path and name into one byte array and unpacks them again; both directions
 * must keep the same stream version and field order.
 */
#include "utils/tree_id_mime.h"

#include <QDataStream>
#include <QIODevice>

QByteArray TreeIdMimeData(const QVariant& filePath, const QVariant& treeName)
{
  QByteArray bytes;
  QDataStream stream(&bytes, QIODevice::WriteOnly);
  stream.setVersion(QDataStream::Qt_6_0);
  stream << filePath << treeName;
  return bytes;
}

TreeID TreeIdFromMimeData(const QByteArray& bytes)
{
  QDataStream stream(bytes);
  stream.setVersion(QDataStream::Qt_6_0);
  QVariant filePath;
  QVariant treeName;
  stream >> filePath >> treeName;
  return TreeID(filePath.toString(), treeName.toString());
}

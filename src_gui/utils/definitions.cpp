/*
 * Builds a tree's display names from its two fields and its hash from both; the shifts and the sum
 * make the order of the fields count.
 */
#include "utils/definitions.h"

#include <QFileInfo>

QString TreeID::toShortName() const
{
  return QFileInfo(filePath).fileName() + "/" + treeName;
}

QString TreeID::toFullName() const
{
  return QFileInfo(filePath).absoluteFilePath() + "/" + treeName;
}

size_t qHash(const TreeID& id, size_t /*seed*/) noexcept
{
  const size_t a = qHash(id.filePath, 0);
  const size_t b = qHash(id.treeName, 0);
  return a ^ (b + 0x9e3779b9 + (a << 6) + (a >> 2));
}

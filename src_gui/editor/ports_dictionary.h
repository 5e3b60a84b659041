#pragma once

#include <map>
#include <set>

#include <QString>

#include "utils/definitions.h"

class QStringListModel;

// The process-wide list of port values that the port editors complete from.
// The Editor mode writes it here; the node widgets read the same model.
class PortsDictionary
{
public:
  // Created on first use (safe against concurrent first calls), destroyed at exit.
  static PortsDictionary* Instance();

  PortsDictionary(const PortsDictionary&) = delete;
  PortsDictionary& operator=(const PortsDictionary&) = delete;

  // Not owned by the caller. Used on the GUI thread only.
  QStringListModel* completerDictionary() const;

  // Replaces the list with the values of every tree in TreeID order, each
  // tree's values in ascending order, with line breaks removed; a value that
  // is already listed (case-sensitive) is not listed again.
  void setPortValues(const std::map<TreeID, std::set<QString>>& portValues);

private:
  PortsDictionary() = default;
};

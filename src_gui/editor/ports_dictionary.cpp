#include "editor/ports_dictionary.h"

#include <QSet>
#include <QStringList>
#include <QStringListModel>

#include "widgets/port_completion_model.h"

PortsDictionary* PortsDictionary::Instance()
{
  static PortsDictionary instance;
  return &instance;
}

QStringListModel* PortsDictionary::completerDictionary() const
{
  return PortCompletionModel();
}

void PortsDictionary::setPortValues(const std::map<TreeID, std::set<QString>>& portValues)
{
  // The list is rebuilt at every tree edit: a hash set keeps it linear in the
  // number of values.
  qsizetype total = 0;
  for (const auto& [tree, values] : portValues) {
    total += static_cast<qsizetype>(values.size());
  }
  QStringList list;
  list.reserve(total);
  QSet<QString> listed;
  listed.reserve(total);
  for (const auto& [tree, values] : portValues) {
    for (QString value : values) {
      value.remove('\n');
      if (!listed.contains(value)) {
        listed.insert(value);
        list.append(value);
      }
    }
  }
  completerDictionary()->setStringList(list);
}

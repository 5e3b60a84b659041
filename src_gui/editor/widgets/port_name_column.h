#pragma once

#include <set>
#include <string>

#include <QString>
#include <QTableWidget>

#include <virelle/checks.h>

// The problem with the port names in column 0 of a port table: the first name
// that fails the port-name check, else "Duplicate" when two rows share a name
// (compared exactly), each after "Invalid port name: ". Empty when all pass.
inline QString PortNameColumnError(const QTableWidget& table)
{
  std::set<std::string> names;
  for (int row = 0; row < table.rowCount(); row++) {
    const QTableWidgetItem* item = table.item(row, 0);
    const std::string name = item ? item->text().toStdString() : std::string();
    if (auto valid = virelle::CheckPortName(name); !valid) {
      return "Invalid port name: " + QString::fromStdString(valid.error());
    }
    names.insert(name);
  }
  if (names.size() < static_cast<size_t>(table.rowCount())) {
    return "Invalid port name: Duplicate";
  }
  return {};
}

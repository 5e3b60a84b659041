#include "monitor/widgets/blackboard_model.h"

#include <algorithm>

#include <QHash>

namespace {

QFont EntryFont(bool bold)
{
  QFont font;
  font.setPointSize(10);
  font.setItalic(false);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

bool SameText(const QString& text, const std::string& utf8)
{
  return QAnyStringView::equal(text, QUtf8StringView(utf8));
}

// Text and tool tip are always written together, so the text tells both.
void SetTextAndToolTip(QStandardItem* item, const std::string& text)
{
  if(!SameText(item->text(), text))
  {
    const QString written = QString::fromStdString(text);
    item->setText(written);
    item->setToolTip(written);
  }
}

void SetItalic(QStandardItem* item, bool italic)
{
  QFont font = item->font();
  if(font.italic() != italic)
  {
    font.setItalic(italic);
    item->setFont(font);
  }
}

// The value column: a typed value's type in italics, else the plain value
// upright; an empty value leaves the font as it was.
void ShowValue(QStandardItem* item, const virelle::BlackboardEntry& entry)
{
  if(entry.isTypedValue && !entry.typeInfo.empty())
  {
    SetTextAndToolTip(item, entry.typeInfo);
    SetItalic(item, true);
  }
  else if(!entry.value.empty())
  {
    SetTextAndToolTip(item, entry.value);
    SetItalic(item, false);
  }
  else
  {
    SetTextAndToolTip(item, std::string());
  }
}

// The rows are the entry's children in order, as after any update of rows
// that were in the order of the previous entry.
bool RowsMatch(const QStandardItem* parent, const virelle::BlackboardEntry& entry)
{
  if(size_t(parent->rowCount()) != entry.children.size())
  {
    return false;
  }
  for(int row = 0; row < parent->rowCount(); row++)
  {
    if(!SameText(parent->child(row, 0)->text(), entry.children[size_t(row)].key))
    {
      return false;
    }
  }
  return true;
}

bool SameKeys(const virelle::BlackboardEntry& a, const virelle::BlackboardEntry& b)
{
  return std::equal(a.children.begin(), a.children.end(), b.children.begin(), b.children.end(),
                    [](const auto& x, const auto& y) { return x.key == y.key; });
}

bool SameValue(const virelle::BlackboardEntry& a, const virelle::BlackboardEntry& b)
{
  return a.isTypedValue == b.isTypedValue && a.typeInfo == b.typeInfo && a.value == b.value;
}

// The first row of each key text below `parent`.
QHash<QString, int> RowsByKey(const QStandardItem* parent)
{
  QHash<QString, int> rows;
  rows.reserve(parent->rowCount());
  for(int row = 0; row < parent->rowCount(); row++)
  {
    const QString key = parent->child(row, 0)->text();
    if(!rows.contains(key))
    {
      rows.insert(key, row);
    }
  }
  return rows;
}

}  // namespace

BlackboardModel::BlackboardModel(QObject* parent) : QStandardItemModel(parent)
{
  setHorizontalHeaderLabels({"Key", "value"});
  _root_item = createItem();
  invisibleRootItem()->appendRow(_root_item);
}

QStandardItem* BlackboardModel::createItem()
{
  auto* item = new QStandardItem();
  item->setFlags(item->flags() & ~(Qt::ItemIsEditable | Qt::ItemIsDragEnabled));
  return item;
}

void BlackboardModel::updateFromEntry(QStandardItem* parent, virelle::BlackboardEntry entry)
{
  const bool whole = parent == _root_item;
  _in_entry_order = true;
  update(parent, entry, whole && _shown ? &*_shown : nullptr);
  if(whole && _in_entry_order)
  {
    _shown = std::move(entry);
  }
  else
  {
    _shown.reset();
  }
}

void BlackboardModel::update(QStandardItem* parent, const virelle::BlackboardEntry& entry,
                             const virelle::BlackboardEntry* shown)
{
  if(entry.children.empty())
  {
    if(parent->rowCount() > 0)
    {
      parent->removeRows(0, parent->rowCount());
    }
    return;
  }

  // `shown` is kept only after updates that left every row in its entry's
  // order, so with the same keys as then row i shows its child i. Any other
  // reply is matched by key, so that a value never lands in another key's row.
  const bool known = shown && SameKeys(*shown, entry);
  const bool in_order = known || RowsMatch(parent, entry);
  std::vector<Row> rows;
  if(in_order)
  {
    rows.reserve(entry.children.size());
    for(int row = 0; row < parent->rowCount(); row++)
    {
      rows.push_back({parent->child(row, 0), parent->child(row, 1), false});
    }
  }
  else
  {
    rows = mergeRows(parent, entry);
  }

  for(size_t i = 0; i < entry.children.size(); i++)
  {
    if(rows[i].fresh)
    {
      continue;
    }
    const auto& child = entry.children[i];
    const virelle::BlackboardEntry* before = known ? &shown->children[i] : nullptr;
    if(!before || !SameValue(*before, child))
    {
      ShowValue(rows[i].value, child);
    }
    // A leaf that was a leaf has no rows to update.
    if(!before || !before->children.empty() || !child.children.empty())
    {
      update(rows[i].key, child, before);
    }
  }
}

std::vector<BlackboardModel::Row> BlackboardModel::mergeRows(QStandardItem* parent,
                                                             const virelle::BlackboardEntry& entry)
{
  QStringList keys;
  keys.reserve(qsizetype(entry.children.size()));
  for(const auto& child : entry.children)
  {
    keys << QString::fromStdString(child.key);
  }

  // Rows whose key is gone are removed, last first, in runs of neighbours.
  QHash<QString, int> rows = RowsByKey(parent);
  std::vector<bool> kept(size_t(parent->rowCount()), false);
  for(const auto& key : keys)
  {
    if(auto found = rows.constFind(key); found != rows.cend())
    {
      kept[size_t(*found)] = true;
    }
  }
  bool removed = false;
  for(int row = parent->rowCount() - 1; row >= 0; row--)
  {
    if(kept[size_t(row)])
    {
      continue;
    }
    int first = row;
    while(first > 0 && !kept[size_t(first - 1)])
    {
      first--;
    }
    parent->removeRows(first, row - first + 1);
    removed = true;
    row = first;
  }
  if(removed)
  {
    rows = RowsByKey(parent);
  }

  // The rows that stay, and whether they stand in the entry's order.
  std::vector<Row> matched(entry.children.size(), Row{nullptr, nullptr, false});
  std::vector<int> old_rows(entry.children.size(), -1);
  bool ordered = true;
  int last = -1;
  for(size_t i = 0; i < entry.children.size(); i++)
  {
    if(auto found = rows.constFind(keys[qsizetype(i)]); found != rows.cend())
    {
      old_rows[i] = *found;
      matched[i] = {parent->child(*found, 0), parent->child(*found, 1), false};
      ordered = ordered && *found > last;
      last = *found;
    }
  }

  // A new key gets its row after the row of the key before it, so that rows
  // in the entry's order stay so; rows in any other order get it at the end.
  int inserted = 0;
  int position = 0;
  for(size_t i = 0; i < entry.children.size(); i++)
  {
    if(old_rows[i] >= 0)
    {
      position = old_rows[i] + inserted + 1;
      continue;
    }
    const Row row = makeRow(entry.children[i]);
    const int at = ordered ? position : parent->rowCount();
    _in_entry_order = _in_entry_order && ordered;
    parent->insertRow(at, {row.key, row.value});
    inserted++;
    position = at + 1;
    matched[i] = row;
  }
  return matched;
}

BlackboardModel::Row BlackboardModel::makeRow(const virelle::BlackboardEntry& entry)
{
  const QString key = QString::fromStdString(entry.key);
  const QFont font = EntryFont(entry.isRoot);
  QStandardItem* key_item = createItem();
  key_item->setText(key);
  key_item->setToolTip(key);
  key_item->setFont(font);
  QStandardItem* value_item = createItem();
  value_item->setFont(font);
  ShowValue(value_item, entry);
  update(key_item, entry, nullptr);
  return {key_item, value_item, true};
}

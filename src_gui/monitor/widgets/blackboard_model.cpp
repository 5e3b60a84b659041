#include "monitor/widgets/blackboard_model.h"

#include <algorithm>
#include <numeric>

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

// The rows are the entry's children in order, as after any update that added
// no key and removed none.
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
  update(parent, entry, whole && _shown ? &*_shown : nullptr);
  if(whole)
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

  // What the rows show is known when the same keys were shown before: then
  // only the entries that differ from it touch their items.
  const bool same_keys = shown && SameKeys(*shown, entry);
  std::vector<int> rows(entry.children.size());
  if(same_keys || RowsMatch(parent, entry))
  {
    std::iota(rows.begin(), rows.end(), 0);
  }
  else
  {
    rows = mergeRows(parent, entry);
  }

  for(size_t i = 0; i < entry.children.size(); i++)
  {
    const auto& child = entry.children[i];
    const virelle::BlackboardEntry* before = same_keys ? &shown->children[i] : nullptr;
    if(!before || !SameValue(*before, child))
    {
      QStandardItem* value_item = parent->child(rows[i], 1);
      if(child.isTypedValue && !child.typeInfo.empty())
      {
        SetTextAndToolTip(value_item, child.typeInfo);
        SetItalic(value_item, true);
      }
      else if(!child.value.empty())
      {
        SetTextAndToolTip(value_item, child.value);
        SetItalic(value_item, false);
      }
      else
      {
        SetTextAndToolTip(value_item, std::string());
      }
    }
    // A leaf that was a leaf has no rows to update.
    if(!before || !before->children.empty() || !child.children.empty())
    {
      update(parent->child(rows[i], 0), child, before);
    }
  }
}

std::vector<int> BlackboardModel::mergeRows(QStandardItem* parent, const virelle::BlackboardEntry& entry)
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

  // A new key gets a new row at the end.
  std::vector<int> matched;
  matched.reserve(entry.children.size());
  for(size_t i = 0; i < entry.children.size(); i++)
  {
    const QString& key = keys[qsizetype(i)];
    if(auto found = rows.constFind(key); found != rows.cend())
    {
      matched.push_back(*found);
      continue;
    }
    const QFont font = EntryFont(entry.children[i].isRoot);
    QStandardItem* key_item = createItem();
    key_item->setText(key);
    key_item->setToolTip(key);
    key_item->setFont(font);
    QStandardItem* value_item = createItem();
    value_item->setFont(font);
    const int row = parent->rowCount();
    parent->appendRow({key_item, value_item});
    rows.insert(key, row);
    matched.push_back(row);
  }
  return matched;
}

/*
 * Keeps a tree of heap-allocated rows in step with parsed replies and serves it to Qt views. An
 * update starts at the root row and goes down level by level: where the keys differ, rows are
 * first removed and inserted, then changed values are written and announced. Each index carries a
 * bare pointer to its row, so a row keeps its address while it is in the model, and its parent and
 * position must be right before an index is made from it.
 */
#include "monitor/widgets/blackboard_model.h"

#include <algorithm>
#include <iterator>

#include "utils/utils.h"

namespace {

// The merge walks rows and children in step with this same string order; sorted by another rule,
// rows that still match would be dropped and made anew.
bool KeyLess(const virelle::BlackboardEntry* a, const virelle::BlackboardEntry* b)
{
  return a->key < b->key;
}

}  // namespace

BlackboardModel::BlackboardModel(QObject* parent) : QAbstractItemModel(parent), _top(std::make_unique<Row>())
{
  // The root row keeps the default position 0, which is its place in the top's rows.
  auto root = std::make_unique<Row>();
  root->parent = _top.get();
  _top->rows.push_back(std::move(root));
  for(bool bold : {false, true})
  {
    for(bool italic : {false, true})
    {
      QFont& font = _fonts[bold][italic];
      font.setPointSize(10);
      font.setWeight(bold ? QFont::Bold : QFont::Normal);
      font.setItalic(italic);
    }
  }
}

BlackboardModel::~BlackboardModel() = default;

QModelIndex BlackboardModel::rootIndex() const
{
  return indexOf(*_top->rows.front());
}

void BlackboardModel::updateFromEntry(const virelle::BlackboardEntry& root)
{
  update(*_top->rows.front(), root);
}

QModelIndex BlackboardModel::index(int row, int column, const QModelIndex& parent) const
{
  // An invalid parent stands for the invisible top, so index(0, 0) is the root row. Only column 0
  // has rows below it.
  const Row& above = parent.isValid() ? rowOf(parent) : *_top;
  if(row < 0 || size_t(row) >= above.rows.size() || column < 0 || column > 1 || parent.column() > 0)
  {
    return {};
  }
  return createIndex(row, column, above.rows[size_t(row)].get());
}

QModelIndex BlackboardModel::parent(const QModelIndex& child) const
{
  // The root row's parent is the top, for which indexOf gives an invalid index; that ends every
  // walk upwards.
  return child.isValid() ? indexOf(*rowOf(child).parent) : QModelIndex();
}

int BlackboardModel::rowCount(const QModelIndex& parent) const
{
  if(parent.column() > 0)
  {
    return 0;
  }
  return int((parent.isValid() ? rowOf(parent) : *_top).rows.size());
}

int BlackboardModel::columnCount(const QModelIndex&) const
{
  return 2;
}

QVariant BlackboardModel::data(const QModelIndex& index, int role) const
{
  if(!index.isValid())
  {
    return {};
  }
  const Row& row = rowOf(index);
  const bool value = index.column() == 1;
  switch(role)
  {
    case Qt::DisplayRole:
      return BoundedText(value ? row.value : row.key);
    case Qt::ToolTipRole:
      return PlainTextToolTip(BoundedText(value ? row.value : row.key));
    case Qt::FontRole:
      // The flags pick one of the four fonts made in the constructor; italics apply to the value
      // column alone.
      return _fonts[row.bold][value && row.italic];
    default:
      return {};
  }
}

QVariant BlackboardModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if(orientation != Qt::Horizontal || role != Qt::DisplayRole)
  {
    return {};
  }
  switch(section)
  {
    case 0:
      return QStringLiteral("Key");
    case 1:
      return QStringLiteral("value");
    default:
      return {};
  }
}

Qt::ItemFlags BlackboardModel::flags(const QModelIndex& index) const
{
  return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QModelIndex BlackboardModel::indexOf(const Row& row, int column) const
{
  // The top is the invisible root of every view.
  return row.parent ? createIndex(row.position, column, &row) : QModelIndex();
}

// Needs a valid index of this model: an invalid one carries a null pointer.
const BlackboardModel::Row& BlackboardModel::rowOf(const QModelIndex& index) const
{
  return *static_cast<const Row*>(index.internalPointer());
}

void BlackboardModel::update(Row& parent, const virelle::BlackboardEntry& entry)
{
  if(entry.children.empty())
  {
    // dropRows takes an inclusive range, so without rows it would be asked for 0 to -1.
    if(!parent.rows.empty())
    {
      dropRows(parent, 0, int(parent.rows.size()) - 1);
    }
    return;
  }

  const Children children = sortedChildren(entry);
  // The usual reply has the keys of the last one and skips the merge; the lengths are compared
  // too, and no row then counts as fresh.
  const bool same_keys =
      std::equal(parent.rows.begin(), parent.rows.end(), children.begin(), children.end(),
                 [](const std::unique_ptr<Row>& row, const virelle::BlackboardEntry* child) { return row->key == child->key; });
  const std::vector<bool> fresh = same_keys ? std::vector<bool>(children.size()) : mergeRows(parent, children);

  // Changed values are announced in runs of neighbours, and only those: a
  // range over unchanged rows would have views and proxies look at each.
  int first = -1;
  // Ends the open run before row `end`. With changes in rows 1, 2 and 4 of five, the call at 3
  // announces 1 to 2 and the one after the loop announces 4.
  const auto announce = [&](int end) {
    if(first >= 0)
    {
      emit dataChanged(indexOf(*parent.rows[size_t(first)], 1), indexOf(*parent.rows[size_t(end - 1)], 1));
      first = -1;
    }
  };
  for(size_t i = 0; i < children.size(); i++)
  {
    Row& row = *parent.rows[i];
    if(!fresh[i] && showValue(row, *children[i]))
    {
      first = first < 0 ? int(i) : first;
    }
    else
    {
      announce(int(i));
    }
    // A fresh row came with its whole subtree. Updating below an old row moves nothing on this
    // level, so a run still open stays right.
    if(!fresh[i])
    {
      update(row, *children[i]);
    }
  }
  announce(int(children.size()));
}

std::vector<bool> BlackboardModel::mergeRows(Row& parent, const Children& children)
{
  // Both are in key order: a row is kept when its key is among the children.
  std::vector<bool> kept(parent.rows.size());
  size_t child = 0;
  for(size_t row = 0; row < parent.rows.size(); row++)
  {
    const std::string& key = parent.rows[row]->key;
    // The child position never goes back, since later rows have greater keys; one pass over both
    // lists is enough.
    while(child < children.size() && children[child]->key < key)
    {
      child++;
    }
    kept[row] = child < children.size() && children[child]->key == key;
  }
  // From the end, so that the positions in `kept` still hold for the rows before a removed run.
  // Rows a, b, c, d against children a, d, e lose 1 to 2 in one call, and e is then added at 2.
  for(int row = int(parent.rows.size()) - 1; row >= 0; row--)
  {
    if(!kept[size_t(row)])
    {
      int first = row;
      while(first > 0 && !kept[size_t(first - 1)])
      {
        first--;
      }
      dropRows(parent, first, row);
      row = first;
    }
  }

  // The rows left are some of the children, in order: each run of children
  // without a row gets its rows where the run stands.
  std::vector<bool> fresh(children.size());
  for(size_t i = 0; i < children.size();)
  {
    const std::string* next = i < parent.rows.size() ? &parent.rows[i]->key : nullptr;
    if(next && *next == children[i]->key)
    {
      i++;
      continue;
    }
    std::vector<std::unique_ptr<Row>> made;
    const size_t at = i;
    for(; i < children.size() && !(next && *next == children[i]->key); i++)
    {
      made.push_back(makeRow(*children[i]));
      fresh[i] = true;
    }
    // The row that `next` pointed at now stands at i, so the next turn finds it equal and steps
    // over it.
    addRows(parent, int(at), std::move(made));
  }
  return fresh;
}

void BlackboardModel::dropRows(Row& parent, int first, int last)
{
  beginRemoveRows(indexOf(parent), first, last);
  parent.rows.erase(parent.rows.begin() + first, parent.rows.begin() + last + 1);
  // Before the end call, as its signal lets views ask for indexes built from these positions.
  renumber(parent, size_t(first));
  endRemoveRows();
}

// `rows` must not be empty. Only the owning pointers move, so the rows keep their addresses.
void BlackboardModel::addRows(Row& parent, int at, std::vector<std::unique_ptr<Row>> rows)
{
  beginInsertRows(indexOf(parent), at, at + int(rows.size()) - 1);
  for(auto& row : rows)
  {
    row->parent = &parent;
  }
  parent.rows.insert(parent.rows.begin() + at, std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
  renumber(parent, size_t(at));
  endInsertRows();
}

std::unique_ptr<BlackboardModel::Row> BlackboardModel::makeRow(const virelle::BlackboardEntry& entry)
{
  auto row = std::make_unique<Row>();
  row->key = entry.key;
  row->bold = entry.isRoot;
  showValue(*row, entry);
  const Children children = sortedChildren(entry);
  row->rows.reserve(children.size());
  for(size_t i = 0; i < children.size(); i++)
  {
    auto below = makeRow(*children[i]);
    // The row is on the heap, so this pointer stays good when its owning pointer is returned and
    // moved. The topmost row gets its parent and position in addRows.
    below->parent = row.get();
    below->position = int(i);
    row->rows.push_back(std::move(below));
  }
  return row;
}

bool BlackboardModel::showValue(Row& row, const virelle::BlackboardEntry& entry)
{
  // A typed value's type in italics, else the plain value upright; an empty
  // value leaves the font as it was.
  const bool typed = entry.isTypedValue && !entry.typeInfo.empty();
  const std::string& text = typed ? entry.typeInfo : entry.value;
  const bool italic = text.empty() ? row.italic : typed;
  if(row.value == text && row.italic == italic)
  {
    return false;
  }
  row.value = text;
  row.italic = italic;
  return true;
}

// The pointers lead into `entry`, which must outlive them unchanged.
BlackboardModel::Children BlackboardModel::sortedChildren(const virelle::BlackboardEntry& entry)
{
  Children children;
  children.reserve(entry.children.size());
  for(const auto& child : entry.children)
  {
    children.push_back(&child);
  }
  // The members of an object come in key order already; array items do not.
  if(!std::is_sorted(children.begin(), children.end(), KeyLess))
  {
    // Needed from eleven items on: '0' sorts before ']', so "[10]" comes even before "[1]".
    std::sort(children.begin(), children.end(), KeyLess);
  }
  return children;
}

// Rows before `from` have not moved and keep their numbers.
void BlackboardModel::renumber(Row& parent, size_t from)
{
  for(size_t i = from; i < parent.rows.size(); i++)
  {
    parent.rows[i]->position = int(i);
  }
}

#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QFlags>
#include <QHashFunctions>
#include <QMetaType>
#include <QString>

// One tree among all open files. A default TreeID (both fields empty) means
// no tree at all.
struct TreeID
{
  QString filePath;  // as the loader received it, not normalised
  QString treeName;

  TreeID() = default;
  TreeID(QString file_path, QString tree_name)
    : filePath(std::move(file_path)), treeName(std::move(tree_name))
  {}

  // File name of the path, "/", tree name.
  QString toShortName() const;
  // Absolute path, "/", tree name.
  QString toFullName() const;

  // By file path, then by tree name; both case-sensitive, code unit by code unit.
  friend bool operator<(const TreeID& a, const TreeID& b)
  {
    const int by_path = QString::compare(a.filePath, b.filePath, Qt::CaseSensitive);
    return by_path != 0 ? by_path < 0 : QString::compare(a.treeName, b.treeName, Qt::CaseSensitive) < 0;
  }
  friend bool operator==(const TreeID&, const TreeID&) = default;
};

// The container's seed is not mixed in.
size_t qHash(const TreeID& id, size_t seed = 0) noexcept;

// One node-search request of the search bar.
struct SearchData
{
  // The row indexes of the search bar's type selector.
  enum Type
  {
    InstanceName = 0,
    NodeType = 1,
    PortName = 2,
  };

  Type type = InstanceName;
  QByteArray text;  // UTF-8
};

// The outcome of one search.
struct SearchResults
{
  using Ptr = std::shared_ptr<SearchResults>;

  SearchData data;
  std::vector<uint32_t> nodes;  // matching node uids, ascending
  int64_t currentIndex = -1;    // the focused result in `nodes`; -1 when none
};

// The canvas features a mode switches on.
enum ModeFlag
{
  NoFlags = 0,
  AllLocked = 1,        // every node widget is locked against editing
  AllNormalStyle = 2,   // nodes of expanded subtrees keep the normal look
  AllConfigable = 4,    // nodes of expanded subtrees can be configured too
  ReorderOnStyle = 8,   // views re-arrange their trees when the style changes
  CopyPaste = 16,
  UndoRedo = 32,        // also: edits are written back into the stored tree
  DropNode = 64,        // node models can be dropped onto the canvas
  ContextMenuNode = 128,
  ModifyTreeId = 256,   // trees can be renamed
};
Q_DECLARE_FLAGS(ModeFlags, ModeFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(ModeFlags)

Q_DECLARE_METATYPE(TreeID)
Q_DECLARE_METATYPE(SearchData)
Q_DECLARE_METATYPE(SearchData::Type)

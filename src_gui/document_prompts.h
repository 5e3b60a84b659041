#pragma once

#include <optional>

#include <QString>
#include <QStringList>

#include <virelle/bt_types.h>
#include <virelle/node_model.h>

// Where a tree XML comes from, as the messages and questions about it name
// it: a file the user opened, or the tree of a monitored process, whose
// connection ends when it cannot be read.
enum class TreeXmlSource
{
  File,
  MonitoredProcess,
};

// The questions the document layer (the data controller, the graph models,
// the modes' workspaces) puts to the user. That layer never opens a dialog or
// a menu itself: it asks these, and a headless run answers them at once.
class DocumentPrompts
{
public:
  enum class FormatAnswer
  {
    Switch,    // to the other format
    Continue,  // load as it is: offered only for a file that declares no format
    Cancel,
  };

  virtual ~DocumentPrompts() = default;

  // A tree XML from `source` declares `declared` (nothing: no format at all)
  // while `current` is in force. `refused`: the switch answered last time did
  // not happen.
  virtual FormatAnswer askSwitchFormat(BT::BTFormat current, std::optional<BT::BTFormat> declared, bool refused,
                                       TreeXmlSource source) = 0;
  // Whether the library's `current` model stays rather than `incoming`, of
  // the same name; `users` names the trees using it. Nothing when cancelled.
  virtual std::optional<bool> askKeepCurrent(const virelle::NodeModel& current, const virelle::NodeModel& incoming,
                                             const QStringList& users) = 0;
  // A model for the node element `nodeXml`, which the library lacks; nothing
  // when none was given.
  virtual std::optional<virelle::NodeModel> askForModel(const QString& nodeXml) = 0;
  // Which of `filePaths` the tree `treeName` is taken from; empty when none
  // was chosen.
  virtual QString chooseTreeFile(const QString& treeName, const QStringList& filePaths) = 0;
  // Where to save a new file: the file dialog remembering its folder under
  // `settingsName`, the path ending in "." and `forcedSuffix`; empty when
  // cancelled.
  virtual QString askSavePath(const QString& caption, const QString& filter, const QString& settingsName,
                              const QString& forcedSuffix) = 0;
};

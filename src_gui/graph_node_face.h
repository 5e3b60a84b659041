#pragma once

#include <cstddef>

#include <QJsonObject>
#include <QString>

#include <bt_graphics/BtNodeContent.h>

#include "node_signals.h"

// What a graph model asks of the face painted inside one of its nodes. The
// view that shows the graph makes the faces (CanvasContext), so the graph
// model never depends on how a node is drawn or edited.
class GraphNodeFace : public NodeSignals, public BtGraphics::BtNodeContent
{
public:
  using NodeSignals::NodeSignals;

  // True (and `changed` emitted) when the icon path is new; the tool tip is
  // kept either way.
  virtual bool setDecoration(const QString& iconPath, const QString& tooltip) = 0;
  // The expand button's state, without any signal.
  virtual void expand(bool expanded) = 0;
  // A Root node stays locked whatever `locked` says.
  virtual void lock(bool locked) = 0;

  // What the undo snapshots and the clipboard keep of the face: made from the
  // node's name, attributes and port values alone, which the undo history
  // digests to find the nodes an undo leaves as they are.
  virtual QJsonObject saveState() const = 0;
  virtual void loadState(const QJsonObject& state) = 0;

  // Returns how many port values are highlighted now.
  virtual int highlightPorts(const QString& text) = 0;
  // An empty message clears the mismatch; an index beyond the ports is ignored.
  virtual void setPortTypeMismatchError(size_t portIndex, const QString& message) = 0;

  // Ends an edit in progress: an unfinished value is written back first.
  virtual void closeEditor() = 0;

  virtual void onStyleUpdated() = 0;
  virtual void onInstanceUpdated() = 0;
};

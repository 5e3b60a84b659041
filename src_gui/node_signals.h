#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <bt_graphics/BtTypes.h>

class QCompleter;

// What a node of a tree canvas tells its graph model, said alike by the
// painted node and by the editor widget opened over it.
class NodeSignals : public QObject
{
  Q_OBJECT
public:
  explicit NodeSignals(QObject* parent = nullptr) : QObject(parent) {}

signals:
  // After anything shown or stored changed.
  void changed();
  void sizeChanged();
  // An edit the user made in the node.
  void undoableChange();
  void expandRequested(bool expand);
  void configRequested(BtGraphics::ClickedArea section, int index = -1);
  void openCorrespondingSubtree();
  void highlightPortsRequested(QString text);
  void selectNodeRequested(bool keepCurrentSelection);
  void showCompleter(QCompleter* completer, QRect rect);
};

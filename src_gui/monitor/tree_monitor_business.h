#pragma once

#include <QObject>

#include <bt_graphics/BtNodeStyle.h>
#include <bt_graphics/BtTypes.h>
#include <virelle/bt_types.h>

#include "utils/definitions.h"
#include "view_controller.h"

class MonitorMode;

// The Monitor's styling object of one open tree tab: an idle node whose last
// result was a success or a failure gets a dashed boundary in the theme's
// colour of that result, so that a finished tick still shows how each node
// ended. Registers itself with the view controller for its tree while it lives.
class TreeMonitorBusiness : public QObject, public TreeModelBusiness
{
  Q_OBJECT
public:
  TreeMonitorBusiness(TreeID treeId, MonitorMode& monitor, ViewController& viewController);
  ~TreeMonitorBusiness() override;

  void updateNodeStyle(BtGraphics::NodeId nodeId, virelle::UID uid, BtGraphics::BtNodeStyle& style) override;

private:
  TreeID _tree_id;
  MonitorMode* _monitor;
  ViewController* _view_controller;
};

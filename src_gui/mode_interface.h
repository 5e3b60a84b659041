#pragma once

#include <memory>

#include <QList>
#include <QObject>
#include <QString>

#include <bt_graphics/BtTypes.h>
#include <virelle/node_instance.h>

#include "utils/definitions.h"

class DataController;
class QAction;
class QWidget;
class ViewController;

// An extra tool button that a mode wants while it is current. The action
// belongs to the mode; the button made from it belongs to the main window.
struct ButtonAction
{
  enum Section
  {
    Top = 0,     // above the spacer of the left button bar
    Bottom = 1,  // below it
  };

  Section Position = Top;
  QString IconPath;       // dark themes (and at creation)
  QString IconPathLight;  // the light theme
  // Its text names the button, its tool tip and enabled state are the
  // button's; a menu on it pops up instead of triggering it.
  QAction* Action = nullptr;
  bool General = true;  // left button bar; false: the tree views' tool overlay
};

// One workspace of the main window (Editor, Monitor, Log Replay). A mode
// derives from QObject first and from this class second, has the main window
// as parent and is deleted by the object tree, never through this interface.
class ModeAbstract
{
public:
  ModeAbstract(DataController* data_controller, ViewController* view_controller)
    : _data_controller(data_controller), _view_controller(view_controller)
  {}

  // Unique; the main window switches by it and stores it in "APP::Mode".
  virtual QString name() const = 0;
  virtual QString iconPath() const = 0;
  // Once, after the main window has placed the panels.
  virtual void init() {}
  // Before the mode is left; false vetoes. Without `ask_confirmation` no dialog.
  virtual bool canExit(bool ask_confirmation) = 0;
  virtual void clear() {}
  // Never null.
  virtual QWidget* leftPanel() = 0;
  virtual QWidget* rightPanel() { return nullptr; }
  // Null: the mode shows the tree views at once.
  virtual QWidget* welcomeWidget() = 0;
  virtual QWidget* footerWidget() { return nullptr; }
  virtual void prepareToShow() = 0;
  // After canExit() agreed.
  virtual void prepareToHide() = 0;
  // After canExit() agreed to a switch of the format, before the models of the
  // old format go: drops what was made with them.
  virtual void prepareFormatSwitch() {}
  virtual QList<ButtonAction> buttonActions() { return {}; }
  // Added to the main window while the mode is current.
  virtual QList<QAction*> shortcutActions() { return {}; }
  virtual void onConfigRequested(TreeID treeId, unsigned nodeId,
                                 std::shared_ptr<virelle::NodeInstance> instance,
                                 BtGraphics::ClickedArea section, int index) = 0;

  ModeFlags flags() const { return _flags; }

protected:
  ~ModeAbstract() = default;

  DataController* _data_controller;
  ViewController* _view_controller;
  ModeFlags _flags = NoFlags;
};

// Lets a mode name the interface in Q_INTERFACES, so that type queries and
// qobject_cast know it.
#define ModeAbstract_iid "com.vedevirazidadera.ModeAbstract"
Q_DECLARE_INTERFACE(ModeAbstract, ModeAbstract_iid)

#pragma once

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <bt_graphics/BtNodeItem.h>
#include <virelle/bt_types.h>

#include "../../common/queued_signal_spy.h"
#include "../message_capture.h"
#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "headless_prompts.h"
#include "monitor/monitor_mode.h"
#include "monitor/zmq_communication_manager.h"
#include "monitor_peer.h"
#include "utils/plugins_registry.h"
#include "view_controller.h"
#include "widgets/graphicsview.h"

// A main tree using one subtree, as a monitored process sends them: the
// subtree instance named by its full path; uids 1 to 4.
inline constexpr char kTwoTrees[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<root ARBRX_format="4" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree">
    <Sequence _uid="1">
      <AlwaysSuccess _uid="2"/>
      <SubTree ID="Sub" _fullpath="Sub::3" _uid="3"/>
    </Sequence>
  </BehaviorTree>
  <BehaviorTree ID="Sub" _fullpath="Sub::3">
    <AlwaysFailure _uid="4"/>
  </BehaviorTree>
</root>
)";

inline constexpr int kWait = 15000;

// The log-writer plug-ins as the program loads them, from the program's folder.
inline void RegisterLogWriters()
{
  RegisterPlugins(QFileInfo(BTLOG_WRITER_PLUGIN).absoluteDir());
}

// Headless answers, but the save dialog answers the path the test set, and
// keeps the filters it was shown. While it is "open", `whileOpen` runs, if
// set, as the events that a real dialog's event loop would handle.
class SavePathAnswer : public HeadlessPrompts
{
public:
  SavePathAnswer(const QString& path, QStringList& filters, const std::function<void()>& whileOpen)
    : _path(path), _filters(filters), _while_open(whileOpen)
  {
  }

  QString askSavePath(const QString&, const QString& filter, const QString&, const QString&) override
  {
    _filters << filter;
    if (_while_open) {
      _while_open();
    }
    return _path;
  }

private:
  const QString& _path;
  QStringList& _filters;
  const std::function<void()>& _while_open;
};

// The Monitor mode as the main window holds it, shown, against a loopback peer.
class MonitorModeTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    virelle::BTFormat = BT::ARBRX_4;
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    data = new DataController(window.get(), std::make_unique<SavePathAnswer>(save_path, save_filters, while_saving));
    QObject::connect(data, &DataController::formatChangeRequested, data, &DataController::setFormat,
                     Qt::DirectConnection);
    views = new ViewController(data, window.get());
    (new QVBoxLayout(window.get()))->addWidget(views->graphicViews());
    makeMode();
    views->init();
    data->init();
    mode->prepareToShow();
    peer = std::make_unique<MonitorPeer>();
  }

  // A new mode, with its panels in the window; shown by prepareToShow().
  void makeMode()
  {
    mode = new MonitorMode(data, views, window.get());
    mode->leftPanel()->setParent(window.get());
    mode->welcomeWidget()->setParent(window.get());
    mode->rightPanel()->setParent(window.get());
    views->setModeFlags(mode->flags());
  }

  void TearDown() override
  {
    delete mode;
    peer.reset();
    window.reset();
    virelle::BTFormat = BT::ARBRX_4;
  }

  QString address() const { return QString("tcp://%1:%2").arg(MonitorPeer::host()).arg(peer->port()); }
  TreeID treeId(const QString& key) const { return TreeID(address() + "/" + key, key); }

  // Connects through the connection form and waits until the mode has
  // loaded the peer's trees.
  void connectToPeer()
  {
    QSignalSpy shown(views, &ViewController::treeIsShown);
    pressConnect();
    ASSERT_TRUE(shown.wait(kWait)) << "no tree was shown";
  }

  void pressConnect()
  {
    mode->leftPanel()->findChild<QLineEdit*>("lineEditHost")->setText(MonitorPeer::host());
    mode->leftPanel()->findChild<QLineEdit*>("lineEditPort")->setText(QString::number(peer->port()));
    button("buttonConnect")->click();
  }

  QString connectionStatus() const { return mode->leftPanel()->findChild<QLabel*>("labelConnectionStatus")->text(); }

  QPushButton* button(const char* name) const { return mode->leftPanel()->findChild<QPushButton*>(name); }

  // The node item of `uid` in the current tab.
  const BtGraphics::BtNodeItem* item(virelle::UID uid) const
  {
    GraphicsWidget* view = views->currentGraphicsWidget();
    if (!view) {
      return nullptr;
    }
    for (auto id : view->graphModel()->allNodeIds()) {
      const auto* info = view->graphModel()->getNodeInfo(id);
      if (info->uid() == uid) {
        return info->item;
      }
    }
    return nullptr;
  }

  // Waits until the mode holds `status` as the current state of `uid`.
  bool waitForState(virelle::UID uid, BT::NodeStatus status)
  {
    return QTest::qWaitFor(
        [&] {
          const auto state = mode->currentState(uid);
          return state && *state == status;
        },
        kWait);
  }

  // What the save dialog answers: empty is a cancel.
  QString save_path;
  QStringList save_filters;
  std::function<void()> while_saving;
  std::unique_ptr<QWidget> window;
  DataController* data = nullptr;
  ViewController* views = nullptr;
  MonitorMode* mode = nullptr;
  std::unique_ptr<MonitorPeer> peer;
};

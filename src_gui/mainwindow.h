#pragma once

#include <functional>

#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <virelle/bt_types.h>

struct ButtonAction;
class DataController;
class ModeAbstract;
class NodeSearchWidget;
class QCloseEvent;
class QShowEvent;
class QToolButton;
class ViewController;

namespace Ui {
class MainWindow;
}

// The program's only top-level window: it owns the data and view controllers
// and the modes, hosts one mode at a time through the mode interface, and
// keeps its geometry and splitter sizes in the settings.
class MainWindow : public QMainWindow
{
  Q_OBJECT

public:
  struct FileLoadResult
  {
    bool success = false;
    QStringList loadedTrees;  // names of the trees stored under the file's absolute path
    QString error;
  };

  // The modes of the program, in the order they are created and registered;
  // each has the window as parent. Its button of the left bar is the one for
  // its name ("Editor", "Monitor", "Log Replay").
  using ModeFactory = std::function<QList<ModeAbstract*>(DataController*, ViewController*, MainWindow*)>;

  explicit MainWindow(QWidget* parent = nullptr);
  ~MainWindow() override;

  // Logs go to the Log Replay mode, every other file to the Editor.
  void openFile(const QString& path);
  // Opens a tree or project file in the Editor, switching to it first.
  FileLoadResult loadFile(const QString& path);
  // A forced switch (no dialogs, "APP::Mode" unchanged); an unknown name or
  // the current mode changes nothing.
  void switchMode(const QString& name);
  QString currentModeName() const;

public slots:
  void on_buttonReloadStyle_clicked();
  void onSettingsUpdated();
  void onAboutVirelle();
  void onModeSelected(ModeAbstract* mode, bool force = false);
  void onFormatChangeRequested(BT::BTFormat format);
  // A second call focuses the open bar instead of opening another.
  void activateSearch();
  void closeSearch();

protected:
  // For tests that bring modes of their own.
  MainWindow(QWidget* parent, const ModeFactory& make_modes);

  void showEvent(QShowEvent* event) override;
  // A mode that refuses to exit keeps the window open and nothing is saved.
  void closeEvent(QCloseEvent* event) override;

private:
  struct ModeEntry
  {
    ModeAbstract* mode;
    QToolButton* button;
  };

  void initConnections();
  void openPreferenceDialog(int first_tab);
  // Asks the current mode to exit (dialogs allowed unless forced); when it
  // agrees, hides it and removes its shortcut actions and buttons.
  bool canSwitchMode(bool force);
  void addMode(ModeAbstract* mode);
  void updateWindowTitle();
  // The first time it shows without a width the user gave it, the right
  // panel takes the width its page asks for from the trees beside it.
  void setRightPanelVisible(bool visible);
  QToolButton* addModeButton(const ButtonAction& button_action);
  ModeAbstract* modeNamed(const QString& name) const;
  QToolButton* formButtonForMode(const QString& name) const;

  Ui::MainWindow* ui;
  NodeSearchWidget* _active_search_widget = nullptr;
  ViewController* _view_controller = nullptr;
  DataController* _data_controller = nullptr;
  ModeAbstract* _current_mode = nullptr;
  // While a mode switch runs.
  bool _switching_mode = false;
  QList<QToolButton*> _current_buttons;
  // In the order of creation.
  QList<ModeEntry> _mode_buttons;
  QIcon _horizontal_layout_icon;
  QIcon _vertical_layout_icon;
  bool _right_panel_fitted = false;
};

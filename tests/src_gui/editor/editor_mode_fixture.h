#pragma once

#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QPushButton>
#include <QSettings>
#include <QStandardItem>
#include <QStringListModel>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <tinyxml2.h>

#include <virelle/bt_types.h>

#include "data_controller.h"
#include "editor/editor_mode.h"
#include "editor/editor_project_data.h"
#include "editor/ports_dictionary.h"
#include "editor/widgets/nodemodels_popup.h"
#include "editor/widgets/nodemodels_widget.h"
#include "editor/widgets/nodes_tree_model.h"
#include "editor/widgets/project_tree_model.h"
#include "editor/widgets/project_widget.h"
#include "view_controller.h"

// The Editor as the main window builds it: one window holding both
// controllers, the mode made before the controllers are initialised, and the
// panel and welcome page taken into the window.
class EditorModeTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    virelle::BTFormat = BT::ARBRX_4;
    QSettings().remove("Editor.recentlyLoadedDatafile");
    QSettings().remove("Editor::prevLoadedProject");
    data = new DataController(window.get());
    QObject::connect(data, &DataController::formatChangeRequested, data, &DataController::setFormat,
                     Qt::DirectConnection);
    views = new ViewController(data, window.get());
    mode = new EditorMode(data, views, window.get());
    mode->leftPanel()->setParent(window.get());
    mode->welcomeWidget()->setParent(window.get());
    data->init();
  }

  void TearDown() override
  {
    delete mode;
    window.reset();
    virelle::BTFormat = BT::ARBRX_4;
    // The completion list is process-wide: the next test starts without it.
    PortsDictionary::Instance()->completerDictionary()->setStringList({});
  }

  // The mode's parts

  EditorProjectData& project() { return *mode->_data_project; }
  ProjectWidget* panel() { return mode->_project_widget; }
  NodesTreeModel* palette() { return mode->_nodes_models; }
  NodeModelsWidget* paletteWidget() { return mode->_models_widget; }
  NodeModelsPopup* popup() { return mode->_models_popup; }
  QPushButton* panelButton(const char* name) { return mode->leftPanel()->findChild<QPushButton*>(name); }
  template <typename T>
  T* welcomePart(const char* name)
  {
    return mode->welcomeWidget()->findChild<T*>(name);
  }
  QMenu* recentMenu() { return mode->_recent_files; }
  const std::map<TreeID, std::set<QString>>& portValues() { return mode->_port_values; }

  // The trees of a tree file stored under `path` as the file loader stores
  // them: each tree added and recorded as saved, the file's hash stored and
  // its entry in the project panel.
  void loadFile(const QString& path, const QByteArray& xml)
  {
    tinyxml2::XMLDocument doc;
    auto* root = data->parseXMLData(xml, doc);
    ASSERT_NE(root, nullptr);
    if (auto* models = root->FirstChildElement("TreeNodesModel")) {
      ASSERT_TRUE(data->loadModelFromXML(models, false, true));
    }
    DataController::TreesByKey trees;
    ASSERT_TRUE(data->getTreesFromXml(root, trees));
    for (auto it = trees.begin(); it != trees.end(); ++it) {
      mode->addTree(TreeID(path, it.key()), it.value());
    }
    project().onFileLoaded(path, true);
    panel()->onFileLoaded(path, trees.keys());
    panel()->setFileChanged(path, project().isFileChanged(path));
  }

  // Project panel entries and their marks

  ProjectTreeModel* panelModel() { return panel()->findChild<ProjectTreeModel*>(); }

  QStandardItem* fileItem(const QString& path)
  {
    QStandardItem* projectNode = panelModel()->item(0);
    for (int row = 0; row < projectNode->rowCount(); row++) {
      if (projectNode->child(row)->data(ProjectTreeModel::PATH).toString() == path) {
        return projectNode->child(row);
      }
    }
    return nullptr;
  }

  QStandardItem* treeItem(const TreeID& treeId)
  {
    QStandardItem* file = fileItem(treeId.filePath);
    for (int row = 0; file && row < file->rowCount(); row++) {
      if (file->child(row)->data(ProjectTreeModel::NAME).toString() == treeId.treeName) {
        return file->child(row);
      }
    }
    return nullptr;
  }

  QStringList panelTrees(const QString& path)
  {
    QStringList names;
    QStandardItem* file = fileItem(path);
    for (int row = 0; file && row < file->rowCount(); row++) {
      names << file->child(row)->data(ProjectTreeModel::NAME).toString();
    }
    return names;
  }

  static bool Mark(const QStandardItem* item, int role) { return item && item->data(role).toBool(); }

  // The palette's entries of one category, in order.
  QStringList paletteModels(const QString& category)
  {
    QStringList names;
    for (int row = 0; row < palette()->rowCount(); row++) {
      QStandardItem* item = palette()->item(row);
      if (item->text() != category) {
        continue;
      }
      for (int child = 0; child < item->rowCount(); child++) {
        names << item->child(child)->data(NodesTreeModel::ModelNameID).toString();
      }
    }
    return names;
  }

  bool libraryHas(const std::string& name) { return data->modelLibrary()->contains(name); }

  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
  DataController* data = nullptr;
  ViewController* views = nullptr;
  EditorMode* mode = nullptr;
};

// Rejects every modal dialog of type Dialog that opens while it lives, so that
// a dialog that should not come fails the test instead of hanging it.
template <typename Dialog>
class DialogRefusal
{
public:
  DialogRefusal()
  {
    QObject::connect(&_timer, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget())) {
        _refused++;
        dialog->reject();
      }
    });
    _timer.start(10);
  }

  int refused() const { return _refused; }

private:
  QTimer _timer;
  int _refused = 0;
};

// A v4 tree file from the inside of <root>.
inline QByteArray TreeFile(const QByteArray& body)
{
  return "<root ARBRX_format=\"4\">" + body + "</root>";
}

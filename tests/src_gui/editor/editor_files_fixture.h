#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSettings>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QWidget>

#include "behaviortreegraphmodel.h"
#include "data_controller.h"
#include "editor/editor_mode.h"
#include "editor/ports_dictionary.h"
#include "widgets/dialog_prompts.h"
#include "editor/widgets/project_widget.h"
#include "view_controller.h"
#include "widgets/graphicsview.h"

// The include paths a saved file writes, in order.
inline QStringList WrittenIncludes(const QByteArray& text)
{
  QStringList paths;
  static const QRegularExpression include("<include path=\"([^\"]*)\"/>");
  for (auto match = include.globalMatch(QString::fromUtf8(text)); match.hasNext();) {
    paths << match.next().captured(1);
  }
  return paths;
}

// The Editor with its two controllers, wired as the main window wires them,
// over a temporary folder for the files of one test. Settings start empty and
// the format is 4.
class EditorFilesFixture : public ::testing::Test
{
protected:
  EditorFilesFixture()
  {
    QSettings().clear();
    QObject::connect(&data, &DataController::formatChangeRequested, &data, &DataController::setFormat);
    data.setFormat(BT::ARBRX_4);
    views.init();
    editor = std::make_unique<EditorMode>(&data, &views, nullptr);
    views.setModeFlags(editor->flags());
    editor->init();
    editor->prepareToShow();
    panelWidget = editor->leftPanel();
    welcomeWidget = editor->welcomeWidget();
  }

  ~EditorFilesFixture() override
  {
    editor.reset();
    // without a main window nobody took the two widgets over
    delete panelWidget.data();
    delete welcomeWidget.data();
    QSettings().clear();
    // The completion list is process-wide: the next test starts without it.
    PortsDictionary::Instance()->completerDictionary()->setStringList({});
  }

  ProjectWidget* projectPanel() const { return panelWidget->findChild<ProjectWidget*>("projectWidget"); }

  QString path(const QString& relative) const { return dir.filePath(relative); }

  // Writes the file below the temporary folder, making its folders.
  QString write(const QString& relative, const QByteArray& text) const
  {
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile file(target);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
    file.write(text);
    return target;
  }

  // A file of tests/data/editor_files with "@DIR@" standing for the temporary folder.
  QByteArray testData(const QString& name) const
  {
    return read(qEnvironmentVariable("VIRELLE_TEST_DATA") + "/editor_files/" + name)
        .replace("@DIR@", dir.path().toUtf8());
  }

  QString copyData(const QString& name, const QString& relative) const { return write(relative, testData(name)); }

  static QByteArray read(const QString& file)
  {
    QFile input(file);
    return input.open(QIODevice::ReadOnly) ? input.readAll() : QByteArray();
  }

  // Whether the panel marks the file as modified; false for a file it does not list.
  bool panelShowsChanged(const QString& file) const
  {
    for (const auto& [entry, changed] : projectPanel()->changedFiles()) {
      if (entry == file) {
        return changed;
      }
    }
    return false;
  }

  BehaviorTreeInstanceGraphModel* currentGraph() const
  {
    GraphicsWidget* view = views.currentGraphicsWidget();
    return view ? view->graphModel() : nullptr;
  }

  // The canvas node of the tree's node with that instance name.
  static BtGraphics::NodeId nodeNamed(const BehaviorTreeInstanceGraphModel& graph, const std::string& name)
  {
    for (const BtGraphics::NodeId id : graph.thisTreeNodeIds()) {
      const auto* info = graph.getNodeInfo(id);
      if (info && info->instance && info->instance->instance_name == name) {
        return id;
      }
    }
    return BtGraphics::InvalidNodeId;
  }

  // Swaps the places of two sibling nodes on the canvas: the new order reaches
  // the stored tree only with the delayed write-back.
  static void swapOnCanvas(BehaviorTreeInstanceGraphModel& graph, const std::string& a, const std::string& b)
  {
    const BtGraphics::NodeId first = nodeNamed(graph, a);
    const BtGraphics::NodeId second = nodeNamed(graph, b);
    const QPointF place = graph.nodePosition(first);
    graph.setNodePosition(first, graph.nodePosition(second));
    graph.setNodePosition(second, place);
  }

  // Opens a file whose current tab holds nodes named "first" and "second",
  // swaps them and waits until the edit is written back into the stored tree.
  ::testing::AssertionResult openAndEdit(const QString& file)
  {
    if (!editor->openFile(file) || !currentGraph()) {
      return ::testing::AssertionFailure() << "no tab for " << file.toStdString();
    }
    QSignalSpy written(&views, &ViewController::treeUpdated);
    swapOnCanvas(*currentGraph(), "first", "second");
    return written.wait(5000) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no write-back";
  }

  // The folder becomes a plain file, so that nothing can be written below it
  // (tests may run as root, so file modes cannot make a folder unwritable).
  void blockFolder(const QString& relative) const
  {
    ASSERT_TRUE(QDir(path(relative)).removeRecursively());
    write(relative, "a file where a folder is expected");
  }

  // The names of the tree's nodes in stored order (root first).
  std::vector<std::string> storedNames(const TreeID& id) const
  {
    std::vector<std::string> names;
    if (const auto tree = data.findTree(id, true)) {
      for (const auto& node : tree->nodes) {
        names.push_back(node->instance_name);
      }
    }
    return names;
  }

  QTemporaryDir dir;
  QWidget window;
  DataController data{&window, DialogPrompts::create(&window)};
  ViewController views{&data, &window};
  std::unique_ptr<EditorMode> editor;
  QPointer<QWidget> panelWidget;
  QPointer<QWidget> welcomeWidget;
};

/*
 * Drives a ProjectWidget that is never shown, through its setters, context menus and child
 * widgets, and compares the resulting rows and signals. The fixture builds a fresh panel for each
 * test and digs out its tree view, the sorting and filtering proxy and the source model behind it.
 * Tests look rows up by path and tree name, start menu entries by their text, and read the answer
 * from the view or from a log of emitted signals. Most indexes here are proxy indexes; rows taken
 * straight from the source model must be mapped before the panel can use them.
 */
#include <memory>
#include <set>
#include <utility>

#include <gtest/gtest.h>

#include <QAction>
#include <QColor>
#include <QCoreApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTreeView>

#include "../message_capture.h"
#include "../shown_text.h"
#include "editor/widgets/include_files_widget.h"
#include "editor/widgets/project_tree_model.h"
#include "editor/widgets/project_widget.h"
#include "utils/definitions.h"
#include "widgets/dialog_test_support.h"

namespace {

using Model = ProjectTreeModel;

// The Text overloads turn signal arguments into log text. They have to stand before SignalLog,
// because its template finds them by ordinary lookup at the point of its definition; an overload
// for a new argument type belongs here too.
QString Text(const QString& text)
{
  return text;
}

QString Text(bool value)
{
  return value ? "true" : "false";
}

// TreeID("/p/a.xml", "A") becomes "/p/a.xml/A", the form the expected logs use.
QString Text(const TreeID& id)
{
  return id.filePath + "/" + id.treeName;
}

// An empty last element leaves a trailing comma: {"x.xml", ""} gives "x.xml,".
QString Text(const QStringList& texts)
{
  return texts.join(",");
}

// The panel's signals as "name(arguments)", in the order they were sent.
class SignalLog
{
public:
  // Recording starts with construction, so a test creates the log after its setup calls to keep
  // their signals out. A signal missing from this list would go unnoticed by the tests that expect
  // an empty log.
  explicit SignalLog(ProjectWidget& panel) : _panel(panel)
  {
    record(&ProjectWidget::treeShowRequested, "treeShowRequested");
    record(&ProjectWidget::treeReloadRequested, "treeReloadRequested");
    record(&ProjectWidget::treeRemoved, "treeRemoved");
    record(&ProjectWidget::fileRemoved, "fileRemoved");
    record(&ProjectWidget::treeAddRequested, "treeAddRequested");
    record(&ProjectWidget::treeMovedBetweenFiles, "treeMovedBetweenFiles");
    record(&ProjectWidget::treeRenameRequested, "treeRenameRequested");
    record(&ProjectWidget::fileSaveRequest, "fileSaveRequest");
    record(&ProjectWidget::fileReloadRequest, "fileReloadRequest");
    record(&ProjectWidget::fileIncludesChanged, "fileIncludesChanged");
    record(&ProjectWidget::openIncludeRequested, "openIncludeRequested");
    record(&ProjectWidget::projectSaveRequested, "projectSaveRequested");
    record(&ProjectWidget::projectExportRequested, "projectExportRequested");
    record(&ProjectWidget::projectCloseRequest, "projectCloseRequest");
    record(&ProjectWidget::projectReloadRequest, "projectReloadRequest");
    record(&ProjectWidget::projectRenamed, "projectRenamed");
    record(&ProjectWidget::addFileRequested, "addFileRequested");
    record(&ProjectWidget::addEmptyFileRequested, "addEmptyFileRequested");
    record(&ProjectWidget::showXMLPreview, "showXMLPreview");
    record(&ProjectWidget::fileStateChanged, "fileStateChanged");
    record(&ProjectWidget::projectCanBeClosed, "projectCanBeClosed");
  }
  ~SignalLog()
  {
    // The handlers hold a pointer to this log, while the panel usually lives on after it. Without
    // disconnecting, the next signal would write into a destroyed list.
    for (const auto& connection : _connections) {
      QObject::disconnect(connection);
    }
  }

  QStringList calls;

private:
  template <typename... Args>
  void record(void (ProjectWidget::*signal)(Args...), const QString& name)
  {
    // The signal's own parameter types select the Text overloads, and the braces keep the
    // arguments in order. A signal without arguments joins an empty list and is logged as
    // "projectCloseRequest()".
    _connections.push_back(QObject::connect(&_panel, signal, &_panel, [this, name](const Args&... args) {
      calls << name + "(" + QStringList{Text(args)...}.join(",") + ")";
    }));
  }

  ProjectWidget& _panel;
  std::vector<QMetaObject::Connection> _connections;
};

// Gives each test its own panel, so no state needs clearing between tests. The three pointers
// refer to objects reached through the panel and are not owned here.
class ProjectWidgetTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // Lets QSignalSpy store TreeID arguments as QVariant, which the tests later read back with
    // value<TreeID>().
    qRegisterMetaType<TreeID>();
    view = panel.findChild<QTreeView*>("treeView");
    proxy = qobject_cast<QSortFilterProxyModel*>(view->model());
    // The cast is unchecked and relies on the panel using a ProjectTreeModel as the proxy's
    // source.
    model = static_cast<Model*>(proxy->sourceModel());
  }

  // Asks the proxy anew at each call, since a plain QModelIndex must not be kept across changes to
  // the rows.
  QModelIndex project() const { return proxy->index(0, 0); }

  // The view index of the file entry, or of one of its trees.
  QModelIndex find(const QString& path, const QString& tree = {}) const
  {
    for (int row = 0; row < proxy->rowCount(project()); row++) {
      const QModelIndex file = proxy->index(row, 0, project());
      // Compares the stored path, not the shown text, which drops the folder and extension and may
      // end in " *".
      if (file.data(Model::PATH).toString() != path) {
        continue;
      }
      // A null name, the default argument, asks for the file entry itself. An empty but non-null
      // string would be searched for as a tree name.
      if (tree.isNull()) {
        return file;
      }
      for (int child = 0; child < proxy->rowCount(file); child++) {
        // The NAME role is free of the change mark, so a tree shown as "Zed *" is still found as
        // "Zed".
        if (file.model()->index(child, 0, file).data(Model::NAME).toString() == tree) {
          return proxy->index(child, 0, file);
        }
      }
    }
    // An invalid index means that nothing matched, or that the filter hides the row, since the
    // search goes through the proxy.
    return {};
  }

  // The shown texts under a view index, in view order.
  QStringList shown(const QModelIndex& parent) const
  {
    QStringList texts;
    // An invalid parent stands for the root of the model. For a path that is not there,
    // shown(find(path)) therefore gives the project's own text and not an empty list.
    for (int row = 0; row < proxy->rowCount(parent); row++) {
      texts << proxy->index(row, 0, parent).data().toString();
    }
    return texts;
  }

  // The entries of a menu as "text" or "text (off)", separators as "-".
  static QStringList Entries(const QMenu& menu)
  {
    QStringList entries;
    for (const QAction* action : menu.actions()) {
      entries << (action->isSeparator() ? "-" : action->text() + (action->isEnabled() ? "" : " (off)"));
    }
    return entries;
  }

  // Matches the whole text and starts the first such entry. It returns void because FAIL needs
  // that; a missing entry ends this helper but not the calling test.
  static void Trigger(QMenu& menu, const QString& text)
  {
    for (QAction* action : menu.actions()) {
      if (action->text() == text) {
        action->trigger();
        return;
      }
    }
    FAIL() << "no entry " << text.toStdString();
  }

  void trigger(const QModelIndex& index, const QString& text)
  {
    // Builds a new menu for the row's present state, so enablement and texts reflect the calls
    // made just before.
    auto menu = panel.buildContextMenu(index);
    ASSERT_TRUE(menu);
    Trigger(*menu, text);
  }

  ProjectWidget panel;
  QTreeView* view = nullptr;
  QSortFilterProxyModel* proxy = nullptr;
  Model* model = nullptr;
};

TEST_F(ProjectWidgetTest, EntriesShowTheRolesTheEditorSets)
{
  EXPECT_FALSE(panel.hasInvalidFile()) << "no files";
  // The files are loaded as b, then a, and the trees as Zed, then Alpha, so load order cannot pass
  // for sorted order.
  panel.onFileLoaded("/p/b.xml", {"Zed", "Alpha", "Alpha"});
  panel.onFileLoaded("/p/a.xml", {});
  EXPECT_EQ(shown(project()), (QStringList{"a", "b"})) << "sorted by shown text";
  EXPECT_EQ(shown(find("/p/b.xml")), (QStringList{"Alpha", "Zed"})) << "a name shown already is skipped";
  EXPECT_TRUE(view->isExpanded(find("/p/b.xml")));

  panel.setFileChanged("/p/b.xml", true);
  panel.setTreeChanged(TreeID("/p/b.xml", "Zed"), true);
  panel.onValidationChanged(TreeID("/p/b.xml", "Alpha"), false);
  // The predicate is asked by tree name and picks Zed, while Alpha fails validation above. Both
  // end up red, for different reasons.
  panel.setTreesHierarchyError("/p/b.xml", [](const QString& name) { return name == "Zed"; });
  panel.setFileIncludes("/p/b.xml", {"inc.xml"});
  panel.setMainTree("/p/b.xml", "Zed");
  // Names the panel does not hold change nothing.
  panel.setFileChanged("/p/none.xml", true);
  panel.setTreeChanged(TreeID("/p/a.xml", "Zed"), true);
  panel.renameTree(TreeID("/p/a.xml", "Alpha"), "X");
  panel.setFileIncludes("/p/none.xml", {"x.xml"});

  const QModelIndex b = find("/p/b.xml");
  EXPECT_EQ(b.data().toString(), "b *");
  EXPECT_EQ(shown(b), (QStringList{"Alpha", "Zed *"}));
  EXPECT_EQ(find("/p/b.xml", "Alpha").data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(find("/p/b.xml", "Zed").data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(b.data(Model::INCLUDE_FILES).toStringList(), QStringList{"inc.xml"});
  EXPECT_TRUE(b.data(Model::HAS_INCLUDE).toBool());
  EXPECT_EQ(panel.getMainTree("/p/b.xml"), "Zed");
  EXPECT_TRUE(panel.getMainTree("/p/a.xml").isNull());
  EXPECT_TRUE(panel.getMainTree("/p/none.xml").isNull());
  EXPECT_TRUE(panel.hasInvalidFile());
  // Unchanged files are part of the answer too, with false as the second value.
  EXPECT_EQ(panel.changedFiles(), (std::set<std::pair<QString, bool>>{{"/p/a.xml", false}, {"/p/b.xml", true}}));
  // a.xml was loaded without trees, and the calls above that named trees in it must not have
  // created any.
  EXPECT_EQ(shown(find("/p/a.xml")), QStringList{});

  // a name with markup, as a file may hold it, shows as written
  QString name = "Alpha";
  // Renames Alpha to the markup text and that to Beta. The variable name follows along, so each
  // pass addresses the tree by its current name.
  for (const QString renamed : {kMarkupText, "Beta"}) {
    panel.renameTree(TreeID("/p/b.xml", name), renamed);
    EXPECT_EQ(ShownToolTip(find("/p/b.xml", renamed).data(Qt::ToolTipRole).toString()), renamed);
    name = renamed;
  }
  panel.onValidationChanged(TreeID("/p/b.xml", "Beta"), true);
  // Zed's hierarchy error was not withdrawn, yet no file counts as invalid: the answer depends on
  // validation, not on the red colour.
  EXPECT_FALSE(panel.hasInvalidFile());

  panel.addTree(TreeID("/p/c.xml", "New"));
  EXPECT_EQ(shown(find("/p/c.xml")), QStringList{"New"}) << "a file entry is made for a new path";
  // Unlike a file that was loaded, an entry made by addTree starts collapsed.
  EXPECT_FALSE(view->isExpanded(find("/p/c.xml")));
}

TEST_F(ProjectWidgetTest, TheMainTreeMarkToggles)
{
  panel.onFileLoaded("/p/a.xml", {"A", "B"});
  const auto main = [&] { return panel.getMainTree("/p/a.xml"); };
  panel.setMainTree("/p/a.xml", "A");
  EXPECT_EQ(main(), "A");
  // Naming the current main tree again takes the mark away.
  panel.setMainTree("/p/a.xml", "A");
  EXPECT_TRUE(main().isNull());
  panel.setMainTree("/p/a.xml", "A");
  // Choosing B moves the mark: A loses it without a call of its own.
  panel.setMainTree("/p/a.xml", "B");
  EXPECT_EQ(main(), "B");
  EXPECT_FALSE(find("/p/a.xml", "A").data(Model::IS_MAIN_TREE).toBool());
  // A name of none of the file's trees (a tree of an include) is kept without
  // a mark, and toggles the same way.
  panel.setMainTree("/p/a.xml", "Elsewhere");
  EXPECT_EQ(main(), "Elsewhere");
  EXPECT_FALSE(find("/p/a.xml", "B").data(Model::IS_MAIN_TREE).toBool());
  panel.setMainTree("/p/a.xml", "Elsewhere");
  EXPECT_TRUE(main().isNull());
  panel.setMainTree("/p/a.xml", "Elsewhere");
  // A must replace the kept name and not merely hide it. Otherwise removing A's mark below would
  // bring "Elsewhere" back.
  panel.setMainTree("/p/a.xml", "A");
  EXPECT_EQ(main(), "A");
  panel.setMainTree("/p/a.xml", "A");
  EXPECT_TRUE(main().isNull()) << "choosing a tree of the file drops the other name";

  // Two marks, as a drop can leave them: the first in row order answers.
  for (int row : {1, 0}) {
    // Writes to the items directly, as setMainTree would not leave two marks. B is marked before
    // A, so the answer "A" comes from row order and not from the order of marking.
    model->allFileItems()[0]->child(row)->setData(true, Model::IS_MAIN_TREE);
  }
  EXPECT_EQ(main(), "A");
}

TEST_F(ProjectWidgetTest, TheProjectNodeAndWhetherItCanBeClosed)
{
  QSignalSpy closable(&panel, &ProjectWidget::projectCanBeClosed);
  panel.setProjectChanged(false);
  panel.setProjectChanged(true);
  panel.setProjectName("Demo");
  panel.setProjectPath("/p/demo.btproj");
  panel.setProjectChanged(false);
  // Three signals for three setProjectChanged calls; setting the name or path sends none. The
  // values in turn: unchanged without a path gives false, changed gives true, unchanged with a
  // path gives true.
  ASSERT_EQ(closable.size(), 3);
  EXPECT_FALSE(closable[0][0].toBool());
  EXPECT_TRUE(closable[1][0].toBool());
  EXPECT_TRUE(closable[2][0].toBool()) << "a project with a path can be closed";
  EXPECT_EQ(panel.projectName(), "Demo");
  EXPECT_EQ(panel.projectPath(), "/p/demo.btproj");
  EXPECT_EQ(project().data().toString(), "Demo");
  EXPECT_EQ(ShownToolTip(project().data(Qt::ToolTipRole).toString()), "Demo\n/p/demo.btproj");
  // a name with markup, as a project file may hold it, shows as written
  panel.setProjectName(kMarkupText);
  EXPECT_EQ(ShownToolTip(project().data(Qt::ToolTipRole).toString()), QString(kMarkupText) + "\n/p/demo.btproj");
}

TEST_F(ProjectWidgetTest, RemovingFilesWithOrWithoutSignals)
{
  panel.onFileLoaded("/p/a.xml", {"A1", "A2"});
  panel.onFileLoaded("/p/b.xml", {"B"});
  panel.setProjectName("Demo");
  panel.setProjectPath("/p/demo.btproj");
  {
    SignalLog log(panel);
    panel.onFileRemoved("/p/none.xml", true);
    // With false as second argument the entry goes silently. An unknown path sends nothing even
    // with true.
    panel.onFileRemoved("/p/b.xml", false);
    EXPECT_TRUE(log.calls.isEmpty());
    EXPECT_FALSE(find("/p/b.xml").isValid());
  }
  // Puts b.xml back, so that clearing the project has two files with three trees to report.
  panel.onFileLoaded("/p/b.xml", {"B"});
  QSignalSpy removed(&panel, &ProjectWidget::treeRemoved);
  QSignalSpy states(&panel, &ProjectWidget::fileStateChanged);
  QSignalSpy files(&panel, &ProjectWidget::fileRemoved);
  // The Editor's handlers run while the entry is still there.
  QStringList present;
  QObject::connect(&panel, &ProjectWidget::treeRemoved, &panel,
          [&](const TreeID& id) { present << id.treeName + (find(id.filePath).isValid() ? "+" : "-"); });
  panel.clearProject(true);
  EXPECT_EQ(present, (QStringList{"A1+", "A2+", "B+"}));
  // One state change for each removed tree: two for a.xml and one for b.xml.
  EXPECT_EQ(states.size(), 3);
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files[0][0].toString(), "/p/a.xml");
  EXPECT_EQ(files[1][0].toString(), "/p/b.xml");
  EXPECT_EQ(proxy->rowCount(project()), 0);
  // Clearing restores the default name and drops the path as well as the files.
  EXPECT_EQ(panel.projectName(), "Project");
  EXPECT_TRUE(panel.projectPath().isEmpty());
  EXPECT_EQ(project().data().toString(), "Project");

  panel.onFileLoaded("/p/a.xml", {"A"});
  SignalLog log(panel);
  panel.clearProject(false);
  // Without removal signals the panel still reports that the now empty project cannot be closed.
  EXPECT_EQ(log.calls, QStringList{"projectCanBeClosed(false)"});
}

TEST_F(ProjectWidgetTest, ASavedFileLosesItsMarksOrItsEntry)
{
  panel.onFileLoaded("/p/a.xml", {"A"});
  panel.setFileChanged("/p/a.xml", true);
  panel.setTreeChanged(TreeID("/p/a.xml", "A"), true);
  panel.setProjectChanged(true);
  // Equal paths mean a save in place: the entry stays, and the marks of the file and its trees are
  // cleared.
  panel.fileSaved("/p/a.xml", "/p/a.xml");
  EXPECT_EQ(shown(project()), QStringList{"a"});
  EXPECT_EQ(shown(find("/p/a.xml")), QStringList{"A"});
  EXPECT_EQ(project().data().toString(), "Project *") << "the project's mark is the Editor's to clear";

  SignalLog log(panel);
  // Saved under another path, the old entry is removed with the usual removal signals. The panel
  // adds no entry for the new path itself, so the project ends up empty.
  panel.fileSaved("/p/a.xml", "/p/b.xml");
  EXPECT_EQ(log.calls, (QStringList{"treeRemoved(/p/a.xml/A)", "fileStateChanged(/p/a.xml)",
                                    "fileRemoved(/p/a.xml)"}));
  EXPECT_EQ(proxy->rowCount(project()), 0);
}

TEST_F(ProjectWidgetTest, OnlyTheLatestEntryOfAPathLoadedTwiceAnswers)
{
  panel.onFileLoaded("/p/a.xml", {"Old"});
  // A second load of a path adds another entry and leaves the first in place. From then on, calls
  // by path reach the newer one.
  panel.onFileLoaded("/p/a.xml", {"New"});
  ASSERT_EQ(model->allFileItems().size(), 2);
  panel.setFileChanged("/p/a.xml", true);
  EXPECT_FALSE(model->allFileItems()[0]->data(Model::CHANGED_STATE).toBool());
  EXPECT_TRUE(model->allFileItems()[1]->data(Model::CHANGED_STATE).toBool());

  // Removing the older entry through its menu leaves the newer one registered.
  QModelIndex old_entry = proxy->mapFromSource(model->allFileItems()[0]->index());
  // Clears the newer entry's mark first. If it stayed set, the last check would pass even when the
  // path no longer led to that entry.
  panel.setFileChanged("/p/a.xml", false);
  trigger(old_entry, "Remove from Project");
  ASSERT_EQ(model->allFileItems().size(), 1);
  panel.setFileChanged("/p/a.xml", true);
  EXPECT_TRUE(model->allFileItems()[0]->data(Model::CHANGED_STATE).toBool());
}

TEST_F(ProjectWidgetTest, TheFilterShowsMatchingTreesUnderEveryFile)
{
  panel.onFileLoaded("/p/robot.xml", {"Walk", "Talk"});
  panel.onFileLoaded("/p/other.xml", {"Sleep", "walkAway"});
  struct Case
  {
    QString filter;
    QStringList robot;
    QStringList other;
  };
  // Matching ignores case, so "WALK" finds both "Walk" and "walkAway". A match on the file
  // ("robot") shows its whole list of trees, and one on the project's name ("proj") shows the
  // trees of both files.
  const std::vector<Case> cases = {
      {"", {"Talk", "Walk"}, {"Sleep", "walkAway"}},
      {"WALK", {"Walk"}, {"walkAway"}},
      {"robot", {"Talk", "Walk"}, {}},
      {"nothing", {}, {}},
      {"proj", {"Talk", "Walk"}, {"Sleep", "walkAway"}},
  };
  auto* filter = panel.findChild<QLineEdit*>("leFilter");
  for (const Case& c : cases) {
    filter->setText(c.filter);
    // File rows stay visible even when none of their trees match, as with "nothing".
    EXPECT_EQ(shown(project()), (QStringList{"other", "robot"})) << c.filter.toStdString();
    EXPECT_EQ(shown(find("/p/robot.xml")), c.robot) << c.filter.toStdString();
    EXPECT_EQ(shown(find("/p/other.xml")), c.other) << c.filter.toStdString();
  }
}

TEST_F(ProjectWidgetTest, ADoubleClickShowsATreeOnly)
{
  panel.onFileLoaded("/p/a.xml", {"A"});
  QSignalSpy show(&panel, &ProjectWidget::treeShowRequested);
  for (const QModelIndex& index : {project(), find("/p/a.xml"), find("/p/a.xml", "A")}) {
    // Selects the row first; otherwise the check for an empty selection would hold without the
    // handler doing anything.
    view->selectionModel()->select(index, QItemSelectionModel::Select);
    // Sends the view's signal directly, which needs no visible row or mouse event.
    emit view->doubleClicked(index);
    EXPECT_FALSE(view->selectionModel()->hasSelection());
  }
  // Three rows were clicked, but the project and file rows ask for nothing.
  ASSERT_EQ(show.size(), 1);
  EXPECT_EQ(show[0][0].value<TreeID>(), TreeID("/p/a.xml", "A"));
}

TEST_F(ProjectWidgetTest, InPlaceRenames)
{
  MessageCapture capture;  // the hidden view opens no editor and says so
  panel.onFileLoaded("/p/a.xml", {"A"});
  QSignalSpy renamed(&panel, &ProjectWidget::projectRenamed);
  QSignalSpy tree_renamed(&panel, &ProjectWidget::treeRenameRequested);
  QSignalSpy states(&panel, &ProjectWidget::fileStateChanged);
  // What the editor writes when the user commits a text.
  const auto commit = [&](const QModelIndex& index, const char* menuEntry, const QString& text) {
    // Goes through the menu entry as a user would, then writes the text through the proxy, which
    // hands it to the source model.
    trigger(index, menuEntry);
    proxy->setData(index, text, Qt::EditRole);
  };

  // An empty text is refused and the old name stays.
  commit(project(), "Rename", "");
  EXPECT_EQ(panel.projectName(), "Project");
  EXPECT_EQ(project().data().toString(), "Project");
  // Committing the unchanged name sends no signal, which is why the single one counted below
  // carries "Robots".
  commit(project(), "Rename", "Project");
  commit(project(), "Rename", "Robots");
  EXPECT_EQ(panel.projectName(), "Robots");
  ASSERT_EQ(renamed.size(), 1);
  EXPECT_EQ(renamed[0][0].toString(), "Robots");

  commit(find("/p/a.xml", "A"), "Rename", "");
  EXPECT_EQ(find("/p/a.xml", "A").data().toString(), "A");
  // For a tree the panel only asks: the signal carries path, old name and new name, and the row
  // keeps "A" until renameTree is called. A project rename, by contrast, takes effect at once.
  commit(find("/p/a.xml", "A"), "Rename", "B");
  EXPECT_EQ(find("/p/a.xml", "A").data().toString(), "A") << "until the Editor renames it";
  ASSERT_EQ(tree_renamed.size(), 1);
  EXPECT_EQ(tree_renamed[0], (QList<QVariant>{"/p/a.xml", "A", "B"}));
  // The refused empty name did not report a state change, so the single one belongs to "B".
  EXPECT_EQ(states.size(), 1);
  panel.renameTree(TreeID("/p/a.xml", "A"), "B");
  EXPECT_TRUE(find("/p/a.xml", "B").isValid());
  EXPECT_EQ(renamed.size(), 1);

  // Edits closed without a commit leave their flags set; names the Editor
  // writes afterwards are not taken for commits.
  trigger(find("/p/a.xml", "B"), "Rename");
  trigger(project(), "Rename");
  panel.renameTree(TreeID("/p/a.xml", "B"), "C");
  panel.setProjectName("Fleet");
  EXPECT_EQ(find("/p/a.xml", "C").data().toString(), "C");
  EXPECT_EQ(project().data().toString(), "Fleet");
  EXPECT_EQ(tree_renamed.size(), 1);
  EXPECT_EQ(renamed.size(), 1);
}

TEST_F(ProjectWidgetTest, TheCurrentFileShowsItsIncludeList)
{
  panel.onFileLoaded("/p/a.xml", {"A"});
  panel.setFileIncludes("/p/a.xml", {"x.xml"});
  auto* frame = panel.findChild<QFrame*>("frameOptions");
  // A widget released with deleteLater remains a child until its delete event is delivered. No
  // event loop runs here, so the event is sent by hand before counting.
  const auto list = [&] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return frame->findChildren<IncludeFilesWidget*>();
  };
  view->setCurrentIndex(find("/p/a.xml"));
  ASSERT_EQ(list().size(), 1);
  // Asks isHidden because the panel is never shown: isVisible would be false whatever the frame's
  // own state.
  EXPECT_FALSE(frame->isHidden());

  SignalLog log(panel);
  // Adding appends an empty name to the list, hence the comma after "x.xml" in the logged call.
  list().first()->findChild<QToolButton*>("toolButtonAdd")->click();
  EXPECT_EQ(log.calls, (QStringList{"fileIncludesChanged(/p/a.xml,x.xml,)", "fileStateChanged(/p/a.xml)"}));
  EXPECT_EQ(find("/p/a.xml").data(Model::INCLUDE_FILES).toStringList(), (QStringList{"x.xml", ""}));

  // A tree row has no include list, so moving to it must remove the widget and hide the frame
  // again.
  view->setCurrentIndex(find("/p/a.xml", "A"));
  EXPECT_TRUE(list().isEmpty());
  EXPECT_TRUE(frame->isHidden());
}

TEST_F(ProjectWidgetTest, MenuEntriesAndTheirEnablementByRowKind)
{
  EXPECT_FALSE(panel.buildContextMenu(QModelIndex())) << "no entry, no menu";

  const QStringList project_entries = {"Rename", "Add New File", "Add File", "-"};
  const auto project_menu = [&] { return Entries(*panel.buildContextMenu(project())); };
  EXPECT_EQ(project_menu(), project_entries + QStringList({"Reload (off)", "Clear (off)"}));
  // A change makes "Clear" available even without a path, while "Reload" still needs one.
  panel.setProjectChanged(true);
  EXPECT_EQ(project_menu(), project_entries + QStringList({"Reload (off)", "Clear"}));
  // Once a path is set, the last entry reads "Close" in place of "Clear", and both it and "Reload"
  // are enabled without changes.
  panel.setProjectPath("/p/demo.btproj");
  panel.setProjectChanged(false);
  EXPECT_EQ(project_menu(), project_entries + QStringList({"Reload", "Close"}));

  panel.onFileLoaded("/p/a.xml", {"Main", "Other"});
  panel.onFileLoaded("/p/empty.xml", {});
  panel.onFileLoaded(":/resources/untitled_1.xml", {"T"});
  // Prepares rows that differ in one respect at a time: an invalid tree, a main tree, changed
  // trees, and a file under ":/" whose contents have no place on disk to reload from.
  panel.onValidationChanged(TreeID("/p/a.xml", "Other"), false);
  panel.setMainTree("/p/a.xml", "Main");
  panel.setTreeChanged(TreeID("/p/a.xml", "Other"), true);
  panel.setTreeChanged(TreeID(":/resources/untitled_1.xml", "T"), true);
  const auto menu = [&](const QString& path, const QString& tree = {}) {
    return Entries(*panel.buildContextMenu(find(path, tree)));
  };
  // a.xml holds an invalid tree and cannot be saved; the two files below hold none and can.
  EXPECT_EQ(menu("/p/a.xml"), (QStringList{"Add New Tree", "-", "Reload", "Save (off)", "Save as... (off)", "-",
                                           "Show XML preview", "Remove from Project"}));
  EXPECT_EQ(menu("/p/empty.xml"), (QStringList{"Add New Tree", "-", "Reload", "Save", "Save as...", "-",
                                               "Show XML preview", "Remove from Project"}));
  EXPECT_EQ(menu(":/resources/untitled_1.xml"), (QStringList{"Add New Tree", "-", "Reload (off)", "Save",
                                                             "Save as...", "-", "Show XML preview",
                                                             "Remove from Project"}));
  // The main tree's first entry offers to remove the mark. "Reload" is off because this tree is
  // unchanged, and on for the changed "Other" below.
  EXPECT_EQ(menu("/p/a.xml", "Main"),
            (QStringList{"Remove 'main_tree_to_execute'", "Rename", "-", "Reload (off)", "Remove"}));
  EXPECT_EQ(menu("/p/a.xml", "Other"),
            (QStringList{"Set as 'main_tree_to_execute'", "Rename", "-", "Reload", "Remove"}));
  // This tree is changed too, but belongs to the ":/" file, so "Reload" stays off.
  EXPECT_EQ(menu(":/resources/untitled_1.xml", "T"),
            (QStringList{"Set as 'main_tree_to_execute'", "Rename", "-", "Reload (off)", "Remove"}));
}

TEST_F(ProjectWidgetTest, MenuEntriesAskTheEditor)
{
  panel.setProjectPath("/p/demo.btproj");
  panel.onFileLoaded("/p/a.xml", {"A"});
  panel.onFileLoaded(":/resources/untitled_1.xml", {});
  // The tree's "Reload" entry is enabled only for a changed tree, and a case below starts it.
  panel.setTreeChanged(TreeID("/p/a.xml", "A"), true);
  struct Case
  {
    QString path;
    QString tree;
    QString entry;
    QStringList calls;
  };
  // A null path stands for the project row. "Save" passes false for a file on disk but true, like
  // "Save as...", for the ":/" file. Setting the main tree comes last because it marks a.xml as
  // changed, and a changed file asks before it reloads.
  const std::vector<Case> cases = {
      {{}, {}, "Add New File", {"addEmptyFileRequested()"}},
      {{}, {}, "Add File", {"addFileRequested()"}},
      {{}, {}, "Reload", {"projectReloadRequest()"}},
      {{}, {}, "Close", {"projectCloseRequest()"}},
      {"/p/a.xml", {}, "Add New Tree", {}},  // headless: the dialog answers with no name
      {"/p/a.xml", {}, "Reload", {"fileReloadRequest(/p/a.xml)", "fileStateChanged(/p/a.xml)"}},
      {"/p/a.xml", {}, "Save", {"fileSaveRequest(/p/a.xml,false)"}},
      {"/p/a.xml", {}, "Save as...", {"fileSaveRequest(/p/a.xml,true)"}},
      {":/resources/untitled_1.xml", {}, "Save", {"fileSaveRequest(:/resources/untitled_1.xml,true)"}},
      {"/p/a.xml", {}, "Show XML preview", {"showXMLPreview(/p/a.xml)"}},
      {"/p/a.xml", "A", "Reload", {"treeReloadRequested(/p/a.xml/A)", "fileStateChanged(/p/a.xml)"}},
      {"/p/a.xml", "A", "Set as 'main_tree_to_execute'", {}},
  };
  for (const Case& c : cases) {
    // A new log for each case keeps earlier calls out of the comparison.
    SignalLog log(panel);
    trigger(c.path.isNull() ? project() : find(c.path, c.tree), c.entry);
    EXPECT_EQ(log.calls, c.calls) << c.entry.toStdString();
  }
  EXPECT_EQ(panel.getMainTree("/p/a.xml"), "A");
  EXPECT_EQ(find("/p/a.xml").data().toString(), "a *") << "a new main tree changes the file";

  SignalLog log(panel);
  // An empty name asks for nothing, so the log holds the request for "Fresh" alone.
  panel.requestNewTree("/p/a.xml", "");
  panel.requestNewTree("/p/a.xml", "Fresh");
  EXPECT_EQ(log.calls, (QStringList{"treeAddRequested(/p/a.xml/Fresh)", "fileStateChanged(/p/a.xml)"}));
  EXPECT_FALSE(find("/p/a.xml", "Fresh").isValid()) << "the Editor adds the tree";
}

TEST_F(ProjectWidgetTest, RemovingFromTheMenu)
{
  panel.onFileLoaded("/p/a.xml", {"A", "B"});
  panel.onFileLoaded("/p/b.xml", {"C"});
  panel.setTreeChanged(TreeID("/p/a.xml", "A"), true);

  SignalLog tree_log(panel);
  trigger(find("/p/a.xml", "A"), "Remove");
  EXPECT_EQ(tree_log.calls, (QStringList{"treeRemoved(/p/a.xml/A)", "fileStateChanged(/p/a.xml)"}))
      << "a changed tree goes without a question";
  EXPECT_EQ(shown(find("/p/a.xml")), QStringList{"B"});

  // A changed file asks first; the headless answer is No.
  panel.setFileChanged("/p/a.xml", true);
  {
    MessageCapture capture;
    SignalLog log(panel);
    trigger(find("/p/a.xml"), "Remove from Project");
    trigger(find("/p/a.xml"), "Reload");
    EXPECT_TRUE(log.calls.isEmpty());
    // Two questions, one from removing and one from reloading. Both were answered No, so neither
    // sent a signal.
    EXPECT_EQ(capture.texts().filter("The file is not saved!").size(), 2);
  }
  EXPECT_TRUE(find("/p/a.xml").isValid());

  MessageCapture capture;
  SignalLog log(panel);
  // b.xml is unchanged, so it goes without a question, and its tree is reported before the file.
  trigger(find("/p/b.xml"), "Remove from Project");
  EXPECT_EQ(log.calls, (QStringList{"treeRemoved(/p/b.xml/C)", "fileStateChanged(/p/b.xml)",
                                    "fileRemoved(/p/b.xml)"}));
  EXPECT_FALSE(find("/p/b.xml").isValid());
  EXPECT_TRUE(capture.texts().filter("The file is not saved!").isEmpty());

  // An entry that went while its menu was open is left alone.
  auto tree_menu = panel.buildContextMenu(find("/p/a.xml", "B"));
  auto file_menu = panel.buildContextMenu(find("/p/a.xml"));
  panel.onFileRemoved("/p/a.xml");
  // Created after the removal, so that the removal's own signals do not count against the late
  // menu entries.
  SignalLog late(panel);
  Trigger(*tree_menu, "Remove");
  Trigger(*file_menu, "Remove from Project");
  EXPECT_TRUE(late.calls.isEmpty());
}

TEST_F(ProjectWidgetTest, ATreeDroppedOnAnotherFileIsReportedByThePanel)
{
  panel.onFileLoaded("/p/a.xml", {"A"});
  panel.onFileLoaded("/p/b.xml", {});
  QStandardItem* a = model->allFileItems()[0];
  // The model hands over a newly made object, and the caller has to delete it.
  std::unique_ptr<QMimeData> data(model->mimeData({a->child(0)->index()}));
  SignalLog log(panel);
  // Row and column -1 with a valid parent mean a drop on the file entry itself, not between its
  // children. These are source indexes, as the call goes to the source model directly.
  ASSERT_TRUE(model->dropMimeData(data.get(), Qt::MoveAction, -1, -1, model->allFileItems()[1]->index()));
  // The move is announced once, then both files report a new state: first the one that lost the
  // tree, then the one that gained it.
  EXPECT_EQ(log.calls, (QStringList{"treeMovedBetweenFiles(/p/a.xml,/p/b.xml,A)", "fileStateChanged(/p/a.xml)",
                                      "fileStateChanged(/p/b.xml)"}));
}

}  // namespace

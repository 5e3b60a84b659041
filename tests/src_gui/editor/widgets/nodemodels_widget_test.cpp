/*
 * Drives the model palette over a few sample models and checks which rows it shows, which menu
 * entries it offers and which requests it emits. A log turns the request signals into short texts;
 * the tests act on the view, the buttons or a menu and then compare what was collected. Reading
 * the log empties it, which ties a request to the step that caused it. Rows are looked up by paths
 * such as Action/MoveBase in the view's filtered model, so an index fits only the filter set at
 * that moment.
 */
#include <memory>
#include <set>

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTest>
#include <QTimer>

#include "dialog_test_support.h"
#include "editor/widgets/nodemodels_widget.h"
#include "node_models_fixture.h"

namespace {

// Every request of the palette, in order, as "signal argument".
class RequestLog
{
public:
  explicit RequestLog(NodeModelsWidget& palette)
  {
    // Makes a slot for one signal name. The inner lambda copies the name pointer, which stays
    // valid because the callers pass string literals.
    auto log = [this](const char* name) { return [this, name](const QString& arg = {}) { add(name, arg); }; };
    QObject::connect(&palette, &NodeModelsWidget::createCustomModelRequested, &_context, log("create"));
    QObject::connect(&palette, &NodeModelsWidget::cloneModelRequested, &_context, log("clone"));
    QObject::connect(&palette, &NodeModelsWidget::editModelRequested, &_context, log("edit"));
    QObject::connect(&palette, &NodeModelsWidget::viewModelRequested, &_context, log("view"));
    QObject::connect(&palette, &NodeModelsWidget::removeModelRequested, &_context, log("remove"));
    QObject::connect(&palette, &NodeModelsWidget::removeSubtreeOrphansRequested, &_context,
                     [this] { add("orphans", {}); });
    QObject::connect(&palette, &NodeModelsWidget::importModelRequested, &_context, [this] { add("import", {}); });
  }

  // Hands over the events and leaves an empty list, so the next call returns only what came in
  // between.
  QStringList take() { return std::exchange(_events, {}); }

private:
  // An empty argument leaves a blank at the end, which trimmed() cuts: "create " is logged as
  // "create", while a category gives "create Decorator".
  void add(const char* name, const QString& arg) { _events << QString("%1 %2").arg(name, arg).trimmed(); }

  QStringList _events;
  // Receiver of the connections, which end with it. Declared after _events, it is destroyed first,
  // so no late signal can reach a list that is gone.
  QObject _context;
};

class NodeModelsWidgetTest : public ::testing::Test
{
protected:
  NodeModelsWidgetTest()
  {
    AddSampleModels(model);
    palette = std::make_unique<NodeModelsWidget>(&model);
    // The header buttons emit their requests only after this call; a palette without it stays
    // silent, as the plain one further down shows.
    palette->setupEditConnections();
    view = Part<QTreeView>(*palette, "treeView");
    log = std::make_unique<RequestLog>(*palette);
  }

  void filter(const QString& text) { Part<QLineEdit>(*palette, "leFilter")->setText(text); }

  // The menu entries of a row, a separator as "-"; each entry is triggered
  // and its request added after it.
  QStringList menuOf(const QString& row)
  {
    QMenu menu;
    palette->fillContextMenu(menu, ViewRow(*view, row));
    QStringList entries;
    for (QAction* action : menu.actions()) {
      if (action->isSeparator()) {
        entries << "-";
        continue;
      }
      // The request arrives during trigger(), so the take() below collects what this entry caused.
      // Requests left over from an earlier step would be counted to the first entry.
      action->trigger();
      entries << action->text() + " => " + log->take().join("; ");
    }
    return entries;
  }

  // Members are destroyed from last to first: the log goes before the palette, and the palette
  // before the model it points to.
  NodesTreeModel model;
  std::unique_ptr<NodeModelsWidget> palette;
  QTreeView* view = nullptr;
  std::unique_ptr<RequestLog> log;
};

TEST_F(NodeModelsWidgetTest, ShowsEveryModelExpandedUnderItsCategory)
{
  EXPECT_EQ(VisibleRows(*view->model()),
            QStringList({"Action", "Action/MoveBase", "Action/Script", "Condition", "Condition/IsBatteryOk",
                         "Condition/ScriptCondition", "Control", "Control/Fallback", "Control/Sequence",
                         "Decorator", "Decorator/Inverter", "Decorator/PreCONDitioned", "SubTree",
                         "SubTree/Docking"}));
  for (int row = 0; row < view->model()->rowCount(); row++) {
    EXPECT_TRUE(view->isExpanded(view->model()->index(row, 0))) << row;
  }
  EXPECT_EQ(Part<QLabel>(*palette, "label")->text(), "Models");
  EXPECT_TRUE(view->dragEnabled());
  EXPECT_EQ(view->contextMenuPolicy(), Qt::CustomContextMenu);
}

// A model shows when its name or its category's name holds the text in any
// letter case; the categories always show.
TEST_F(NodeModelsWidgetTest, FiltersByModelOrCategoryNameIgnoringCase)
{
  // Condition matches by its own name, so IsBatteryOk shows although its name lacks the text.
  // Under Decorator only PreCONDitioned matches, and Inverter goes.
  filter("cond");
  EXPECT_EQ(VisibleRows(*view->model()),
            QStringList({"Action", "Condition", "Condition/IsBatteryOk", "Condition/ScriptCondition", "Control",
                         "Decorator", "Decorator/PreCONDitioned", "SubTree"}));
  filter("SEQ");
  EXPECT_EQ(VisibleRows(*view->model()),
            QStringList({"Action", "Condition", "Control", "Control/Sequence", "Decorator", "SubTree"}));
  filter("nothing like it");
  EXPECT_EQ(VisibleRows(*view->model()), QStringList({"Action", "Condition", "Control", "Decorator", "SubTree"}));
  filter("");
  EXPECT_EQ(VisibleRows(*view->model()).size(), 14);
}

TEST_F(NodeModelsWidgetTest, DoubleClickEditsOrViewsAModelAndIgnoresCategories)
{
  auto doubleClick = [this](const char* row) {
    const QModelIndex index = ViewRow(*view, row);
    // A failed ASSERT leaves only this lambda, which has to return void for it; the test goes on
    // with the next row.
    ASSERT_TRUE(index.isValid()) << row;
    emit view->doubleClicked(index);
  };
  doubleClick("Action/MoveBase");
  doubleClick("Control");
  doubleClick("SubTree/Docking");
  // The filter hides the rows before these.
  filter("script");
  // Script is now row 0 under Action, but row 1, after MoveBase, in the unfiltered list. Taking
  // the view's row number for the unfiltered one would report MoveBase here.
  doubleClick("Action/Script");
  doubleClick("Condition/ScriptCondition");
  EXPECT_EQ(log->take(), QStringList({"edit MoveBase", "edit Docking", "view Script", "view ScriptCondition"}));
}

TEST_F(NodeModelsWidgetTest, HeaderButtonsAskToCreateOrImport)
{
  Part<QPushButton>(*palette, "buttonCustomModel")->click();
  Part<QPushButton>(*palette, "buttonImport")->click();
  EXPECT_EQ(log->take(), QStringList({"create", "import"}));

  // The insert popup's form makes no requests.
  NodeModelsWidget plain(&model);
  RequestLog plain_log(plain);
  Part<QPushButton>(plain, "buttonCustomModel")->click();
  Part<QPushButton>(plain, "buttonImport")->click();
  EXPECT_TRUE(plain_log.take().isEmpty());
}

TEST_F(NodeModelsWidgetTest, ContextMenuDependsOnTheRowKind)
{
  EXPECT_EQ(menuOf("Action/MoveBase"),
            QStringList({"Edit... => edit MoveBase", "Duplicate... => clone MoveBase", "-",
                         "Remove => remove MoveBase"}));
  EXPECT_EQ(menuOf("SubTree/Docking"), QStringList({"Edit... => edit Docking"}));
  EXPECT_EQ(menuOf("SubTree"), QStringList({"Remove orphans => orphans"}));
  EXPECT_EQ(menuOf("Decorator"), QStringList({"Add Decorator Model => create Decorator"}));
  EXPECT_TRUE(menuOf("Nowhere").isEmpty());

  // A built-in model that may be edited still cannot be removed.
  model.addModel("Tunable", "Action", true, true);
  // The two flags mean built-in and editable: editable gives Edit... instead of View..., built-in
  // takes away Remove together with the separator before it.
  EXPECT_EQ(menuOf("Action/Tunable"),
            QStringList({"Edit... => edit Tunable", "Duplicate... => clone Tunable"}));

  filter("script");
  EXPECT_EQ(menuOf("Action/Script"), QStringList({"View... => view Script", "Duplicate... => clone Script"}));
}

// The menu opens at the pointer over a row, and not at all over empty space.
TEST_F(NodeModelsWidgetTest, RightClickOpensTheRowMenuAtThePointer)
{
  palette->resize(300, 600);
  palette->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(palette.get()));

  auto menuAt = [this](QPoint pos) {
    QStringList entries;
    // Queued before the signal is emitted, so that it can run while the menu is open. Closing the
    // menu lets a menu that runs its own event loop return.
    QTimer::singleShot(0, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        entries << QString("at %1,%2").arg(menu->x()).arg(menu->y());
        for (QAction* action : menu->actions()) {
          entries << action->text();
        }
        menu->close();
      }
    });
    emit view->customContextMenuRequested(pos);
    // If no menu opened, the timer is still pending. It has to fire before the return because it
    // refers to the local list; it then finds no popup and leaves the list empty.
    QCoreApplication::processEvents();
    return entries;
  };

  const QPoint row = view->visualRect(ViewRow(*view, "Decorator")).center();
  const QPoint global = view->viewport()->mapToGlobal(row);
  EXPECT_EQ(menuAt(row), QStringList({QString("at %1,%2").arg(global.x()).arg(global.y()), "Add Decorator Model"}));
  // Five pixels above the lower edge; the height of 600 leaves free space below the rows.
  EXPECT_TRUE(menuAt(QPoint(5, view->viewport()->height() - 5)).isEmpty());
}

TEST_F(NodeModelsWidgetTest, SelectsAModelByExactNameThroughTheFilter)
{
  filter("back");
  palette->selectModel("Fallback");
  EXPECT_EQ(view->currentIndex(), ViewRow(*view, "Control/Fallback"));
  // Another letter case and an unknown name both match nothing, and the current row stays where
  // the first call put it.
  palette->selectModel("fallback");
  palette->selectModel("Missing");
  EXPECT_EQ(view->currentIndex(), ViewRow(*view, "Control/Fallback"));
}

TEST_F(NodeModelsWidgetTest, ListsTheSubtreeModels)
{
  model.addModel("Alpha", "SubTree", false, true);
  model.addModel("alpha", "SubTree", false, true);
  // Both names came in after the palette was built, so the result follows the model as it is now.
  // Names that differ only in case count as two.
  EXPECT_EQ(palette->getExistingSubtrees(), std::set<QString>({"Alpha", "Docking", "alpha"}));
}

TEST_F(NodeModelsWidgetTest, DragsFromTheViewWithTheModelName)
{
  filter("Move");
  const QModelIndex row = ViewRow(*view, "Action/MoveBase");
  std::unique_ptr<QMimeData> data(view->model()->mimeData({row}));
  EXPECT_EQ(data->data("ModelNameID"), QByteArray("MoveBase"));
  EXPECT_TRUE(view->model()->flags(row) & Qt::ItemIsDragEnabled);
  EXPECT_FALSE(view->model()->flags(ViewRow(*view, "Action")) & Qt::ItemIsDragEnabled);
}

// An icon that is not compiled in shows as an empty button or entry, silently.
TEST(NodeModelsIcons, EveryNamedIconIsCompiledIn)
{
  for (const char* name : {"pencil-1", "pencil-2", "plus", "download", "copy", "delete_bin", "tree-delete",
                           "note_add"}) {
    // A renderer given a path that does not exist is merely invalid, so the check has to ask for
    // it.
    EXPECT_TRUE(QSvgRenderer(QString(":/resources/icons_svg/%1.svg").arg(name)).isValid()) << name;
  }
}

}  // namespace

#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "../application_style_sheet.h"
#include "modal_dialog_driver.h"
#include "utils/transitions_model.h"
#include "widgets/filter_widget.h"
#include "widgets/transitions_filter_model.h"
#include "widgets/transitions_widget.h"

using BT::NodeStatus;

namespace {

Microseconds us(int64_t count)
{
  return Microseconds{count};
}

struct Row
{
  int64_t time;
  uint16_t uid;
  const char* name;
  NodeStatus status;
  NodeStatus previous;
};

// One row a second; uids 1 to 4 have the full names "Main/n<uid>".
const Row kRows[] = {
    {0, 1, "Sequence", NodeStatus::RUNNING, NodeStatus::IDLE},
    {1'000'000, 2, "seq_fallback", NodeStatus::RUNNING, NodeStatus::IDLE},
    {2'000'000, 3, "Fallback", NodeStatus::IDLE, NodeStatus::SUCCESS},
    {3'000'000, 4, "Go-x", NodeStatus::SUCCESS, NodeStatus::RUNNING},
    {4'000'000, 1, "Sequence", NodeStatus::IDLE_FROM_SUCCESS, NodeStatus::SUCCESS},
    {5'000'000, 5, "Subseq", NodeStatus::SUCCESS, NodeStatus::IDLE},
};

TransitionsModel* MakeModel(int64_t first = 0)
{
  auto* model = new TransitionsModel([](uint16_t uid) { return uid <= 4 ? QString("Main/n%1").arg(uid) : QString(); });
  for (const Row& row : kRows) {
    model->addTransition(us(first + row.time), row.uid, row.name, row.status, row.previous, false);
  }
  return model;
}

// The model rows the proxy shows.
std::vector<int> Shown(const QAbstractProxyModel& proxy)
{
  std::vector<int> rows;
  for (int row = 0; row < proxy.rowCount(); row++) {
    rows.push_back(proxy.mapToSource(proxy.index(row, 0)).row());
  }
  return rows;
}

TEST(TransitionsFilter, FilterWords)
{
  const struct
  {
    const char* text;
    QStringList in, out;
  } table[] = {
      {"seq -fallback", {"seq"}, {"fallback"}},
      {"  a   b  ", {"a", "b"}, {}},
      {"--x", {}, {"-x"}},
      {"-", {}, {""}},
      {"", {}, {}},
  };
  for (const auto& row : table) {
    QStringList in{"kept"};
    QStringList out;
    GetInOutFilters(row.text, in, out);
    EXPECT_EQ(in, QStringList{"kept"} + row.in) << row.text;
    EXPECT_EQ(out, row.out) << row.text;
  }
}

TEST(TransitionsFilter, RowsByWordsIdleAndRange)
{
  std::unique_ptr<TransitionsModel> model(MakeModel(1'000'000));
  TransitionsFilterModel proxy(model.get());
  EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 1, 2, 3, 4, 5}));

  const struct
  {
    const char* filter;
    std::vector<int> rows;
  } table[] = {
      {"seq -fallback", {0, 4, 5}},  // any case, anywhere in the name
      {"SEQ  sub", {5}},             // two spaces are one
      {"--x", {0, 1, 2, 4, 5}},      // excludes the text -x
      {"-", {}},                     // the empty word is in every name
      {"- seq", {}},
      {"", {0, 1, 2, 3, 4, 5}},
  };
  for (const auto& row : table) {
    proxy.setFilter(row.filter);
    EXPECT_EQ(Shown(proxy), row.rows) << row.filter;
  }

  // Only a new status of exactly IDLE hides a row; a previous IDLE does not.
  proxy.setHideIdleStatus(true);
  EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 1, 3, 4, 5}));
  proxy.setHideIdleStatus(false);

  // The cut range from 1 s to 3 s after the first row.
  proxy.setTimeRange(true, us(2'000'000), us(2'000'000));
  EXPECT_EQ(Shown(proxy), (std::vector<int>{1, 2, 3}));
  proxy.setFilter("fallback");
  EXPECT_EQ(Shown(proxy), (std::vector<int>{1, 2}));
  proxy.setTimeRange(false, us(2'000'000), us(2'000'000));
  EXPECT_EQ(Shown(proxy), (std::vector<int>{1, 2}));

  // Full names are what the filter matches once they are shown.
  proxy.setFilter("main/");
  EXPECT_EQ(Shown(proxy), (std::vector<int>{}));
  model->setShowFullname(true);
  EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(TransitionsFilter, LiveRowsAreJudgedAsTheyArrive)
{
  TransitionsModel model;
  TransitionsFilterModel proxy(&model);
  QTableView view;
  view.setModel(&proxy);
  proxy.setFilter("go");
  proxy.setHideIdleStatus(true);
  model.addTransition(us(0), 1, "go", NodeStatus::RUNNING, NodeStatus::IDLE, true);  // the first row
  model.addTransition(us(1), 2, "stop", NodeStatus::RUNNING, NodeStatus::IDLE, true);
  model.addTransition(us(2), 1, "go", NodeStatus::IDLE, NodeStatus::RUNNING, true);
  model.addTransition(us(3), 1, "go", NodeStatus::SUCCESS, NodeStatus::IDLE, true);
  EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 3}));
  EXPECT_EQ(view.model()->rowCount(), 2);
}

// Rows that arrive after the table was cleared and switched to full names
// are judged by those names, not by what rows of their uid showed before.
TEST(TransitionsFilter, RowsAfterAClearAreJudgedByTheNamesShownThen)
{
  const struct
  {
    const char* filter;
    std::vector<int> shown;
  } table[] = {
      {"main/", {0}},  // hidden by the short name, shown by the full one
      {"seq", {}},     // the other way round
  };
  for (const auto& row : table) {
    TransitionsModel model([](uint16_t uid) { return QString("Main/n%1").arg(uid); });
    TransitionsFilterModel proxy(&model);
    proxy.setFilter(row.filter);
    model.addTransition(us(0), 1, "Sequence", NodeStatus::RUNNING, NodeStatus::IDLE, true);
    model.clear();
    model.setShowFullname(true);
    model.addTransition(us(1), 1, "Sequence", NodeStatus::RUNNING, NodeStatus::IDLE, true);
    EXPECT_EQ(Shown(proxy), row.shown) << row.filter;
  }
}

// Rows pass through while no filter is on and are mapped once one is; the
// current row follows its transition, and a row the filter hides loses it.
TEST(TransitionsFilter, TheCurrentRowFollowsItsTransition)
{
  std::unique_ptr<TransitionsModel> model(MakeModel(1'000'000));
  TransitionsFilterModel proxy(model.get());
  QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model->addTransition(us(9'000'000), 1, "late", NodeStatus::RUNNING, NodeStatus::IDLE, true);
  ASSERT_EQ(proxy.rowCount(), 7);
  const QPersistentModelIndex current = proxy.index(4, 1);
  const QPersistentModelIndex hidden = proxy.index(2, 1);  // the transition to IDLE

  proxy.setHideIdleStatus(true);
  EXPECT_EQ(current.row(), 3);
  EXPECT_EQ(proxy.mapToSource(current).row(), 4);
  EXPECT_FALSE(hidden.isValid());
  model->addTransition(us(9'500'000), 2, "later", NodeStatus::IDLE, NodeStatus::RUNNING, true);
  model->addTransition(us(9'600'000), 2, "later", NodeStatus::SUCCESS, NodeStatus::IDLE, true);
  EXPECT_EQ(Shown(proxy), (std::vector<int>{0, 1, 3, 4, 5, 6, 8}));

  proxy.setHideIdleStatus(false);
  EXPECT_EQ(current.row(), 4);
  EXPECT_EQ(proxy.rowCount(), 9);
  EXPECT_EQ(proxy.headerData(1, Qt::Horizontal).toString(), "Node Name");
}

class TransitionsWidgetTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    QSettings settings;
    for (const QString& key : settings.allKeys()) {
      if (key.startsWith("LogTransitions::")) {
        settings.remove(key);
      }
    }
    widget = std::make_unique<TransitionsWidget>();
    widget->resize(400, 700);
  }

  template <typename T>
  T* part(const char* name) const
  {
    T* found = widget->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  QTableView* table() const { return part<QTableView>("tableView"); }
  QLineEdit* filterLine() const { return part<QLineEdit>("lineEditFilter"); }

  // The model rows of the table's rows.
  std::vector<int> shown() const
  {
    return Shown(*static_cast<const QAbstractProxyModel*>(table()->model()));
  }

  void load(int64_t first = 0, int64_t duration = 5'000'000)
  {
    widget->setModel(MakeModel(first), us(first), us(duration));
  }

  std::unique_ptr<TransitionsWidget> widget;
};

TEST_F(TransitionsWidgetTest, FilterLineAppliesWhenEditingEnds)
{
  load();
  filterLine()->setText("fallback");  // typing alone filters nothing
  EXPECT_EQ(shown().size(), 6u);
  emit filterLine()->editingFinished();
  EXPECT_EQ(shown(), (std::vector<int>{1, 2}));

  // The clear button applies the empty filter.
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  auto* clear_button = filterLine()->findChild<QToolButton*>();
  ASSERT_NE(clear_button, nullptr);
  QTest::mouseClick(clear_button, Qt::LeftButton);
  EXPECT_EQ(filterLine()->text(), "");
  EXPECT_EQ(shown().size(), 6u);

  // A new model is filtered by the line and the check boxes in force.
  filterLine()->setText("seq");
  part<QCheckBox>("checkBoxIdle")->setChecked(true);
  load();
  EXPECT_EQ(shown(), (std::vector<int>{0, 1, 4, 5}));
  EXPECT_TRUE(widget->skipIdle());

  // clear() empties the line and the rows.
  widget->clear();
  EXPECT_EQ(filterLine()->text(), "");
  EXPECT_EQ(table()->model()->rowCount(), 0);
}

TEST_F(TransitionsWidgetTest, FilterOptionsPopupRoundTrip)
{
  load();
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  filterLine()->setText("-a b");

  QString first_line;
  QString second_line;
  WhenModalShown<QDialog>([&](QDialog* dialog) {
    auto* options = dialog->findChild<FilterOptionsWidget*>();
    ASSERT_NE(options, nullptr);
    first_line = options->filterInLineEdit->text();
    second_line = options->filterOutLineEdit->text();
    options->filterInLineEdit->setText("seq");
    options->filterOutLineEdit->setText("fallback  x");
    QTest::mouseClick(dialog->findChild<QPushButton*>("buttonOk"), Qt::LeftButton);
  });
  QTest::mouseClick(part<QPushButton>("buttonFilterOptions"), Qt::LeftButton);
  EXPECT_EQ(first_line, "b");
  EXPECT_EQ(second_line, "a");
  EXPECT_EQ(filterLine()->text(), "seq -fallback -x");
  EXPECT_EQ(shown(), (std::vector<int>{0, 4, 5}));  // applied

  // Cancel leaves the line alone.
  WhenModalShown<QDialog>([](QDialog* dialog) {
    dialog->findChild<FilterOptionsWidget*>()->filterInLineEdit->setText("other");
    QTest::mouseClick(dialog->findChild<QPushButton*>("buttonCancel"), Qt::LeftButton);
  });
  QTest::mouseClick(part<QPushButton>("buttonFilterOptions"), Qt::LeftButton);
  EXPECT_EQ(filterLine()->text(), "seq -fallback -x");

  // Composed from the lines: an empty first line starts with " -".
  FilterOptionsWidget options;
  options.setCurrentFilter("-a b");
  EXPECT_EQ(options.getCurrentFilter(), "b -a");
  options.filterInLineEdit->clear();
  EXPECT_EQ(options.getCurrentFilter(), " -a");

  // The popup hangs below the filter line, as wide as it.
  const auto dialog = widget->buildFilterOptionsDialog();
  EXPECT_EQ(dialog->pos(), filterLine()->mapToGlobal(filterLine()->rect().bottomLeft()));
  EXPECT_EQ(dialog->width(), filterLine()->width());
}

TEST_F(TransitionsWidgetTest, FollowsThePositionAndSeeksOnDoubleClick)
{
  load(2'000'000);
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  widget->onPositionUpdated(us(5'000'000), 3);
  EXPECT_EQ(table()->currentIndex().row(), 3);
  EXPECT_TRUE(table()->selectionModel()->isRowSelected(3, {}));

  // A row the filter hides changes nothing.
  part<QCheckBox>("checkBoxIdle")->setChecked(true);  // hides model row 2
  widget->onPositionUpdated(us(4'000'000), 2);
  EXPECT_EQ(table()->model()->index(table()->currentIndex().row(), 1).data().toString(), "Go-x");
  // Before the first transition of the range, no row is current or selected.
  widget->onPositionUpdated(us(2'500'000), -1);
  EXPECT_FALSE(table()->currentIndex().isValid());
  EXPECT_FALSE(table()->selectionModel()->hasSelection());
  widget->onPositionUpdated(us(5'000'000), 3);

  QSignalSpy seeks(widget.get(), &TransitionsWidget::seekRequested);
  const auto double_click = [&](int table_row, int column) {
    const QRect cell = table()->visualRect(table()->model()->index(table_row, column));
    // The second press of a double click, as a window system delivers it.
    QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mousePress(table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseRelease(table()->viewport(), Qt::LeftButton, {}, cell.center());
  };
  double_click(3, 1);  // model row 4, behind the hidden row
  ASSERT_EQ(seeks.count(), 1);
  EXPECT_EQ(seeks[0][0].value<Microseconds>().count(), 6'000'000);
  EXPECT_FALSE(seeks[0][1].value<std::optional<uint16_t>>().has_value());

  part<QCheckBox>("checkBoxFocusNode")->setChecked(true);
  double_click(1, 0);
  ASSERT_EQ(seeks.count(), 2);
  EXPECT_EQ(seeks[1][0].value<Microseconds>().count(), 3'000'000);
  EXPECT_EQ(seeks[1][1].value<std::optional<uint16_t>>(), std::optional<uint16_t>(2));
}

TEST_F(TransitionsWidgetTest, TimeRangeSpinBoxes)
{
  load(7'000'000, 5'000'400);
  auto* start = part<QDoubleSpinBox>("spinStart");
  auto* end = part<QDoubleSpinBox>("spinEnd");
  EXPECT_EQ(start->value(), 0.0);
  EXPECT_EQ(end->value(), 5.0);  // whole milliseconds
  EXPECT_EQ(end->maximum(), 5.0);

  QSignalSpy requests(widget.get(), &TransitionsWidget::timeRangeChangeRequested);
  // The end below the start asks for the range between them.
  start->setValue(3.5);
  end->setValue(1.25);
  QTest::mouseClick(part<QPushButton>("buttonApplyRange"), Qt::LeftButton);
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests[0][0].value<Microseconds>().count(), 8'250'000);
  EXPECT_EQ(requests[0][1].value<Microseconds>().count(), 2'250'000);

  // The replay answers; the table is cut and the boxes show the range.
  widget->setTimeRange(us(8'000'000), us(2'000'000));
  EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(start->value(), 1.0);
  EXPECT_EQ(end->value(), 3.0);

  // Taking the current time.
  widget->onPositionUpdated(us(9'500'700), 2);
  QTest::mouseClick(part<QPushButton>("buttonGetEnd"), Qt::LeftButton);
  EXPECT_EQ(end->value(), 2.5);

  // The reset asks for the whole log; its answer shows every row again.
  QTest::mouseClick(part<QPushButton>("buttonRemoveRange"), Qt::LeftButton);
  ASSERT_EQ(requests.count(), 2);
  EXPECT_EQ(requests[1][0].value<Microseconds>().count(), 7'000'000);
  EXPECT_EQ(requests[1][1].value<Microseconds>().count(), 5'000'000);
  widget->setTimeRange(us(7'000'000), us(5'000'400));
  EXPECT_EQ(shown().size(), 6u);
}

TEST_F(TransitionsWidgetTest, RangeOfALogLongerThanAMonth)
{
  // 30 days: past what a 32-bit count of milliseconds holds.
  const int64_t month = 30LL * 86'400'000'000;
  auto* model = new TransitionsModel;
  for (int64_t day = 0; day <= 30; day++) {
    model->addTransition(us(day * 86'400'000'000), 1, "n", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  }
  widget->setModel(model, us(0), us(month));
  auto* start = part<QDoubleSpinBox>("spinStart");
  auto* end = part<QDoubleSpinBox>("spinEnd");
  EXPECT_EQ(end->value(), 30.0 * 86'400);

  QSignalSpy requests(widget.get(), &TransitionsWidget::timeRangeChangeRequested);
  start->setValue(28.0 * 86'400);
  QTest::mouseClick(part<QPushButton>("buttonApplyRange"), Qt::LeftButton);
  ASSERT_EQ(requests.count(), 1);
  EXPECT_EQ(requests[0][0].value<Microseconds>().count(), 28 * 86'400'000'000);
  EXPECT_EQ(requests[0][1].value<Microseconds>().count(), 2 * 86'400'000'000);
  widget->setTimeRange(us(28 * 86'400'000'000), us(2 * 86'400'000'000));
  EXPECT_EQ(start->value(), 28.0 * 86'400);
  EXPECT_EQ(shown(), (std::vector<int>{28, 29, 30}));
}

// Under the program's style sheet, in a panel of the default width, the
// time and status columns hold their widest texts and headers, and the name
// column takes the rest.
TEST_F(TransitionsWidgetTest, ColumnsHoldTheirTextsAtThePanelsDefaultWidth)
{
  ApplicationStyleSheet sheet;
  QWidget panel;
  auto* transitions = new TransitionsWidget(&panel);
  (new QVBoxLayout(&panel))->addWidget(transitions);
  auto* model = new TransitionsModel([](uint16_t) { return QString(); });
  model->addTransition(us(0), 1, "approach_docking_station", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  model->addTransition(us(3'723'456'789), 2, "disconnect_charger", NodeStatus::SUCCESS, NodeStatus::RUNNING, false);
  transitions->setModel(model, us(0), us(3'723'456'789));
  panel.resize(300, 600);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));

  auto* view = transitions->findChild<QTableView*>("tableView");
  QHeaderView* header = view->horizontalHeader();
  const QFontMetrics metrics(view->font());
  const auto widest = [&](int column) {
    int width = 0;
    for (int row = 0; row < view->model()->rowCount(); row++) {
      width = std::max(width, metrics.horizontalAdvance(view->model()->index(row, column).data().toString()));
    }
    return width;
  };
  int total = 0;
  for (int column = 0; column < 4; column++) {
    if (column != 1) {
      EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << "header " << column;
    }
    total += header->sectionSize(column);
  }
  EXPECT_GT(header->sectionSize(0), widest(0));
  for (int column : {2, 3}) {
    for (const char* status : {"RUNNING", "SUCCESS", "FAILURE", "SKIPPED"}) {
      EXPECT_GT(header->sectionSize(column), metrics.horizontalAdvance(status)) << column << " " << status;
    }
  }
  EXPECT_EQ(total, std::max(view->viewport()->width(), total - header->sectionSize(1) + header->minimumSectionSize()));
}

// Opening the frames below the table makes it lower: the current row stays in
// view if it was, down to the last row; a table the user scrolled away from
// its current row stays where it is.
TEST_F(TransitionsWidgetTest, TheCurrentRowStaysInViewWhenTheTableGetsLower)
{
  auto* model = new TransitionsModel;
  for (int64_t second = 0; second < 200; second++) {
    model->addTransition(us(second * 1'000'000), 1, "n", NodeStatus::RUNNING, NodeStatus::IDLE, false);
  }
  widget->setModel(model, us(0), us(199'000'000));
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  QScrollBar* scroll = table()->verticalScrollBar();
  const auto in_view = [&] {
    return table()->viewport()->rect().contains(table()->visualRect(table()->currentIndex()));
  };
  const struct
  {
    const char* what;
    int row;
    bool scrolled_away;
  } cases[] = {
      {"a row at the bottom of the view", 100, false},
      {"the last row", 199, false},
      {"a row scrolled out of view", 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* frame : {"toolButtonRange", "toolButtonOptions"}) {
      part<QToolButton>(frame)->setChecked(false);
    }
    QApplication::processEvents();
    table()->scrollToTop();
    widget->onPositionUpdated(us(c.row * 1'000'000), c.row);
    ASSERT_TRUE(in_view());
    if (c.scrolled_away) {
      table()->scrollToTop();
    }
    const int scrolled = scroll->value();

    for (const char* frame : {"toolButtonRange", "toolButtonOptions"}) {
      part<QToolButton>(frame)->setChecked(true);
    }
    QApplication::processEvents();
    EXPECT_EQ(table()->currentIndex().row(), c.row);
    EXPECT_EQ(in_view(), !c.scrolled_away);
    if (c.scrolled_away) {
      EXPECT_EQ(scroll->value(), scrolled);
    }
  }
}

TEST_F(TransitionsWidgetTest, TogglesAndLayout)
{
  // Without stored settings both frames start collapsed, with right carets.
  const auto caret = [](const char* side) {
    return QIcon(QString(":/resources/icons_svg/caret-%0.svg").arg(side)).pixmap(16).toImage();
  };
  for (const char* button : {"toolButtonOptions", "toolButtonRange"}) {
    EXPECT_FALSE(part<QToolButton>(button)->isChecked());
    EXPECT_EQ(part<QToolButton>(button)->icon().pixmap(16).toImage(), caret("right")) << button;
  }
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  EXPECT_FALSE(part<QFrame>("frameOptions")->isVisible());
  part<QToolButton>("toolButtonOptions")->click();
  EXPECT_TRUE(part<QFrame>("frameOptions")->isVisible());
  EXPECT_EQ(part<QToolButton>("toolButtonOptions")->icon().pixmap(16).toImage(), caret("bottom"));

  load();
  part<QCheckBox>("checkBoxPrevious")->setChecked(true);
  EXPECT_TRUE(table()->isColumnHidden(2));
  part<QCheckBox>("checkBoxFullname")->setChecked(true);
  EXPECT_EQ(table()->model()->index(0, 1).data().toString(), "Main/n1");
  part<QCheckBox>("checkBoxFocusNode")->setChecked(true);

  // The six toggles come back in the next panel.
  widget.reset();
  widget = std::make_unique<TransitionsWidget>();
  for (const char* name : {"checkBoxPrevious", "checkBoxFullname", "checkBoxFocusNode"}) {
    EXPECT_TRUE(part<QAbstractButton>(name)->isChecked()) << name;
  }
  EXPECT_FALSE(part<QCheckBox>("checkBoxIdle")->isChecked());
  EXPECT_TRUE(part<QToolButton>("toolButtonOptions")->isChecked());
  EXPECT_FALSE(part<QToolButton>("toolButtonRange")->isChecked());
  EXPECT_TRUE(table()->isColumnHidden(2));

  // The live log hides the range and the focus toggle.
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  widget->setInteractiveMode(false);
  EXPECT_FALSE(part<QToolButton>("toolButtonRange")->isVisible());
  EXPECT_FALSE(part<QCheckBox>("checkBoxFocusNode")->isVisible());
  widget->setInteractiveMode(true);
  EXPECT_TRUE(part<QToolButton>("toolButtonRange")->isVisible());

  // The range fields stack at 300 pixels and sit side by side at 301 (in a
  // window, as the panel always is, so that its width is free).
  QWidget window;
  auto* panel = new TransitionsWidget(&window);
  window.show();
  auto* fields = panel->findChild<QBoxLayout*>("layoutRange");
  ASSERT_NE(fields, nullptr);
  panel->resize(300, 700);
  EXPECT_EQ(fields->direction(), QBoxLayout::TopToBottom);
  panel->resize(301, 700);
  EXPECT_EQ(fields->direction(), QBoxLayout::LeftToRight);
}

}  // namespace

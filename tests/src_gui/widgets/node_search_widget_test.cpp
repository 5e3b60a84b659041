/*
 * Drives a NodeSearchWidget through its child controls and checks which requests it sends, what
 * its counter shows, where the focus goes and how its layout reacts to long text. Part() finds a
 * control by object name, and SearchBarLog turns the bar's signals into short texts. take() hands
 * the texts over and empties the list, so an expectation covers what came since the last take(). A
 * log records from its construction on, which is why several tests set text and type first and
 * create the log afterwards.
 */
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QToolButton>

#include "widgets/node_search_widget.h"

namespace {

// Everything the bar asks for, in order, as short texts:
// "search <type> <text>", "next", "previous", "close".
class SearchBarLog
{
public:
  explicit SearchBarLog(NodeSearchWidget& bar)
  {
    // The connections hang on _context, which is declared after events and so destroyed before it:
    // the lambdas are disconnected while the list they write to still exists.
    QObject::connect(&bar, &NodeSearchWidget::searchRequested, &_context,
                     [this](const QString& text, SearchData::Type type) {
                       // trimmed() drops the blank left by an empty text, so a cleared filter of
                       // type 0 reads "search 0" and not "search 0 ".
                       events << QString("search %1 %2").arg(int(type)).arg(text).trimmed();
                     });
    QObject::connect(&bar, &NodeSearchWidget::navigateNextResult, &_context,
                     [this](bool inverse) { events << (inverse ? "previous" : "next"); });
    QObject::connect(&bar, &NodeSearchWidget::closeRequested, &_context, [this] { events << "close"; });
  }

  QStringList take() { return std::exchange(events, {}); }

  QStringList events;

private:
  QObject _context;
};

template <typename T>
T* Part(const NodeSearchWidget& bar, const char* name)
{
  // A missing child is reported by its name, and the null pointer still goes back to the caller.
  T* part = bar.findChild<T*>(name);
  EXPECT_NE(part, nullptr) << name;
  return part;
}

// Takes every key press that its children leave.
class KeyCatcher : public QWidget
{
public:
  int presses = 0;

protected:
  // Qt passes a key press on to the parent when the child leaves it unaccepted, so this counts
  // what the bar let through.
  void keyPressEvent(QKeyEvent*) override { presses++; }
};

TEST(NodeSearchWidget, EveryChangeOfTextOrTypeAsksForASearchAtOnce)
{
  NodeSearchWidget bar;
  SearchBarLog log(bar);
  auto* filter = Part<QLineEdit>(bar, "lineEditFilter");

  // Three letters give three requests with the growing text; nothing waits for a pause in typing.
  QTest::keyClicks(filter, "abc");
  EXPECT_EQ(log.take(), QStringList({"search 0 a", "search 0 ab", "search 0 abc"}));

  // The type box's rows are the search types.
  auto* types = Part<QComboBox>(bar, "comboBoxType");
  // Each row differs from the one before (0 to 2 to 1 to 0), because a combo box reports no change
  // when its current row is set again.
  types->setCurrentIndex(SearchData::PortName);
  types->setCurrentIndex(SearchData::NodeType);
  types->setCurrentIndex(SearchData::InstanceName);
  EXPECT_EQ(log.take(), QStringList({"search 2 abc", "search 1 abc", "search 0 abc"}));

  Part<QPushButton>(bar, "buttonSearch")->click();
  EXPECT_EQ(log.take(), QStringList({"search 0 abc"}));

  // The field's own clear button (its only tool button).
  auto* clear_button = filter->findChild<QToolButton*>();
  ASSERT_NE(clear_button, nullptr);
  clear_button->click();
  EXPECT_EQ(log.take(), QStringList({"search 0"}));
}

TEST(NodeSearchWidget, StepsSearchAgainBeforeTheyMove)
{
  struct Case
  {
    const char* how;
    std::function<void(NodeSearchWidget&)> step;
    QString move;
  };
  const std::vector<Case> cases = {
      {"Return in the filter",
       [](NodeSearchWidget& bar) { QTest::keyClick(Part<QLineEdit>(bar, "lineEditFilter"), Qt::Key_Return); },
       "next"},
      {"Next button", [](NodeSearchWidget& bar) { Part<QPushButton>(bar, "buttonNext")->click(); }, "next"},
      {"Previous button", [](NodeSearchWidget& bar) { Part<QPushButton>(bar, "buttonPrev")->click(); },
       "previous"},
  };
  for (const Case& c : cases) {
    // A new bar for each case, with text and type set before the log exists, leaves the step's own
    // two requests in the list: the search with the current text and type 1, then the move.
    NodeSearchWidget bar;
    Part<QLineEdit>(bar, "lineEditFilter")->setText("Seq");
    Part<QComboBox>(bar, "comboBoxType")->setCurrentIndex(SearchData::NodeType);
    SearchBarLog log(bar);
    c.step(bar);
    EXPECT_EQ(log.take(), QStringList({"search 1 Seq", c.move})) << c.how;
  }
}

TEST(NodeSearchWidget, EscapeAndTheCloseButtonAskToCloseOtherKeysStopAtTheBar)
{
  KeyCatcher owner;
  auto* bar = new NodeSearchWidget(&owner);
  SearchBarLog log(*bar);

  QTest::keyClick(Part<QLineEdit>(*bar, "lineEditFilter"), Qt::Key_Escape);
  Part<QPushButton>(*bar, "buttonClose")->click();
  EXPECT_EQ(log.take(), QStringList({"close", "close"}));

  // The bar has no use for F5, yet it must swallow the key: the owner counts no press and no
  // request goes out.
  QTest::keyClick(bar, Qt::Key_F5);
  EXPECT_EQ(owner.presses, 0);
  EXPECT_TRUE(log.take().isEmpty());
}

TEST(NodeSearchWidget, CounterShowsTheReportedPositionOverTheCount)
{
  NodeSearchWidget bar;
  auto* counter = Part<QLabel>(bar, "labelResults");
  EXPECT_EQ(counter->text(), "0/0");
  // The count comes first and the position second, so (5, 1) reads "1/5". setIndex() replaces the
  // position and keeps the count.
  bar.setResults(5, 1);
  EXPECT_EQ(counter->text(), "1/5");
  bar.setIndex(3);
  EXPECT_EQ(counter->text(), "3/5");
  bar.setResults(0, 0);
  EXPECT_EQ(counter->text(), "0/0");
  // The position is shown as given, without a check against the count: 2 over no results reads
  // "2/0".
  bar.setIndex(2);
  EXPECT_EQ(counter->text(), "2/0");
}

TEST(NodeSearchWidget, DestroyingTheBarWithdrawsANonEmptySearch)
{
  QStringList events;
  {
    auto bar = std::make_unique<NodeSearchWidget>();
    Part<QLineEdit>(*bar, "lineEditFilter")->setText("door");
    Part<QComboBox>(*bar, "comboBoxType")->setCurrentIndex(SearchData::PortName);
    // The log must outlive the bar to hear the request its destructor sends. That request keeps
    // the type (2) and has an empty text.
    SearchBarLog log(*bar);
    bar.reset();
    events = log.take();
  }
  EXPECT_EQ(events, QStringList({"search 2"}));

  auto empty_bar = std::make_unique<NodeSearchWidget>();
  SearchBarLog log(*empty_bar);
  empty_bar.reset();
  EXPECT_TRUE(log.take().isEmpty());
}

TEST(NodeSearchWidget, ShowingAndActivatingFocusTheFilter)
{
  QWidget window;
  auto* other = new QLineEdit(&window);
  auto* bar = new NodeSearchWidget(&window);
  // Hiding the bar explicitly keeps it hidden when its window is shown, so the later show() is a
  // real change to visible. A widget reports focus just while its window is active, hence the
  // wait.
  bar->hide();
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* filter = Part<QLineEdit>(*bar, "lineEditFilter");

  bar->show();
  EXPECT_TRUE(filter->hasFocus());

  other->setFocus();
  ASSERT_FALSE(filter->hasFocus());
  bar->activate();
  EXPECT_TRUE(filter->hasFocus());
}

TEST(NodeSearchWidget, ALongFilterTextGrowsTheFilterAndShrinksTheCounterPart)
{
  NodeSearchWidget bar;
  // The bar is sized and shown before any text is set, so its parts are laid out when the long
  // text arrives.
  bar.resize(1039, 37);
  bar.show();
  auto* filter_part = Part<QFrame>(bar, "frameFilter");
  auto* results_part = Part<QFrame>(bar, "frameResults");
  auto* filter = Part<QLineEdit>(bar, "lineEditFilter");

  EXPECT_EQ(filter_part->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(results_part->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);

  filter->setText(QString(60, 'W'));
  EXPECT_EQ(filter_part->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  EXPECT_EQ(results_part->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  // Only the horizontal policies change.
  EXPECT_EQ(filter_part->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
  EXPECT_EQ(results_part->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

  // The growth is not permanent: without the text the filter part returns to its first policy.
  filter->clear();
  EXPECT_EQ(filter_part->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
}

}  // namespace

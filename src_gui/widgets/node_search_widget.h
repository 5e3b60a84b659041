#pragma once

#include <cstddef>
#include <memory>

#include <QString>
#include <QWidget>

#include "utils/definitions.h"

namespace Ui {
class NodeSearchWidget;
}

// The one-line node search strip: what to match, a filter text, previous and
// next, a counter and a close button. It does not search itself: it asks its
// owner through signals, and the owner answers with setResults() and setIndex()
// and destroys the bar on closeRequested().
class NodeSearchWidget : public QWidget
{
  Q_OBJECT
public:
  explicit NodeSearchWidget(QWidget* parent = nullptr);
  // Clears the filter first, so that a non-empty search is withdrawn through
  // one last searchRequested() with the empty text.
  ~NodeSearchWidget() override;

  // Brings the bar's window to the front and focuses the filter.
  void activate();
  // The counter shows `index` over `count`.
  void setResults(size_t count, size_t index);
  // The counter shows `index` over the count last given to setResults().
  void setIndex(size_t index);

signals:
  void searchRequested(const QString& text, SearchData::Type type);
  void navigateNextResult(bool inverse = false);
  void closeRequested();

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Escape closes; other keys that reach the bar itself stop here.
  void keyPressEvent(QKeyEvent* event) override;

private:
  void requestSearch();
  // Searches again with the current text and type, then steps.
  void navigate(bool reverse);
  // A short filter text leaves the spare width to the counter part, a long
  // one lets the filter grow.
  void updateSize();

  std::unique_ptr<Ui::NodeSearchWidget> ui;
  size_t _found_count = 0;
};

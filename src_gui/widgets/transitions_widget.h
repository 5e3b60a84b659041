#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include <QStringList>
#include <QTableView>
#include <QWidget>

#include "virelle/bt_types.h"

class QDialog;
class TransitionsFilterModel;
class TransitionsModel;

namespace Ui {
class TransitionsWidget;
}

// The table of the transitions panel. When its height changes, a current row
// that was wholly in view stays so: opening a frame below the table, or a
// smaller window, does not hide the row the replay stands on.
class TransitionsTableView : public QTableView
{
  Q_OBJECT
public:
  using QTableView::QTableView;

protected:
  void resizeEvent(QResizeEvent* event) override;
};

// The panel that lists status transitions: a filter line with its options
// popup, the table, a time range cut and display toggles. In the Log Replay
// mode it follows the replay position and asks for seeks and ranges; the
// Monitor's live log uses it without the interactive parts.
class TransitionsWidget : public QWidget
{
  Q_OBJECT
public:
  explicit TransitionsWidget(QWidget* parent = nullptr);
  // Stores the toggles.
  ~TransitionsWidget() override;

  // Shows `model`, a log that starts at `start` and lasts `duration`; the
  // widget owns the model from now on and deletes the previous one, deferred.
  // The model must belong to the GUI thread.
  void setModel(TransitionsModel* model, Microseconds start, Microseconds duration);
  // Empties the filter line and the model's rows.
  void clear();
  // The range the replay decided on; the table shows the current row in it.
  void setTimeRange(Microseconds start, Microseconds duration);
  // "Hide transition to IDLE" is checked.
  bool skipIdle() const;
  // Shows or hides the range cut and the focus toggle.
  void setInteractiveMode(bool interactive);
  void scrollToBottom();
  // Wide enough for the whole table of a log of up to 99 days.
  QSize sizeHint() const override;

  // The popup that edits the filter line's words; run modally by the options
  // button, which applies the filter when it ends with 2 (Ok).
  std::unique_ptr<QDialog> buildFilterOptionsDialog();

public slots:
  // The replay reached `position`; `row` is the model row of its transition,
  // or -1 before the first transition of the range, which the table then
  // shows at its top.
  void onPositionUpdated(Microseconds position, int row);
  // The cut button: asks for the range between the two spin boxes, in either order.
  void onRangeApplied();

signals:
  void seekRequested(Microseconds timestamp, std::optional<uint16_t> uid);
  void timeRangeChangeRequested(Microseconds start, Microseconds duration);

protected:
  // The range fields side by side above 300 pixels, one above the other below,
  // their labels as wide as the wider text, so that the stacked fields line up.
  void resizeEvent(QResizeEvent* event) override;

private:
  void makeConnections();
  // Fixed row heights from the font, for a model that has rows.
  void fixRowHeights();
  void updateTable();
  // The texts of the status columns.
  static QStringList statusTexts();
  // The width that shows `texts` and the column's title whole.
  int columnWidth(int column, const QStringList& texts) const;
  // Widens the time column to the last row's time when that needs more room.
  void fitTimeColumn();
  void applyFilter(const QString& text);
  void showFilterOptions();
  // Both spin boxes over the whole log; announced only when `announce`.
  void resetRange(bool announce);
  // Seconds from the log's start, whole milliseconds.
  double offsetSeconds(Microseconds time) const;
  void onDoubleClicked(const QModelIndex& index);
  void restoreToggles();
  void storeToggles() const;

  std::unique_ptr<Ui::TransitionsWidget> ui;
  TransitionsModel* _table_model = nullptr;
  TransitionsFilterModel* _proxy = nullptr;
  Microseconds _start_time{0};
  Microseconds _duration{0};
  Microseconds _current_time{0};
  Microseconds _start_time_total{0};
  Microseconds _duration_total{0};
};

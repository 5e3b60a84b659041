#pragma once

#include <map>
#include <memory>
#include <vector>

#include <QRect>
#include <QString>
#include <QWidget>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/log_query.h>

class ReplaySlider;

// The strip above the replay slider: one row per visible query, RUNNING spans
// as bars of the query's colour and each SUCCESS or FAILURE as a darker tick,
// laid out over the replay range so that the plot spans the travel of the
// slider handle's centre. The queries are shared with the query table, which
// edits their visibility, order and colour in place; every paint reads them.
class TimelineWidget : public QWidget
{
  Q_OBJECT
public:
  explicit TimelineWidget(QWidget* parent = nullptr);

  void setTimeRange(Microseconds start, Microseconds duration);
  // Replaces a query with the same uid.
  void addQueryResult(std::shared_ptr<virelle::LogQuery> query);
  void removeQueryResults(int uid);
  // A query's visibility, order or colour changed.
  void onQueriesChaned();
  // The slider whose handle sets the side margins; not owned.
  void setSlider(ReplaySlider* slider);
  // Writes the strip as drawn now to path + ".svg", five times its size,
  // cropped to its frame. A failed write leaves an older file whole.
  virelle::Valid exportImage(const QString& path);
  void clear();

  bool event(QEvent* event) override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

signals:
  void seekRequested(Microseconds time);
  void timeRangeChangeRequested(Microseconds start, Microseconds duration);

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  // Half the slider handle's width, rounded up; 0 without a slider.
  int sliderMargin() const;
  // The frame line and the plot area inside it (inclusive corners).
  QRect frameRect() const;
  QRect plotRect() const;
  // Inside the plot area, edges included.
  bool inPlot(const QPoint& point) const;
  std::vector<std::shared_ptr<virelle::LogQuery>> visibleQueries() const;
  // The visible query drawn at widget height y, or null outside every row.
  std::shared_ptr<virelle::LogQuery> queryAt(int y) const;
  void refresh();

  Microseconds _start_time{0};
  Microseconds _duration{0};
  std::map<int, std::shared_ptr<virelle::LogQuery>> _queries;
  ReplaySlider* _replay_slider = nullptr;
};

#include "replay/widgets/timeline_widget.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QBuffer>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionSlider>
#include <QSvgGenerator>
#include <QToolTip>

#include "replay/widgets/replay_slider.h"
#include "utils/save_file.h"

TimelineWidget::TimelineWidget(QWidget* parent) : QWidget(parent) {}

void TimelineWidget::setTimeRange(Microseconds start, Microseconds duration)
{
  _start_time = start;
  _duration = duration;
  refresh();
}

void TimelineWidget::addQueryResult(std::shared_ptr<virelle::LogQuery> query)
{
  _queries[query->info.uid] = std::move(query);
  refresh();
}

void TimelineWidget::removeQueryResults(int uid)
{
  _queries.erase(uid);
  refresh();
}

void TimelineWidget::onQueriesChaned()
{
  refresh();
}

void TimelineWidget::setSlider(ReplaySlider* slider)
{
  _replay_slider = slider;
}

void TimelineWidget::clear()
{
  _start_time = Microseconds{0};
  _duration = Microseconds{0};
  _queries.clear();
  refresh();
}

void TimelineWidget::refresh()
{
  updateGeometry();
  update();
}

QSize TimelineWidget::sizeHint() const
{
  return {0, 0};
}

QSize TimelineWidget::minimumSizeHint() const
{
  const auto count = int(visibleQueries().size());
  return {100, count == 0 ? 0 : 8 * count + 2};
}

int TimelineWidget::sliderMargin() const
{
  if (!_replay_slider) {
    return 0;
  }
  // The handle as the style draws it for a slider of this size, whatever the
  // slider's own range and value.
  QStyleOptionSlider option;
  option.initFrom(_replay_slider);
  const QRect handle = _replay_slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                              QStyle::SC_SliderHandle, _replay_slider);
  return (handle.width() + 1) / 2;
}

QRect TimelineWidget::frameRect() const
{
  const int m = sliderMargin();
  return QRect(QPoint(m - 1, 0), QPoint(width() - 1 - m, height() - 2));
}

QRect TimelineWidget::plotRect() const
{
  // Inside the frame's top and left lines.
  return frameRect().adjusted(1, 1, 0, 0);
}

bool TimelineWidget::inPlot(const QPoint& point) const
{
  // contains() would take a rectangle turned inside out by the margins as
  // its mirror image.
  const QRect plot = plotRect();
  return plot.isValid() && plot.contains(point);
}

std::vector<std::shared_ptr<virelle::LogQuery>> TimelineWidget::visibleQueries() const
{
  std::vector<std::shared_ptr<virelle::LogQuery>> visible;
  for (const auto& [uid, query] : _queries) {
    if (query->visible) {
      visible.push_back(query);
    }
  }
  std::stable_sort(visible.begin(), visible.end(),
                   [](const auto& a, const auto& b) { return a->order < b->order; });
  return visible;
}

std::shared_ptr<virelle::LogQuery> TimelineWidget::queryAt(int y) const
{
  const auto visible = visibleQueries();
  if (visible.empty()) {
    return nullptr;
  }
  // A strip too low for one pixel per row has no rows.
  const int row_height = plotRect().height() / int(visible.size());
  if (row_height <= 0) {
    return nullptr;
  }
  const int row = (y - 1) / row_height;
  if (row < 0 || row >= int(visible.size())) {
    return nullptr;
  }
  return visible[size_t(row)];
}

void TimelineWidget::paintEvent(QPaintEvent*)
{
  QPainter painter(this);
  painter.setBrush(QColor("white"));
  painter.drawRect(frameRect());

  const auto visible = visibleQueries();
  const QRect plot = plotRect();
  const int row_height = visible.empty() ? 0 : plot.height() / int(visible.size());
  // Nothing to lay out on an empty range or in a plot without width or rows.
  if (row_height <= 0 || plot.width() <= 0 || _duration.count() <= 0) {
    return;
  }

  painter.setClipRect(plot);
  painter.translate(plot.topLeft());
  const double plot_width = plot.width();
  // The last microsecond of the range maps to the right edge.
  const double span = double(std::max<int64_t>(_duration.count() - 1, 1));

  // Each row's bars and ticks are merged by pixel column before they are
  // drawn: a log of millions of transitions puts thousands in each column,
  // and one drawn over an equal one changes nothing on the screen, only the
  // size of an exported picture. Beyond the clip they count as at its edge.
  const auto clip = [plot_width](double x, double margin) { return std::clamp(x, -margin, plot_width + margin); };
  for (size_t i = 0; i < visible.size(); i++) {
    const auto& query = *visible[i];
    const double top = double(i) * row_height;
    const QColor color(QString::fromStdString(query.color));
    const QColor marker = color.darker(200);
    std::vector<std::pair<double, double>> bars;
    std::vector<double> ticks;
    for (const auto& entry : query.results.transitions) {
      const double r = double((entry.transition.timestamp - _start_time).count()) / span;
      const double l = double(entry.duration.count()) / span;
      const double x0 = std::round(plot_width * r);
      const double x1 = std::round(plot_width * (r + l));
      if (x0 != x1) {
        bars.emplace_back(clip(x0, 1), clip(x1, 1));
      }
      if (entry.transition.status == BT::NodeStatus::SUCCESS ||
          entry.transition.status == BT::NodeStatus::FAILURE) {
        ticks.push_back(clip(x1, 3));
      }
    }
    std::sort(bars.begin(), bars.end());
    for (size_t b = 0; b < bars.size();) {
      auto [x0, x1] = bars[b];
      for (b++; b < bars.size() && bars[b].first <= x1; b++) {
        x1 = std::max(x1, bars[b].second);
      }
      painter.fillRect(QRectF(x0 - 0.5, top - 0.5, x1 - x0, row_height), color);
    }
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    for (const double x : ticks) {
      painter.fillRect(QRectF(x - 2.5, top - 0.5, 3, row_height), marker);
    }
  }
}

void TimelineWidget::mousePressEvent(QMouseEvent* event)
{
  const QPoint position = event->position().toPoint();
  const QRect plot = plotRect();
  if (!inPlot(position) || _duration.count() <= 0) {
    return;
  }
  const double ratio = double(position.x() - plot.left()) / double(plot.width());
  emit seekRequested(_start_time + Microseconds(std::llround(ratio * double(_duration.count()))));
}

bool TimelineWidget::event(QEvent* event)
{
  if (event->type() != QEvent::ToolTip) {
    return QWidget::event(event);
  }
  auto* help = static_cast<QHelpEvent*>(event);
  if (!inPlot(help->pos())) {
    return false;
  }
  const auto query = queryAt(help->pos().y());
  if (!query) {
    return false;
  }
  const QString text =
      QString("- Type: %0\n- Filter: %1\n- Total Time in RUNNING state: %2 Milliseconds\n"
              "- Number of Successes: %3\n- Number of Failures: %4")
          .arg(QString::fromStdString(query->info.typeStr()))
          .arg(QString::fromStdString(query->info.filter))
          .arg(query->results.running_duration.count() / 1000)
          .arg(query->results.success_count)
          .arg(query->results.failure_count);
  QToolTip::showText(help->globalPos(), text);
  return true;
}

virelle::Valid TimelineWidget::exportImage(const QString& path)
{
  QBuffer svg;
  QSvgGenerator generator;
  generator.setOutputDevice(&svg);
  generator.setViewBox(frameRect());
  generator.setSize(QSize(int(width() * 5.0), int(height() * 5.0)));
  generator.setResolution(320);
  QPainter painter(&generator);
  render(&painter, QPoint(0, 0), QRegion(), DrawWindowBackground | DrawChildren);
  painter.end();
  return WriteWholeFile(path + ".svg", svg.data());
}

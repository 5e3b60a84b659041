#pragma once

#include <cstdint>
#include <memory>

#include <QTimer>
#include <QWidget>

#include <virelle/bt_types.h>

namespace Ui {
class ReplayControlsWidget;
}
class TimelineWidget;

// The replay footer: speed, play and pause, one-transition steps, the
// timeline over a slider in whole milliseconds from the range start, and the
// replay time. It only asks for moves; the owner answers with the position.
class ReplayControlsWidget : public QWidget
{
  Q_OBJECT
public:
  explicit ReplayControlsWidget(QWidget* parent = nullptr);
  ~ReplayControlsWidget() override;

  TimelineWidget* timeline();

  // `base` is the time of the log's first transition, where the time text
  // starts. A new range keeps the absolute position when it can.
  void setTimeRange(Microseconds start, Microseconds duration, Microseconds base);
  // Pauses and moves the slider to the range start.
  void stop();
  // Pauses, disables the controls and forgets the range: the next range
  // starts at its own start.
  void reset();

public slots:
  void onPositionUpdated(Microseconds t);

signals:
  void nextTransition();
  void previousTransition();
  void moveForward(Microseconds t);
  void seekTime(Microseconds t);

private slots:
  void onPlayTick();
  void onPlayClicked();
  void onBackwardClicked();
  void onForwardClicked();
  void onTimeSliderMoved(int position);
  void onTimeSliderPressed();
  void onTimeSliderReleased();
  void onStateUpdated();
  void onSpeedChanged(double speed);
  void onTimeChanged(int64_t value);

private:
  void setPlaying(bool playing);
  void setSpeed(double speed);
  Microseconds toAbsolute(int64_t ms) const;
  int64_t toRelative(Microseconds t) const;
  // The slider holds an int: positions beyond it stand at its end.
  void setSliderValue(int64_t ms);

  std::unique_ptr<Ui::ReplayControlsWidget> ui;
  bool _playing = false;
  double _speed = 1.0;
  Microseconds _start_posix{0};
  Microseconds _base_posix{0};
  bool _has_range = false;
  QTimer _play_timer;
};

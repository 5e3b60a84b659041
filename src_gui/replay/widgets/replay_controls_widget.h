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
// timeline over a slider in whole milliseconds from the range start (in steps
// of several milliseconds when the range is longer than an int of them), and
// the replay time. It only asks for moves; the owner answers with the position.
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
  // Pauses, disables the controls and forgets the range, and with it the
  // time text: the next range starts at its own start.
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
  // Milliseconds from the range start of a slider value.
  int64_t sliderToMs(int value) const;
  // The time label as wide as the text of `longest` needs, so that the row
  // keeps its layout while the replay goes on.
  void fitTimeLabel(Microseconds longest);
  // The position in milliseconds from the range start, and the slider there.
  void setPosition(int64_t ms);

  std::unique_ptr<Ui::ReplayControlsWidget> ui;
  bool _playing = false;
  double _speed = 1.0;
  Microseconds _start_posix{0};
  Microseconds _base_posix{0};
  bool _has_range = false;
  // The position the owner reported last, which playback goes on from: the
  // slider holds it only to its step.
  int64_t _position_ms = 0;
  int64_t _duration_ms = 0;
  int64_t _ms_per_step = 1;
  QTimer _play_timer;
};

/*
 * Turns clicks, slider drags and timer ticks into signals that ask for a move, and shows the
 * position that comes back. Those handlers leave _position_ms alone; it changes in setPosition(),
 * reached from onPositionUpdated(), setTimeRange(), stop() and reset(), which brings the slider
 * and the time text along. Positions are kept in milliseconds from the range start while the
 * signals carry absolute microseconds, with toAbsolute() and toRelative() in between.
 * setTimeRange() has to come before playback, since reset(), also run by the constructor, disables
 * the slider and the play button.
 */
#include "replay/widgets/replay_controls_widget.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QDateTime>
#include <QFontMetricsF>
#include <QIcon>

#include "replay/widgets/replay_time_text.h"
#include "ui_replay_controls_widget.h"

namespace {

// Both the timer interval and the replay time added per tick, so that a speed of 1.0 keeps to real
// time.
constexpr int kTickMs = 12;
const char* const kWasPlaying = "wasPlaying";

const QIcon& PlayIcon()
{
  static const QIcon icon(":/resources/icons_svg/player_play.svg");
  return icon;
}

const QIcon& PauseIcon()
{
  static const QIcon icon(":/resources/icons_svg/player_pause.svg");
  return icon;
}

}  // namespace

ReplayControlsWidget::ReplayControlsWidget(QWidget* parent)
  : QWidget(parent), ui(std::make_unique<Ui::ReplayControlsWidget>())
{
  ui->setupUi(this);
  _play_timer.setInterval(kTickMs);
  reset();
  ui->timelineWidget->setSlider(ui->sliderTime);

  connect(&_play_timer, &QTimer::timeout, this, &ReplayControlsWidget::onPlayTick);
  connect(ui->buttonPlay, &QPushButton::clicked, this, &ReplayControlsWidget::onPlayClicked);
  connect(ui->buttonBackward, &QPushButton::clicked, this, &ReplayControlsWidget::onBackwardClicked);
  connect(ui->buttonForward, &QPushButton::clicked, this, &ReplayControlsWidget::onForwardClicked);
  connect(ui->sliderTime, &QSlider::sliderMoved, this, &ReplayControlsWidget::onTimeSliderMoved);
  // Also fires when setPosition() moves the slider, so it refreshes the text and asks for no seek.
  connect(ui->sliderTime, &QSlider::valueChanged, this, [this](int value) { onTimeChanged(sliderToMs(value)); });
  connect(ui->sliderTime, &QSlider::sliderPressed, this, &ReplayControlsWidget::onTimeSliderPressed);
  connect(ui->sliderTime, &QSlider::sliderReleased, this, &ReplayControlsWidget::onTimeSliderReleased);
  connect(ui->spinBoxSpeed, &QDoubleSpinBox::valueChanged, this, &ReplayControlsWidget::onSpeedChanged);
  connect(ui->timelineWidget, &TimelineWidget::seekRequested, this, &ReplayControlsWidget::seekTime);
}

ReplayControlsWidget::~ReplayControlsWidget() = default;

TimelineWidget* ReplayControlsWidget::timeline()
{
  return ui->timelineWidget;
}

void ReplayControlsWidget::setTimeRange(Microseconds start, Microseconds duration, Microseconds base)
{
  // Read before _start_posix changes: 5000 ms into a range from 10 s is 15 s absolute, and becomes
  // 3000 ms when the new range starts at 12 s.
  const Microseconds old_position = toAbsolute(_position_ms);
  const bool keep_position = _has_range && old_position > start;
  // The first range after a reset is the whole log, whose end has the widest time.
  if (!_has_range) {
    fitTimeLabel(start + duration - base);
  }
  _start_posix = start;
  _base_posix = base;
  _has_range = true;
  _duration_ms = std::max<int64_t>(duration.count() / 1000, 0);
  // Rounded up, so that the slider's maximum fits an int: 3,000,000,000 ms gives a step of 2 and a
  // maximum of 1,500,000,000. The lower bound of 1 keeps an empty range from dividing by zero.
  _ms_per_step = std::max<int64_t>(1, (_duration_ms + INT_MAX - 1) / INT_MAX);
  {
    // setRange() can pull the old value into the new range and emit valueChanged; setPosition()
    // sets the text itself.
    const QSignalBlocker blocker(ui->sliderTime);
    ui->sliderTime->setRange(0, int(_duration_ms / _ms_per_step));
    setPosition(keep_position ? toRelative(old_position) : 0);
    ui->sliderTime->setEnabled(true);
    ui->timelineWidget->setTimeRange(start, duration);
    ui->buttonPlay->setEnabled(true);
  }
}

void ReplayControlsWidget::stop()
{
  setPlaying(false);
  setPosition(0);
}

void ReplayControlsWidget::reset()
{
  // Cleared first, so that setPosition() empties the time text instead of showing the range start.
  _has_range = false;
  setPlaying(false);
  setPosition(0);
  ui->sliderTime->setEnabled(false);
  ui->timelineWidget->clear();
  ui->buttonPlay->setEnabled(false);
}

void ReplayControlsWidget::onPositionUpdated(Microseconds t)
{
  setPosition(toRelative(t));
}

// Asks for the next position without storing it: at 1000 ms and speed 2.0 it requests 1024 ms, and
// until onPositionUpdated() answers, the next tick requests the same again.
void ReplayControlsWidget::onPlayTick()
{
  // In double: a float stops resolving whole milliseconds some hours in.
  const auto ms = int64_t(std::trunc(_speed * kTickMs + double(_position_ms)));
  emit moveForward(toAbsolute(ms));
}

void ReplayControlsWidget::onPlayClicked()
{
  setPlaying(!_playing);
}

void ReplayControlsWidget::onBackwardClicked()
{
  setPlaying(false);
  emit previousTransition();
}

void ReplayControlsWidget::onForwardClicked()
{
  setPlaying(false);
  emit nextTransition();
}

void ReplayControlsWidget::onTimeSliderMoved(int position)
{
  emit seekTime(toAbsolute(sliderToMs(position)));
}

void ReplayControlsWidget::onTimeSliderPressed()
{
  // Saved before setPlaying(false) clears it, for the release to restore.
  ui->sliderTime->setProperty(kWasPlaying, _playing);
  setPlaying(false);
  // A click without a drag has to seek too, so the press does not wait for sliderMoved.
  emit seekTime(toAbsolute(sliderToMs(ui->sliderTime->value())));
}

void ReplayControlsWidget::onTimeSliderReleased()
{
  setPlaying(ui->sliderTime->property(kWasPlaying).toBool());
}

void ReplayControlsWidget::onStateUpdated()
{
  ui->buttonPlay->setIcon(_playing ? PauseIcon() : PlayIcon());
}

void ReplayControlsWidget::onSpeedChanged(double speed)
{
  setSpeed(speed);
}

void ReplayControlsWidget::onTimeChanged(int64_t value)
{
  // Without a log there is no time to show.
  if (!_has_range) {
    ui->labelTime->clear();
    ui->labelTime->setToolTip(QString());
    return;
  }
  const Microseconds position = toAbsolute(value);
  // Counted from the base, not the range start: with base 0 and a range from 10 s, a value of 5000
  // shows 15.000.
  const QString text = ReplayTimeText(position - _base_posix);
  ui->labelTime->setText(text);
  // Times since the epoch rather than since the log's start: show the date.
  if (_base_posix.count() / 1000 > 1'000'000'000'000) {
    ui->labelTime->setToolTip(QDateTime::fromMSecsSinceEpoch(position.count() / 1000)
                                  .toString("[yyyy/MM/dd] HH:mm:ss.zzz"));
  } else {
    ui->labelTime->setToolTip(text);
  }
}

void ReplayControlsWidget::fitTimeLabel(Microseconds longest)
{
  ui->labelTime->ensurePolished();
  const QFontMetricsF metrics(ui->labelTime->font());
  // Every digit as the widest one: no other time of that length takes more room.
  QChar widest = '0';
  for (char digit = '1'; digit <= '9'; digit++) {
    if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) {
      widest = QChar(digit);
    }
  }
  QString text = ReplayTimeText(longest);
  for (QChar& c : text) {
    if (c.isDigit()) {
      c = widest;
    }
  }
  const QMargins margins = ui->labelTime->contentsMargins();
  ui->labelTime->setFixedWidth(int(std::ceil(metrics.horizontalAdvance(text))) + margins.left() + margins.right() +
                               2 * ui->labelTime->margin() + 2);
}

void ReplayControlsWidget::setPlaying(bool playing)
{
  if (playing == _playing) {
    return;
  }
  _playing = playing;
  if (_playing) {
    _play_timer.start();
  } else {
    _play_timer.stop();
  }
  onStateUpdated();
}

void ReplayControlsWidget::setSpeed(double speed)
{
  _speed = speed;
}

Microseconds ReplayControlsWidget::toAbsolute(int64_t ms) const
{
  return _start_posix + Microseconds(ms * 1000);
}

int64_t ReplayControlsWidget::toRelative(Microseconds t) const
{
  // Drops the part below a millisecond, so for a t inside the range toAbsolute() of the result can
  // lie up to 999 microseconds earlier.
  return (t - _start_posix).count() / 1000;
}

int64_t ReplayControlsWidget::sliderToMs(int value) const
{
  return int64_t(value) * _ms_per_step;
}

void ReplayControlsWidget::setPosition(int64_t ms)
{
  // Clamped to the range, as the slider is.
  _position_ms = std::clamp<int64_t>(ms, 0, _duration_ms);
  // With a step of 2, position 1001 puts the slider at 500, whose valueChanged writes the text for
  // 1000; the call after it restores 1001.
  ui->sliderTime->setValue(int(_position_ms / _ms_per_step));
  // Within one step the slider does not move, and the text must.
  onTimeChanged(_position_ms);
}

#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QMouseEvent;
class QWidget;

// Help text of the command-line option that installs the recorder.
inline constexpr char RECORD_OPTION_HELP[] =
    "Record UI events to a JSON file for replay/debugging. The recording can be replayed via "
    "Mimeweave. Everything typed is recorded as text, except into password fields.";

// Records clicks, double clicks, typed text and key combinations, each aimed
// at a widget by a textual selector, and writes them as a JSON test script
// when deleted. It only watches: events are never consumed or changed.
// Text typed into fields that hide what they show (passwords) is not recorded.
class UIEventRecorder : public QObject
{
  Q_OBJECT
public:
  UIEventRecorder(QString output_path, QObject* parent = nullptr);
  // Saves the recording.
  ~UIEventRecorder() override;

  // Watches every event of `app` (normally the application object).
  void install(QObject* app);

  bool eventFilter(QObject* watched, QEvent* event) override;

  // "#name" for a named widget; otherwise the path of up to six segments
  // ("#name" or ".ClassName") from the outermost ancestor considered, ending
  // the walk at a widget named "mainWindow".
  QString buildSelector(QWidget* widget) const;

  void recordAction(const QString& command, const QJsonObject& params);

  // Writes the recording to the output path; writes nothing while it is empty.
  void save();

  int actionCount() const { return int(_actions.size()); }
  qint64 elapsedMs() const { return _timer.elapsed(); }

private:
  void onMousePress(QWidget* widget, const QMouseEvent* event);
  void onKeyPress(QWidget* widget, const QKeyEvent* event);
  void flushPendingText();
  QJsonObject pendingTextParams() const;
  void appendAction(const QString& command, const QJsonObject& params, qint64 timestamp_ms);

  QString _output_path;
  QJsonArray _actions;
  QElapsedTimer _timer;
  QDateTime _start_time;

  QPointer<QWidget> _last_click_widget;
  qint64 _last_click_time = 0;
  QPoint _last_click_pos;

  QPointer<QWidget> _focused_widget;
  QString _pending_text;
  QString _pending_text_selector;
  qint64 _pending_text_time = 0;
};

/*
 * Watches the widgets' input through an event filter and turns it into a list of JSON actions that
 * is written out as one replay script. The filter hands presses and keys to two handlers, which
 * name the target by a selector and append an action. Printable characters are gathered in a
 * buffer first and become one "type" action when a left click, a key combination, typing elsewhere
 * or a loss of focus ends the run. Saving drains that buffer too, and the destructor saves, so the
 * recorder has to be deleted for the script to reach the disk.
 */
#include "uieventrecorder.h"

#include <QJsonDocument>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWidget>

#include "utils/save_file.h"

namespace {

constexpr qint64 DOUBLE_CLICK_MS = 399;
// Manhattan distance in pixels: a second press 5 across and 4 down (9) still pairs with the first,
// one 5 across and 5 down (10) does not.
constexpr int DOUBLE_CLICK_DISTANCE = 9;
constexpr int MAX_SELECTOR_SEGMENTS = 6;

// The same key gets the same name whatever the layout of the keyboard block: both Enter keys give
// "Return".
QString KeyName(int key)
{
  switch (key) {
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Tab: return "Tab";
    case Qt::Key_Backspace: return "Backspace";
    case Qt::Key_Return:
    case Qt::Key_Enter: return "Return";
    case Qt::Key_Delete: return "Delete";
    case Qt::Key_Home: return "Home";
    case Qt::Key_End: return "End";
    case Qt::Key_Left: return "Left";
    case Qt::Key_Up: return "Up";
    case Qt::Key_Right: return "Right";
    case Qt::Key_Down: return "Down";
    case Qt::Key_PageUp: return "PageUp";
    case Qt::Key_PageDown: return "PageDown";
    default: break;
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    // Qt numbers the function keys in sequence, so Key_F1 + 4 gives "F5".
    return QString("F%1").arg(key - Qt::Key_F1 + 1);
  }
  // Qt's letter keys carry the codes of the capital letters, so the name is "S" with or without
  // Shift.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    return QString(QChar(key));
  }
  return QKeySequence(key).toString(QKeySequence::PortableText);
}

// The modifiers come in a fixed order, whichever was pressed first: Shift, then Ctrl, then S gives
// "Ctrl+Shift+S".
QString KeySequenceText(const QKeyEvent* event)
{
  const Qt::KeyboardModifiers modifiers = event->modifiers();
  QString text;
  if (modifiers & Qt::ControlModifier) {
    text += "Ctrl+";
  }
  if (modifiers & Qt::AltModifier) {
    text += "Alt+";
  }
  if (modifiers & Qt::ShiftModifier) {
    text += "Shift+";
  }
  if (modifiers & Qt::MetaModifier) {
    text += "Meta+";
  }
  return text + KeyName(event->key());
}

// Whether the recorded `action` is `expected`, whatever its time.
bool IsAction(QJsonObject action, const QJsonObject& expected)
{
  // The action comes in by value, so removing the time here leaves the recorded one untouched.
  action.remove("timestamp_ms");
  return action == expected;
}

// Whether the widget hides what is typed into it, as password fields do.
bool HidesText(const QWidget* widget)
{
  const auto* line_edit = qobject_cast<const QLineEdit*>(widget);
  return line_edit && line_edit->echoMode() != QLineEdit::Normal;
}

}  // namespace

// Two clocks: the date and time label the recording, while the elapsed timer gives the
// milliseconds stamped on the actions. The timer has to be started here, as elapsed() means
// nothing before that.
UIEventRecorder::UIEventRecorder(QString output_path, QObject* parent)
  : QObject(parent), _output_path(std::move(output_path)), _start_time(QDateTime::currentDateTime())
{
  _timer.start();
}

UIEventRecorder::~UIEventRecorder()
{
  save();
}

// Filtering the application object shows the recorder the events of its widgets without touching
// each one. Ownership stays with the caller, and Qt drops the filter when the recorder is deleted.
void UIEventRecorder::install(QObject* app)
{
  app->installEventFilter(this);
  qInfo().noquote() << "[UIEventRecorder] Recording UI events to:" << _output_path;
}

bool UIEventRecorder::eventFilter(QObject* watched, QEvent* event)
{
  // Applications also filter events of windows and plain objects; this test makes the cast below
  // valid.
  if (!watched->isWidgetType()) {
    return false;
  }
  auto* widget = static_cast<QWidget*>(watched);
  // Input counts only as it comes from the user: the copies that Qt hands on
  // to the parents of a widget that ignored an event, and events the program
  // sends itself, are not spontaneous.
  const bool input = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress;
  if (input && !event->spontaneous()) {
    return false;
  }
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      onMousePress(widget, static_cast<QMouseEvent*>(event));
      break;
    case QEvent::KeyPress:
      onKeyPress(widget, static_cast<QKeyEvent*>(event));
      break;
    case QEvent::FocusIn:
      _focused_widget = widget;
      break;
    case QEvent::FocusOut:
      // Only the widget that last gained focus ends the run of typing; a late FocusOut from
      // another one leaves the buffer alone.
      if (widget == _focused_widget) {
        flushPendingText();
      }
      break;
    default:
      break;
  }
  // False on each path lets the event travel on to its widget.
  return false;
}

void UIEventRecorder::onMousePress(QWidget* widget, const QMouseEvent* event)
{
  if (event->button() == Qt::RightButton) {
    if (const QString target = buildSelector(widget); !target.isEmpty()) {
      recordAction("click", {{"target", target}, {"button", "right"}});
    }
    return;
  }
  if (event->button() != Qt::LeftButton) {
    return;
  }
  // The buffered text goes out first, so that the script types before it clicks, as the user did.
  flushPendingText();
  const QString target = buildSelector(widget);
  if (target.isEmpty()) {
    return;
  }
  const qint64 now = elapsedMs();
  const QPoint pos = event->position().toPoint();
  // The click becomes a double click only while it is still the last action,
  // so that nothing recorded in between is dropped.
  const QJsonObject click{{"command", "click"}, {"params", QJsonObject{{"target", target}}}};
  // Any one of these makes the press a click of its own: another widget, too late, too far, or a
  // last action that is not the same click. The emptiness test must come before last().
  const bool new_click = widget != _last_click_widget || now - _last_click_time > DOUBLE_CLICK_MS ||
                         (pos - _last_click_pos).manhattanLength() > DOUBLE_CLICK_DISTANCE ||
                         _actions.isEmpty() || !IsAction(_actions.last().toObject(), click);
  if (new_click) {
    recordAction("click", {{"target", target}});
    _last_click_widget = widget;
    _last_click_time = now;
    _last_click_pos = pos;
  } else {
    // The earlier click is replaced, not followed: presses at 1000 and 1300 ms, 3 pixels apart,
    // leave one "double_click" stamped 1300.
    _actions.removeLast();
    recordAction("double_click", {{"target", target}});
    // Forgetting the widget makes a third quick press start a new click instead of pairing again.
    _last_click_widget = nullptr;
  }
}

void UIEventRecorder::onKeyPress(QWidget* widget, const QKeyEvent* event)
{
  const int key = event->key();
  // A modifier pressed alone is no action; it shows up as a prefix of the key it is held with.
  // Repeats of a held key are dropped.
  if (event->isAutoRepeat() || key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
      key == Qt::Key_Alt) {
    return;
  }
  const QString target = buildSelector(widget);
  if (target.isEmpty()) {
    return;
  }
  const QString text = event->text();
  // The first character is tested as a whole code point, so one outside the 16-bit range is not
  // judged by half a surrogate pair. Shift is missing from the mask because it belongs to typing
  // capitals. Return carries a control character as its text and so counts as a key sequence.
  const bool typing = !text.isEmpty() && QChar::isPrint(text.toUcs4().first()) &&
                      !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  if (!typing) {
    flushPendingText();
    recordAction("key_sequence", {{"target", target}, {"sequence", KeySequenceText(event)}});
    return;
  }
  if (HidesText(widget)) {
    return;
  }
  // A run belongs to one selector, so typing at another target closes the old run before the
  // buffer takes the new character.
  if (target != _pending_text_selector) {
    flushPendingText();
    _pending_text_selector = target;
    _pending_text_time = elapsedMs();
  }
  _pending_text += text;
}

// Makes one action of the buffer, stamped with the moment of the flush. Nothing is added for an
// empty buffer, so callers need no check.
void UIEventRecorder::flushPendingText()
{
  if (_pending_text.isEmpty()) {
    return;
  }
  recordAction("type", pendingTextParams());
  _pending_text.clear();
}

// Shared by the flush and the save, so that both write the same shape. The selector is kept as
// text, so the widget may be gone by then.
QJsonObject UIEventRecorder::pendingTextParams() const
{
  return {{"target", _pending_text_selector}, {"text", _pending_text}, {"clear_first", false}};
}

QString UIEventRecorder::buildSelector(QWidget* widget) const
{
  if (!widget) {
    return {};
  }
  if (!widget->objectName().isEmpty()) {
    return "#" + widget->objectName();
  }
  QStringList segments;
  // Walks outwards and prepends, so the outermost segment stands first: an unnamed QPushButton in
  // "toolBar" in "mainWindow" gives "#mainWindow/#toolBar/.QPushButton".
  for (QWidget* w = widget; w && segments.size() < MAX_SELECTOR_SEGMENTS; w = w->parentWidget()) {
    const QString name = w->objectName();
    segments.prepend(name.isEmpty() ? "." + QString(w->metaObject()->className()) : "#" + name);
    if (name == "mainWindow") {
      break;
    }
  }
  return segments.join('/');
}

void UIEventRecorder::recordAction(const QString& command, const QJsonObject& params)
{
  appendAction(command, params, elapsedMs());
}

// Takes the time as an argument because the save stamps pending text with an earlier moment than
// now.
void UIEventRecorder::appendAction(const QString& command, const QJsonObject& params, qint64 timestamp_ms)
{
  _actions.append(QJsonObject{{"command", command}, {"params", params}, {"timestamp_ms", timestamp_ms}});
}

// The list is kept after writing, so a later call writes the whole recording again, with whatever
// was added since. The buffer is drained before the test for emptiness; otherwise a session of
// nothing but typing would be skipped.
void UIEventRecorder::save()
{
  // Text still being typed counts from when its typing began.
  if (!_pending_text.isEmpty()) {
    appendAction("type", pendingTextParams(), _pending_text_time);
    _pending_text.clear();
  }
  if (_actions.isEmpty()) {
    qInfo() << "[UIEventRecorder] No actions recorded, skipping save";
    return;
  }
  const QString started = _start_time.toString(Qt::ISODate);
  const QJsonObject document{
      {"name", QString("Recorded Session - %1").arg(started)},
      {"description", "UI recording for debugging. Replay with Mimeweave."},
      {"recorded_at", started},
      {"action_count", actionCount()},
      {"tests", QJsonArray{QJsonObject{{"name", "Recorded Actions"}, {"steps", _actions}}}}};
  // A failed write is only logged, as the destructor has no caller to report to.
  if (auto written = WriteWholeFile(_output_path, QJsonDocument(document).toJson(QJsonDocument::Indented)); !written) {
    qWarning().noquote() << "[UIEventRecorder] Failed to write recording:" << QString::fromStdString(written.error());
    return;
  }
  qInfo().noquote() << "[UIEventRecorder] Saved" << actionCount() << "actions to:" << _output_path;
}

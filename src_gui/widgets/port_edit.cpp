/*
 * Turns a multi-line text editor into a one-line value field that reports edits through signals. A
 * typed key reaches the base editor first, then the resulting text becomes the completer's prefix
 * and showCompleter asks for the popup. The completer serves one widget at a time, so an editor
 * claims it on gaining focus, and insertCompletion ignores picks meant for another. Visual state
 * lives in dynamic properties, which show only after the style is polished again. Two static flags
 * keep a brief loss of window activation from ending the edit.
 */
#include "widgets/port_edit.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QCompleter>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTimer>

#include "widgets/port_edit_error_tooltip.h"

bool PortEdit::_anyTooltipShowing = false;
bool PortEdit::_restoringFocus = false;

namespace {

bool IsInBraces(const QString& text)
{
  return text.startsWith('{') && text.endsWith('}');
}

}  // namespace

PortEdit::PortEdit(QWidget* parent) : QTextEdit(parent)
{
  setObjectName("embeddedPortLineEdit");
  // The style sheet's state rules compare all three flags.
  setProperty("isSelected", false);
  setProperty("highlighted", false);
  setProperty("hasInvalidValue", false);
  connect(this, &QTextEdit::textChanged, this, [this] {
    // Only an editor with focus asks for highlighting; text set by the program in other editors
    // stays silent.
    if (hasFocus()) {
      emit highlightPortsRequested(interpretedText());
    }
  });
  setAcceptRichText(false);
  setMinimumHeight(26);
  setLineWrapMode(QTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setContentsMargins(0, 0, 0, 0);
  document()->setDocumentMargin(2);
  setContextMenuPolicy(Qt::NoContextMenu);
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
}

void PortEdit::setCompleter(QCompleter* completer)
{
  if (_completer) {
    disconnect(_completer, nullptr, this, nullptr);
  }
  _completer = completer;
  if (!_completer) {
    return;
  }
  _completer->setWidget(this);
  _completer->setCompletionMode(QCompleter::PopupCompletion);
  _completer->setCaseSensitivity(Qt::CaseInsensitive);
  connect(_completer, qOverload<const QString&>(&QCompleter::activated), this, &PortEdit::insertCompletion);
}

QString PortEdit::trimmedText() const
{
  return toPlainText().trimmed();
}

QString PortEdit::singleLineText() const
{
  return trimmedText().remove('\n');
}

QString PortEdit::interpretedText() const
{
  const QString text = singleLineText();
  const QString portName = property("portName").toString();
  // With portName "goal", "{=}" gives "{goal}"; without a port name the text stays "{=}".
  if (text == "{=}" && !portName.isEmpty()) {
    return QString("{%1}").arg(portName);
  }
  return text;
}

bool PortEdit::highlight(const QString& text)
{
  const QString own = interpretedText();
  const bool highlighted = IsInBraces(own) && !text.isEmpty() && own == text;
  if (property("highlighted").toBool() != highlighted) {
    setProperty("highlighted", highlighted);
    style()->unpolish(this);
    style()->polish(this);
  }
  return highlighted;
}

void PortEdit::setError(PortError kind, const QString& text)
{
  // Each kind has at most one entry, and a new text for a known kind keeps its place in the order.
  const auto entry = std::find_if(_errors.begin(), _errors.end(),
                                  [kind](const auto& error) { return error.first == kind; });
  if (entry == _errors.end()) {
    _errors.emplace_back(kind, text);
  } else if (entry->second == text) {
    return;
  } else {
    entry->second = text;
  }
  // An open window keeps its text; the next hover opens one with the new text.
  _errorToolTip = nullptr;
  updateInvalidMarker();
}

void PortEdit::resetError(PortError kind)
{
  const auto entry = std::find_if(_errors.begin(), _errors.end(),
                                  [kind](const auto& error) { return error.first == kind; });
  if (entry == _errors.end()) {
    return;
  }
  _errors.erase(entry);
  updateInvalidMarker();
}

QString PortEdit::errorsAsToolTipText() const
{
  if (_errors.size() == 1) {
    return _errors.front().second;
  }
  QStringList texts;
  for (auto error = _errors.rbegin(); error != _errors.rend(); ++error) {
    if (!error->second.isEmpty()) {
      texts << error->second;
    }
  }
  return texts.join("\n\n");
}

void PortEdit::refreshStyle()
{
  style()->unpolish(this);
  style()->polish(this);
  update();
}

void PortEdit::updateInvalidMarker()
{
  // The property is set before the restyle, since the style rules read it then. Entries with only
  // empty texts leave the editor unmarked.
  setProperty("hasInvalidValue", !errorsAsToolTipText().isEmpty());
  refreshStyle();
}

void PortEdit::insertCompletion(const QString& completion)
{
  if (!_completer || _completer->widget() != this) {
    return;
  }
  // Typed "{ta" and completion "{target}" give 8 - 3 = 5, so "rget}" is appended. The count is
  // held at 0 or more because QString::right returns the whole string for a negative one.
  const qsizetype missing = completion.length() - _completer->completionPrefix().length();
  QTextCursor cursor = textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(completion.right(std::max<qsizetype>(missing, 0)));
  setTextCursor(cursor);
}

void PortEdit::hidePopup()
{
  _completer->popup()->hide();
}

void PortEdit::keyPressEvent(QKeyEvent* event)
{
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int key = event->key();

  if (key == Qt::Key_Return && (modifiers & Qt::ShiftModifier)) {
    QTextEdit::keyPressEvent(event);
    return;
  }
  if (_completer && _completer->popup()->isVisible()) {
    switch (key) {
      case Qt::Key_Enter:
      case Qt::Key_Return:
      case Qt::Key_Escape:
      case Qt::Key_Tab:
      case Qt::Key_Backtab:
        // An ignored key goes back to the completer, which then picks the entry or closes the
        // popup.
        event->ignore();
        return;
      default:
        break;
    }
  }
  if (key == Qt::Key_Return) {
    // Listeners of editingFinished may rewrite the text, so the caret is counted in trimmed
    // characters: in "  {abc" with the caret at 4, "  {a" trims to 2. It is then limited to the
    // new length; the 1 taken off is the final paragraph separator, which characterCount includes.
    QTextCursor cursor = textCursor();
    cursor.setPosition(0, QTextCursor::KeepAnchor);
    const qsizetype caret = cursor.selectedText().trimmed().length();
    emit editingFinished();
    QTextCursor after = textCursor();
    after.setPosition(std::min<qsizetype>(caret, document()->characterCount() - 1));
    setTextCursor(after);
    event->ignore();
    return;
  }

  // Ctrl+E asks for completions at any length and is not passed to the base editor.
  const bool shortcut = _completer && key == Qt::Key_E && modifiers == Qt::ControlModifier;
  if (!shortcut) {
    QTextEdit::keyPressEvent(event);
  }
  if (!_completer) {
    return;
  }
  // The shortcut is tested first: key events may carry no text at all.
  if (!shortcut && modifiers != Qt::NoModifier && event->text().isEmpty()) {
    return;
  }

  const QString prefix = singleLineText();
  if (!shortcut) {
    const bool commandKey = modifiers != Qt::NoModifier && !(modifiers & Qt::ShiftModifier);
    // Typing completes from three characters on: "{t" hides the popup, "{ta" goes on.
    if (commandKey || event->text().isEmpty() || prefix.length() < 3) {
      hidePopup();
      return;
    }
  }
  if (!isEnabled()) {
    hidePopup();
    return;
  }
  QAbstractItemView* popup = _completer->popup();
  // An unchanged prefix keeps the row the user has chosen in the popup.
  if (prefix != _completer->completionPrefix()) {
    _completer->setCompletionPrefix(prefix);
    popup->setCurrentIndex(_completer->completionModel()->index(0, 0));
  }
  QRect rect = cursorRect();
  rect.setLeft(rect.right() + 20);
  rect.setWidth(popup->sizeHintForColumn(0) + popup->verticalScrollBar()->sizeHint().width());
  emit showCompleter(rect);
  setFocus(Qt::OtherFocusReason);
}

void PortEdit::mousePressEvent(QMouseEvent* event)
{
  emit selectNodeRequested(event->modifiers() & Qt::ControlModifier);
  emit highlightPortsRequested(interpretedText());
  QTextEdit::mousePressEvent(event);
}

void PortEdit::mouseMoveEvent(QMouseEvent* event)
{
  // Inside a graphics proxy the editor does not always get its enter event.
  const QPoint pos = viewport()->mapTo(this, event->position().toPoint());
  if (rect().contains(pos) && !testAttribute(Qt::WA_UnderMouse)) {
    // Sent by hand only while Qt does not count the pointer as inside, so that the error window
    // opens without a second enter event.
    QEnterEvent enter(pos, mapTo(window(), QPointF(pos)), mapToGlobal(QPointF(pos)));
    QCoreApplication::sendEvent(this, &enter);
  }
  QTextEdit::mouseMoveEvent(event);
}

void PortEdit::focusInEvent(QFocusEvent* event)
{
  if (_completer) {
    _completer->setWidget(this);
  }
  if (!isReadOnly()) {
    setProperty("isSelected", true);
    setStyleSheet({});
    refreshStyle();
  }
  QTextEdit::focusInEvent(event);
}

void PortEdit::focusOutEvent(QFocusEvent* event)
{
  if (event->reason() == Qt::ActiveWindowFocusReason && (_anyTooltipShowing || _restoringFocus)) {
    // Opening an error window can move the window activation for a moment;
    // the user keeps editing.
    _restoringFocus = true;
    QTimer::singleShot(0, [self = QPointer<PortEdit>(this)] {
      if (self) {
        self->setFocus(Qt::OtherFocusReason);
      }
      // Cleared even when the editor is gone: the flag is shared, and left set it would make the
      // next editor that loses focus to a window activation take it back.
      _restoringFocus = false;
    });
    return;
  }
  setProperty("isSelected", false);
  refreshStyle();
  emit highlightPortsRequested(QString());
  emit editingFinished();
  QTextEdit::focusOutEvent(event);
}

void PortEdit::enterEvent(QEnterEvent* event)
{
  QTextEdit::enterEvent(event);
  const QString text = errorsAsToolTipText();
  // QPointer turns null when the window deletes itself, so a later hover can open a new one.
  if (text.isEmpty() || _errorToolTip) {
    return;
  }
  // Raised before show() because the focus loss may come during it, and lowered on the next turn
  // of the event loop.
  _anyTooltipShowing = true;
  _errorToolTip = PortEditErrorToolTip::create(text, this, window());
  _errorToolTip->show();
  QTimer::singleShot(0, [] { _anyTooltipShowing = false; });
}

#pragma once

#include <utility>
#include <vector>

#include <QCompleter>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTextEdit>

class PortEditErrorToolTip;

// The kinds of error a port editor can show at the same time.
enum class PortError
{
  VALUE_VALIDATION = 0,
  AUTOCONNECTION_TYPE_MISMATCH = 1,
};

// The value editor of one port row of a node widget: a one-line text field
// (Return ends editing) that completes from a shared completer, marks itself
// when its blackboard reference is the one being highlighted, and shows its
// errors through the dynamic property "hasInvalidValue" and an error window.
//
// Dynamic properties: "isSelected", "highlighted", "hasInvalidValue" and
// "isBlackboard" (set here and by validation), "portName", "portType" and
// "portDirection" (set by the node widget).
class PortEdit : public QTextEdit
{
  Q_OBJECT
public:
  explicit PortEdit(QWidget* parent = nullptr);

  // Not owned; one completer serves every editor of a node.
  void setCompleter(QCompleter* completer);
  QCompleter* completer() const { return _completer; }

  QString trimmedText() const;
  // trimmedText() without line breaks.
  QString singleLineText() const;
  // singleLineText(), with "{=}" read as the port's own name in braces.
  QString interpretedText() const;

  // Highlighted when interpretedText() is a reference in braces equal to `text`.
  bool highlight(const QString& text);

  void setError(PortError kind, const QString& text);
  void resetError(PortError kind);
  // The non-empty error texts, the most recently added kind first, separated
  // by an empty line; a single entry is given as it is.
  QString errorsAsToolTipText() const;

  // Unpolish, polish, repaint.
  void refreshStyle();

public slots:
  // Appends the part of `completion` not yet typed, keeping the typed letters.
  void insertCompletion(const QString& completion);

signals:
  void selectNodeRequested(bool keepCurrentSelection);
  void highlightPortsRequested(QString text);
  void editingFinished();
  // Where the completion popup goes, in editor coordinates.
  void showCompleter(QRect rect);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Opens the error window when there are errors and none is open.
  void enterEvent(QEnterEvent* event) override;

private:
  void updateInvalidMarker();
  void hidePopup();

  QPointer<QCompleter> _completer;
  QPointer<PortEditErrorToolTip> _errorToolTip;
  // In the order the kinds were added.
  std::vector<std::pair<PortError, QString>> _errors;

  // Shared by every editor: an error window has just opened, or a focus lost to
  // a window activation is being given back.
  static bool _anyTooltipShowing;
  static bool _restoringFocus;
};

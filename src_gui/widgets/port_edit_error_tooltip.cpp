/*
 * Shows a label as a top-level tooltip window under its anchor and watches the whole application's
 * events to know when to close. create() builds it hidden; from then on it deletes itself, so
 * callers hold it through a QPointer.
 */
#include "widgets/port_edit_error_tooltip.h"

#include <QApplication>
#include <QEvent>

QPointer<PortEditErrorToolTip> PortEditErrorToolTip::create(const QString& text, QWidget* anchorWidget,
                                                            QWidget* parent)
{
  return new PortEditErrorToolTip(text, anchorWidget, parent);
}

PortEditErrorToolTip::PortEditErrorToolTip(const QString& text, QWidget* anchorWidget, QWidget* parent)
  : QLabel(text, parent), _anchorWidget(anchorWidget)
{
  setObjectName("embeddedPortEditErrorToolTip");
  setWordWrap(true);
  setMinimumWidth(200);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setFocusPolicy(Qt::NoFocus);
  // The flags make the label a window despite its parent, so move() below takes global
  // coordinates.
  setWindowFlags(Qt::ToolTip | Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  adjustSize();
  move(anchorWidget->mapToGlobal(anchorWidget->rect().bottomLeft()));
  qApp->installEventFilter(this);
}

bool PortEditErrorToolTip::eventFilter(QObject* watched, QEvent* event)
{
  switch (event->type()) {
    case QEvent::Leave:
      if (watched == _anchorWidget) {
        // Deferred, because the event is still being delivered.
        deleteLater();
      }
      break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      deleteLater();
      break;
    default:
      break;
  }
  return QLabel::eventFilter(watched, event);
}

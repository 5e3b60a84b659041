#pragma once

#include <QLabel>
#include <QPointer>

// The small window under a port editor that lists the editor's errors while
// the pointer rests on it. It closes itself when the pointer leaves the editor
// or the user clicks, types or scrolls anywhere.
class PortEditErrorToolTip : public QLabel
{
  Q_OBJECT
public:
  // Made hidden, placed under `anchorWidget`; the caller shows it.
  static QPointer<PortEditErrorToolTip> create(const QString& text, QWidget* anchorWidget,
                                               QWidget* parent);

protected:
  // Never consumes an event.
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  PortEditErrorToolTip(const QString& text, QWidget* anchorWidget, QWidget* parent);

  QPointer<QWidget> _anchorWidget;
};

#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

// Answers the modal dialogs that open while it lives, as a user would: the
// first handler gets the first dialog, and so on. A dialog beyond the handlers
// is rejected, so that a test never hangs; answered() then tells.
class ModalAnswers
{
public:
  using Handler = std::function<void(QWidget*)>;

  explicit ModalAnswers(std::vector<Handler> handlers) : _handlers(std::move(handlers))
  {
    QObject::connect(&_timer, &QTimer::timeout, [this] { poll(); });
    _timer.start(10);
  }

  size_t answered() const { return _answered; }

private:
  void poll()
  {
    QWidget* widget = QApplication::activeModalWidget();
    if (!widget || !widget->isVisible() || widget == _last) {
      return;
    }
    _last = widget;
    const size_t index = _answered++;
    if (index < _handlers.size()) {
      _handlers[index](widget);
    }
    else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
      dialog->reject();
    }
  }

  std::vector<Handler> _handlers;
  size_t _answered = 0;
  QPointer<QWidget> _last;
  QTimer _timer;
};

// The button of a message box whose text, without mnemonic marks, is `text`; or null.
inline QAbstractButton* BoxButton(QWidget* widget, const QString& text)
{
  auto* box = qobject_cast<QMessageBox*>(widget);
  if (!box) {
    return nullptr;
  }
  for (QAbstractButton* button : box->buttons()) {
    if (QString(button->text()).remove('&') == text) {
      return button;
    }
  }
  return nullptr;
}

// Answers a file dialog (a save-as, say) by choosing `target`.
inline ModalAnswers::Handler SaveAs(const QString& target)
{
  return [target](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    if (!dialog) {
      ADD_FAILURE() << "not a file dialog";
      return;
    }
    dialog->selectFile(target);
    // selectFile leaves the name field alone while it has the focus, which
    // depends on when the window got activated: type the name as well
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) {
      name->setText(target);
    }
    QMetaObject::invokeMethod(dialog, "accept");
  };
}

#include "widgets/load_progress_dialog.h"

#include <QProgressBar>
#include <QProgressDialog>

LoadProgressDialog::LoadProgressDialog(int count)
  : _dialog(std::make_unique<QProgressDialog>(QStringLiteral("Building the Tree"), QString(), 0, count)),
    _bar(new QProgressBar)
{
  // The bar is set directly: the dialog's own setValue would run the event
  // loop once more, user input included.
  _dialog->setBar(_bar);
  _dialog->setRange(0, count);
  _dialog->setWindowModality(Qt::WindowModal);
  _dialog->show();
}

LoadProgressDialog::~LoadProgressDialog() = default;

void LoadProgressDialog::setValue(int done)
{
  _bar->setValue(done);
}

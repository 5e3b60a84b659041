#pragma once

#include <memory>

#include "canvas_context.h"

class QProgressBar;
class QProgressDialog;

// "Building the Tree", window-modal, while a graph model loads a large tree.
class LoadProgressDialog : public CanvasContext::Progress
{
public:
  explicit LoadProgressDialog(int count);
  ~LoadProgressDialog() override;

  void setValue(int done) override;

private:
  // Owned here: a dialog left for the event loop to delete would outlive a
  // program that never runs it again.
  std::unique_ptr<QProgressDialog> _dialog;
  QProgressBar* _bar;  // belongs to the dialog
};

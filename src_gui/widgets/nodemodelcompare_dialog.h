#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include <virelle/node_model.h>

// Shows the library's model and a new model of the same name side by side as
// XML, and lets the user choose which to keep, or only confirm the overwrite.
class NodeModelCompareDialog : public QDialog
{
  Q_OBJECT

public:
  NodeModelCompareDialog(const virelle::NodeModel& currentModel, const virelle::NodeModel& newModel,
                         QWidget* parent);
  ~NodeModelCompareDialog() override;

  // The trees that use the model, one per line; the warning shows only when
  // there is text.
  void setWarning(QString warning);
  // False turns the choice into a confirmation that the new model is taken.
  void setRadioEnabled(bool enable);
  bool keepCurrent() const { return _keep_current; }

private slots:
  void on_rbCurrent_toggled(bool checked);

private:
  struct Form;
  std::unique_ptr<Form> ui;
  bool _keep_current = true;
};

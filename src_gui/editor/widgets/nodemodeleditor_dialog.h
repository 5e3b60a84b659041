#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include <virelle/node_model.h>

namespace Ui {
class NodeModelEditorDialog;
}

// Defines one node model: its name, category and ordered ports. The dialog
// reads the library to fill the form and to refuse a taken name; it never
// changes it. After an accepted run the caller takes getModel().
class NodeModelEditorDialog : public QDialog
{
  Q_OBJECT

public:
  // The form of an existing model. With `clone` the form gets a free name
  // (the model's name with "_copy", then "_copy_1", ...) and the result is a
  // new model; without, the category may only change between Action and
  // Condition. A name that the library lacks gives an empty form.
  NodeModelEditorDialog(std::shared_ptr<virelle::NodeModelLibrary> modelLibrary, QString toEdit, bool clone,
                        QWidget* parent = nullptr);
  // An empty form for a new model of the category `type` ("Action", ...,
  // "SubTree"), or of a category to choose when `type` is empty.
  NodeModelEditorDialog(std::shared_ptr<virelle::NodeModelLibrary> modelLibrary, QString type,
                        QWidget* parent = nullptr);
  ~NodeModelEditorDialog() override;

  // Only shows the model: nothing can be changed, the one button is "Close".
  void setReadOnly();
  // Shows a warning sign with `text` as its tool tip; an empty text hides it.
  void setWarning(QString text);

  // The model the form describes now.
  virelle::NodeModel getModel();

private slots:
  void on_buttonAdd_clicked();
  void on_buttonRemove_clicked();
  void on_lineeditName_textEdited(const QString& text);
  void on_tablePorts_cellChanged(int row, int column);
  void on_tablePorts_itemSelectionChanged();

private:
  void init(QString type);
  // Widens the form so that the port table shows every column at its width,
  // the last one with its whole title, beside a vertical scroll bar.
  void fitFirstWidth();
  // Shows the first problem of the name and the port names; OK only without one.
  void checkValidation();
  void addPort(const virelle::PortModel& model);
  void moveSelectedRow(int distance);

  std::unique_ptr<Ui::NodeModelEditorDialog> ui;
  std::shared_ptr<virelle::NodeModelLibrary> _model_library;
  // The name of the edited or viewed model as it opened; empty otherwise.
  QString _editing_model;
};

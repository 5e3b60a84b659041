#pragma once

#include <memory>

#include <QDialog>
#include <QString>

#include <virelle/node_model.h>

// Proposes a node model for one node element whose model the library lacks:
// its name, a category from the number of child elements, and one port per
// attribute, whose direction the user may change.
class ModelWizard : public QDialog
{
  Q_OBJECT

public:
  // `xml_text` holds the node element; leading blanks are allowed.
  ModelWizard(QString xml_text, QWidget* parent);
  ~ModelWizard() override;

  // A new model from the form as it is now.
  virelle::NodeModel::Ptr getNodeModel() const;

  // Why the text could not be used (it holds no element); empty when it could.
  const QString& error() const { return _error; }

private:
  struct Form;
  std::unique_ptr<Form> ui;
  QString _error;
};

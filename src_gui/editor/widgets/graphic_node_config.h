#pragma once

#include <map>
#include <memory>
#include <string>

#include <QDialog>
#include <QString>

#include <bt_graphics/BtTypes.h>
#include <virelle/node_instance.h>

class QGridLayout;
class QLabel;
class QPlainTextEdit;

namespace Ui {
class GraphicNodeConfig;
}

// Edits one node instance in place: its name, pre- and post-condition
// scripts, description and, for a SubTree node, its port remappings. The
// instance changes only when the dialog is accepted.
class GraphicNodeConfig : public QDialog
{
  Q_OBJECT

public:
  // With `v3Mode` the condition tabs are hidden, as that format has none.
  GraphicNodeConfig(virelle::NodeInstance::Ptr instance, bool v3Mode, QWidget* parent = nullptr);
  ~GraphicNodeConfig() override;

  // Shows the tab of the clicked part of the node; `index` picks the condition
  // (0-3, -1 for the first). The text takes the focus once the dialog runs.
  void openTab(BtGraphics::ClickedArea clicked, int index);

  // Writes the form into the instance when `res` is Accepted.
  void done(int res) override;

signals:
  void textWidgetFocusRequested(QPlainTextEdit* textEdit);

private slots:
  void on_buttonAdd_clicked();
  void on_buttonRemove_clicked();
  void on_tablePorts_cellChanged(int row, int column);
  void on_tablePorts_itemSelectionChanged();

private:
  struct ConditionWidgets
  {
    QLabel* name = nullptr;
    QPlainTextEdit* text_code = nullptr;
  };

  ConditionWidgets appendToLayout(QGridLayout* layout, QString name, QString code);
  void addRemapPort(const virelle::PortModel& parentPort, const std::string& subtree);
  void checkValidation();

  std::unique_ptr<Ui::GraphicNodeConfig> ui;
  virelle::NodeInstance::Ptr _instance;
  std::map<virelle::NodeAttribute, ConditionWidgets> _conditions_widgets;
  bool _v3Mode;
};

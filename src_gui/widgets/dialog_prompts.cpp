/*
 * Asks the document layer's questions with modal dialogs and turns the user's choice into a plain
 * return value. create() picks between this class and the headless answers, so callers work with
 * the DocumentPrompts interface alone. Dismissing a question gives an answer of its own: Cancel,
 * an empty optional or an empty string.
 */
#include "widgets/dialog_prompts.h"

#include <QCursor>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QWidgetAction>

#include "headless_prompts.h"
#include "utils/utils.h"
#include "widgets/modelwizard_dialog.h"
#include "widgets/nodemodelcompare_dialog.h"

std::unique_ptr<DocumentPrompts> DialogPrompts::create(QWidget* parent)
{
  if (IsHeadlessMode()) {
    return std::make_unique<HeadlessPrompts>();
  }
  return std::make_unique<DialogPrompts>(parent);
}

DocumentPrompts::FormatAnswer DialogPrompts::askSwitchFormat(BT::BTFormat current,
                                                             std::optional<BT::BTFormat> declared, bool,
                                                             TreeXmlSource source)
{
  // The button offers the format that is not in use: V3 when V4 is current, V4 otherwise.
  const BT::BTFormat other = current == BT::ARBRX_4 ? BT::ARBRX_3 : BT::ARBRX_4;
  QString text = QString("Virelle supports Arborix V4 and V3\nThe currently selected mode is V%0.\n")
                     .arg(static_cast<uint32_t>(current));
  QString title;
  if (declared) {
    title = "Wrong format in <root>";
    text += source == TreeXmlSource::File
                ? QString("\nYou must switch mode, before you can load this file.")
                : QString("\nThe tree sent by the monitored process is of format V%0: you must switch mode "
                          "before it can be loaded.")
                      .arg(static_cast<uint32_t>(*declared));
  }
  else {
    title = "Missing format in tag <root>";
    text += "\nYou should add the attribute [ARBRX_format=\"{version}\"] to the tag <root>.\n\nContinue?";
  }
  text += "\n\nWarning: The project should be closed before switching the format.";

  QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Cancel | QMessageBox::Yes, _parent);
  box.button(QMessageBox::Yes)->setText(QString("Switch to V%0").arg(static_cast<uint32_t>(other)));
  // Going on without a switch is offered only when the tag names no format; a declared one leaves
  // Switch or Cancel.
  if (!declared) {
    box.addButton(QMessageBox::Ok)->setText("Continue");
  }
  switch (box.exec()) {
    case QMessageBox::Ok:
      return FormatAnswer::Continue;
    case QMessageBox::Yes:
      return FormatAnswer::Switch;
    // Closing the box or pressing Escape ends here too, as Cancel.
    default:
      return FormatAnswer::Cancel;
  }
}

std::optional<bool> DialogPrompts::askKeepCurrent(const virelle::NodeModel& current,
                                                  const virelle::NodeModel& incoming, const QStringList& users)
{
  auto* dialog = new NodeModelCompareDialog(current, incoming, _parent);
  dialog->setWarning(users.join("\n"));
  const bool accepted = dialog->exec() == QDialog::Accepted;
  // Read while the dialog still exists; the value counts only if the dialog was accepted.
  const bool keep = dialog->keepCurrent();
  dialog->deleteLater();
  if (!accepted) {
    // Empty means no decision, which differs from false, the choice not to keep the current model.
    return std::nullopt;
  }
  return keep;
}

std::optional<virelle::NodeModel> DialogPrompts::askForModel(const QString& nodeXml)
{
  ModelWizard wizard(nodeXml, nullptr);
  // The wizard has dealt with the XML in its constructor, so an error is reported instead of
  // opening it.
  if (!wizard.error().isEmpty()) {
    ShowWarning(_parent, "Error parsing <BehaviorTree>", wizard.error());
    return std::nullopt;
  }
  if (wizard.exec() != QDialog::Accepted) {
    return std::nullopt;
  }
  // The model is handed out by value, because the wizard is destroyed on return.
  return *wizard.getNodeModel();
}

QString DialogPrompts::chooseTreeFile(const QString&, const QStringList& filePaths)
{
  QMenu menu;
  auto* label = new QLabel(QStringLiteral("<b>Choose a file to load from:</b>"));
  label->setAlignment(Qt::AlignCenter);
  auto* title = new QWidgetAction(&menu);
  // The action takes ownership of the label, and the menu owns the action.
  title->setDefaultWidget(label);
  menu.addAction(title);
  menu.addSeparator();
  for (const QString& path : filePaths) {
    // The entry shows the bare file name and carries the full path, so two files of the same name
    // still give different results.
    menu.addAction(QFileInfo(path).fileName())->setData(path);
  }
  const QAction* chosen = menu.exec(QCursor::pos());
  // The title action has no data, so choosing it counts as choosing nothing, like closing the
  // menu.
  if (!chosen || !chosen->data().isValid()) {
    return {};
  }
  return chosen->data().toString();
}

QString DialogPrompts::askSavePath(const QString& caption, const QString& filter, const QString& settingsName,
                                   const QString& forcedSuffix)
{
  return SaveFileDialog(_parent, caption, filter, settingsName, forcedSuffix);
}

#include "headless_prompts.h"

#include "utils/utils.h"

DocumentPrompts::FormatAnswer HeadlessPrompts::askSwitchFormat(BT::BTFormat, std::optional<BT::BTFormat> declared,
                                                               bool refused, TreeXmlSource)
{
  return declared && !refused ? FormatAnswer::Switch : FormatAnswer::Cancel;
}

std::optional<bool> HeadlessPrompts::askKeepCurrent(const virelle::NodeModel& current, const virelle::NodeModel&,
                                                    const QStringList&)
{
  // Nobody can answer: the default of the dialog, the current model, stays.
  ShowWarning(nullptr, "Overwriting Exisiting Model",
              QString("The model '%1' differs from the one in the library; the current model is kept.")
                  .arg(QString::fromStdString(current.name)));
  return true;
}

std::optional<virelle::NodeModel> HeadlessPrompts::askForModel(const QString&)
{
  return std::nullopt;
}

QString HeadlessPrompts::chooseTreeFile(const QString&, const QStringList&)
{
  return {};  // as if the menu was closed
}

QString HeadlessPrompts::askSavePath(const QString&, const QString&, const QString&, const QString&)
{
  return {};  // as if the dialog was cancelled
}

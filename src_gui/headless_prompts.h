#pragma once

#include "document_prompts.h"

// The answers of a run without a person at the screen: a file that declares
// the other format switches to it once, a file without a format loads only
// in format 3, a differing model keeps the current one (and says so in the
// log), and whatever needs a choice is left undone.
class HeadlessPrompts : public DocumentPrompts
{
public:
  FormatAnswer askSwitchFormat(BT::BTFormat current, std::optional<BT::BTFormat> declared, bool refused,
                               TreeXmlSource source) override;
  std::optional<bool> askKeepCurrent(const virelle::NodeModel& current, const virelle::NodeModel& incoming,
                                     const QStringList& users) override;
  std::optional<virelle::NodeModel> askForModel(const QString& nodeXml) override;
  QString chooseTreeFile(const QString& treeName, const QStringList& filePaths) override;
  QString askSavePath(const QString& caption, const QString& filter, const QString& settingsName,
                      const QString& forcedSuffix) override;
};

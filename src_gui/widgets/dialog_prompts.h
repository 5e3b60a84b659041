#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

#include "document_prompts.h"

// The questions of the document layer as message boxes, dialogs and a menu.
class DialogPrompts : public DocumentPrompts
{
public:
  explicit DialogPrompts(QWidget* parent) : _parent(parent) {}

  // The dialogs, with `parent` as their parent, in a desktop run; the
  // headless answers otherwise.
  static std::unique_ptr<DocumentPrompts> create(QWidget* parent);

  FormatAnswer askSwitchFormat(BT::BTFormat current, std::optional<BT::BTFormat> declared, bool refused,
                               TreeXmlSource source) override;
  std::optional<bool> askKeepCurrent(const virelle::NodeModel& current, const virelle::NodeModel& incoming,
                                     const QStringList& users) override;
  std::optional<virelle::NodeModel> askForModel(const QString& nodeXml) override;
  QString chooseTreeFile(const QString& treeName, const QStringList& filePaths) override;
  QString askSavePath(const QString& caption, const QString& filter, const QString& settingsName,
                      const QString& forcedSuffix) override;

private:
  QPointer<QWidget> _parent;
};

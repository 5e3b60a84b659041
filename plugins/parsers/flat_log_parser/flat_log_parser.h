#pragma once

#include <QObject>

#include "log_parser_plugin.h"

// Reads version-3 logs (.fbl): the tree header becomes tree XML in which every
// node keeps its uid of the log, the records become the transitions.
class FlatLogParser : public QObject, public LogParser
{
  Q_OBJECT
  Q_PLUGIN_METADATA(IID LogParser_iid)
  Q_INTERFACES(LogParser)

public:
  QStringList acceptingFileSuffix() const override;
  QString name() const override;
  bool isVersion3() const override;

  // Errors: "Can't open file" (nothing changed), or the reason the log cannot
  // be read (tree XML and log information then empty).
  virelle::Valid parse(const QString& path) override;
};

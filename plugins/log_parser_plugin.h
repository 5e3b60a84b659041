#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include <virelle/expected.h>
#include <virelle/log_records.h>

// A plug-in that reads recorded logs. After a successful parse() the program
// takes the tree XML and the log information from it; the plug-in object
// belongs to Qt's plug-in loader and is never deleted through this interface.
class LogParser
{
public:
  // The file suffixes this parser reads, without the dot.
  virtual QStringList acceptingFileSuffix() const = 0;
  // Unique name; the key in the parser registry.
  virtual QString name() const = 0;
  // Version-3 logs get a file filter of their own.
  virtual bool isVersion3() const { return false; }

  // Forgets the last log. The old log information is replaced, not emptied,
  // so whoever holds it keeps it.
  virtual void clear()
  {
    _log_info = std::make_shared<virelle::LogInfo>();
    _tree_xml.clear();
  }

  // Reads the log at `path`; parsers start by calling clear(). An error with
  // an empty text means the user cancelled the open: there is nothing to show.
  virtual virelle::Valid parse(const QString& path) = 0;

  // Told, on the thread of parse(), how many of a log's transitions have been
  // read so far and how many there are, from time to time while a long log is
  // read. Callers may show it; it must not start another parse.
  using Progress = std::function<void(uint64_t done, uint64_t total)>;
  void setProgress(Progress progress) { _progress = std::move(progress); }

  const QByteArray& getTreeXML() const { return _tree_xml; }
  // Null until the first clear() or parse().
  std::shared_ptr<virelle::LogInfo> getLogInfo() { return _log_info; }

protected:
  ~LogParser() = default;

  void reportProgress(uint64_t done, uint64_t total) const
  {
    if (_progress) {
      _progress(done, total);
    }
  }

  QByteArray _tree_xml;
  std::shared_ptr<virelle::LogInfo> _log_info;
  Progress _progress;
};

#define LogParser_iid "com.vedevirazidadera.LogParser"
Q_DECLARE_INTERFACE(LogParser, LogParser_iid)

#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <QByteArray>
#include <QList>
#include <QString>

#include <virelle/log_query.h>

// An entry of a query file left out, and why.
struct SkippedQueryEntry
{
  size_t number = 0;  // counted from 1, in file order
  std::string reason;
};

// The entries of a query file (.btquery) that make queries, in file order.
struct QueryFileEntries
{
  std::vector<std::shared_ptr<virelle::LogQuery>> queries;
  std::vector<SkippedQueryEntry> skipped;
};

// The one warning about the entries left out: the reason alone for one entry;
// for more, their count and the first few of them.
QString SkippedEntriesText(const std::vector<SkippedQueryEntry>& skipped);

// A query file that gives no query at all, as a warning's title and text.
struct QueryFileError
{
  QString title;
  QString text;
};

// Reads the whole file before anything uses it. Each query is new (a new
// uid). A colour is taken only when it names a colour, in its "#rrggbb" form.
std::expected<QueryFileEntries, QueryFileError> ReadQueryFile(const QByteArray& bytes);

// The query file of the queries in table order: their colour, filter, type
// and visibility; null for none.
QByteArray QueryFileText(const std::vector<std::shared_ptr<virelle::LogQuery>>& queries);

// The statistics file of the queries in table order: each query and its
// results, times in whole milliseconds; null for none.
QByteArray StatisticsFileText(const std::vector<std::shared_ptr<virelle::LogQuery>>& queries);

// The same text a piece at a time, for a file of millions of transitions
// that is written while its progress shows. Keeps the queries it is given.
class StatisticsText
{
public:
  explicit StatisticsText(const std::vector<std::shared_ptr<virelle::LogQuery>>& queries);

  // The text that follows, with at most `transitions` transitions in it.
  QByteArray next(size_t transitions);
  bool atEnd() const { return _part > _lists.size(); }
  // The transitions written so far, and in all.
  size_t written() const { return _written; }
  size_t total() const { return _total; }

private:
  // A query's transitions, each written in the text at `indent` + 2 spaces.
  struct List
  {
    std::shared_ptr<const virelle::LogQuery> query;
    size_t next = 0;
    int indent = 0;
  };

  // The text around the lists: part i comes before list i, the last after all.
  QList<QByteArray> _parts;
  std::vector<List> _lists;
  size_t _part = 0;
  bool _in_list = false;
  size_t _written = 0;
  size_t _total = 0;
};

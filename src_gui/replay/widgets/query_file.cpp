/*
 * Converts queries to and from JSON text. Reading goes from the parsed document to one query per
 * entry, and an entry that can't be used is set aside with its number and reason instead of
 * failing the whole file. Statistics are produced in pieces: the document is first laid out with
 * empty transition lists, then cut at those lists, and the transitions are filled in as the pieces
 * are asked for. The pieces joined in order make up the complete text.
 */
#include "replay/widgets/query_file.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include <QColor>

#include <nlohmann/json.hpp>

using json = nlohmann::json;

namespace {

const char* const kFilterTitle = "Error in filtering...";
const char* const kInvalidFilter = "The filter is not valid, can't create a query.";
const char* const kEmptyFilter = "The filter is empty, can't create a query.";
// Entries left out that the warning names one by one.
constexpr size_t kNamedSkippedEntries = 5;

QByteArray Dump(const json& document)
{
  // The replace handler puts a substitute character for invalid UTF-8, where the default handler
  // would throw.
  return QByteArray::fromStdString(document.dump(2, ' ', false, json::error_handler_t::replace));
}

// "type": a number (a fraction cut toward zero) or a boolean, kept as it is.
std::optional<virelle::QueryInfo::Type> ReadType(const json& value)
{
  if (value.is_boolean()) {
    return virelle::QueryInfo::Type(value.get<bool>() ? 1 : 0);
  }
  // Tested before the general number case, which unsigned integers would match as well. Values
  // beyond 32 bits are refused rather than wrapped.
  if (value.is_number_unsigned()) {
    const auto number = value.get<uint64_t>();
    return number <= UINT32_MAX ? std::optional(virelle::QueryInfo::Type(number)) : std::nullopt;
  }
  // Takes fractions and negative numbers: 1.9 becomes 1 and -0.5 becomes 0, while -1 is refused.
  // The range is checked before the cast, as converting a double that doesn't fit is undefined.
  if (value.is_number()) {
    const double number = std::trunc(value.get<double>());
    if (number >= 0 && number <= UINT32_MAX) {
      return virelle::QueryInfo::Type(uint32_t(number));
    }
  }
  return std::nullopt;
}

// One entry as a query, or the warning that skips it.
std::expected<std::shared_ptr<virelle::LogQuery>, std::string> ReadQuery(const json& entry)
{
  // The order matters: the keys are looked up on a const object, where reading a missing key is
  // undefined.
  if (!entry.is_object() || !entry.contains("type") || !entry.contains("filter") ||
      !entry["filter"].is_string()) {
    return std::unexpected(kInvalidFilter);
  }
  const auto type = ReadType(entry["type"]);
  const bool bad_color = entry.contains("color") && !entry["color"].is_string();
  const bool bad_visible = entry.contains("visible") && !entry["visible"].is_boolean();
  if (!type || bad_color || bad_visible) {
    return std::unexpected(kInvalidFilter);
  }
  auto filter = entry["filter"].get<std::string>();
  if (filter.empty()) {
    return std::unexpected(kEmptyFilter);
  }
  auto query = std::make_shared<virelle::LogQuery>();
  query->info.filter = std::move(filter);
  query->info.type = *type;
  // The colour ends up in a style sheet.
  if (entry.contains("color")) {
    const QString color = QString::fromStdString(entry["color"].get<std::string>());
    // Names are stored in the #rrggbb form, so "red" becomes "#ff0000". An unknown name doesn't
    // reject the entry: the colour stays unset, and the query builder picks one from its palette.
    if (QColor::isValidColorName(color)) {
      query->color = QColor::fromString(color).name().toStdString();
    }
  }
  if (entry.contains("visible")) {
    query->visible = entry["visible"].get<bool>();
  }
  return query;
}

json TransitionEntry(const virelle::QueryTransition& entry)
{
  // A status without a name is written as a JSON null.
  const char* status = BT::toStr(entry.transition.status);
  const json transition = {{"node_uid", entry.transition.node_uid},
                           {"status", status ? json(status) : json()},
                           {"timestamp_ms_epoch", entry.transition.timestamp.count() / 1000}};
  return {{"duration_ms", entry.duration.count() / 1000}, {"transition", transition}};
}

// A query's statistics with an empty list where its transitions go.
json StatisticsOf(const virelle::LogQuery& query)
{
  json statistics;
  statistics["failure_count"] = query.results.failure_count;
  statistics["running_duration_ms"] = query.results.running_duration.count() / 1000;
  statistics["success_count"] = query.results.success_count;
  statistics["transitions_count"] = query.results.transitions.size();
  // A query without transitions gets no such key at all. StatisticsText relies on this, as it
  // expects one key for each list it has recorded.
  if (!query.results.transitions.empty()) {
    statistics["transitions"] = json::array();
  }
  return statistics;
}

}  // namespace

std::expected<QueryFileEntries, QueryFileError> ReadQueryFile(const QByteArray& bytes)
{
  json document;
  try {
    document = json::parse(bytes.begin(), bytes.end());
  } catch (const json::exception& error) {
    return std::unexpected(QueryFileError{"Error parsing file", QString("Not a valid file:\n%0").arg(error.what())});
  }
  // Any other top-level value, such as an array, is treated like a file without queries.
  const json* entries = document.is_object() && document.contains("Queries") ? &document["Queries"] : nullptr;
  if (!entries || !entries->is_array() || entries->empty()) {
    return std::unexpected(QueryFileError{
        kFilterTitle, "The file does not contain any queries.\nMake sure this is a Behavior Tree queries file!."});
  }
  QueryFileEntries result;
  for (const auto& entry : *entries) {
    if (auto query = ReadQuery(entry)) {
      result.queries.push_back(std::move(*query));
    } else {
      // The number is the entry's place in the file, counted from 1: after one good entry, a bad
      // second one gets 1 + 0 + 1 = 2.
      result.skipped.push_back({result.queries.size() + result.skipped.size() + 1, query.error()});
    }
  }
  return result;
}

// A single entry yields its bare reason. With seven, the first five are named and the text ends
// with "and 2 more."
QString SkippedEntriesText(const std::vector<SkippedQueryEntry>& skipped)
{
  if (skipped.size() == 1) {
    return QString::fromStdString(skipped.front().reason);
  }
  QString text = QString("%1 entries of the file were left out:").arg(skipped.size());
  const size_t named = std::min(skipped.size(), kNamedSkippedEntries);
  for (size_t i = 0; i < named; i++) {
    text += QString("\nEntry %1: %2").arg(skipped[i].number).arg(QString::fromStdString(skipped[i].reason));
  }
  if (skipped.size() > named) {
    text += QString("\nand %1 more.").arg(skipped.size() - named);
  }
  return text;
}

// Entries follow the order of the vector. The type is written as a number, which ReadType() reads
// back unchanged.
QByteArray QueryFileText(const std::vector<std::shared_ptr<virelle::LogQuery>>& queries)
{
  json document;
  for (const auto& query : queries) {
    document["Queries"].push_back({{"color", query->color},
                                   {"filter", query->info.filter},
                                   {"type", uint32_t(query->info.type)},
                                   {"visible", query->visible}});
  }
  return Dump(document);
}

// Cuts the laid-out text into one more part than there are lists: each part but the last ends
// right after a "transitions" key, and the last holds the rest. Without any list the whole text is
// one part.
StatisticsText::StatisticsText(const std::vector<std::shared_ptr<virelle::LogQuery>>& queries)
{
  json document;
  for (const auto& query : queries) {
    if (!query) {
      continue;
    }
    const json info = {{"color", query->color},
                       {"filter", query->info.filter},
                       {"type", query->info.type == virelle::QueryInfo::NodeType ? "NodeType" : "InstanceName"},
                       {"visible", query->visible}};
    document["Queries"].push_back({{"info", info}, {"statistics", StatisticsOf(*query)}});
    if (!query->results.transitions.empty()) {
      _lists.push_back({query, 0});
      _total += query->results.transitions.size();
    }
  }
  // Every string of the text has its quotes escaped: unescaped, this is only
  // ever the key of an empty list of transitions, one per list, in order.
  const QByteArray text = Dump(document);
  const QByteArray key = "\"transitions\": ";
  qsizetype from = 0;
  for (List& list : _lists) {
    const qsizetype at = text.indexOf(key + "[]", from) + key.size();
    _parts << text.mid(from, at - from);
    // The column where the key starts, found from the last line break before it. At this nesting
    // depth it is 8, so the entries are indented by 10 and the closing bracket by 8.
    list.indent = int(at - key.size() - (text.lastIndexOf('\n', at) + 1));
    // Skips the two characters of the empty list, which next() replaces with the real one.
    from = at + 2;
  }
  _parts << text.mid(from);
}

// Returns the text of up to the given number of further transitions, together with the fixed parts
// met on the way. One call can span lists: with lists of 3 and 4 entries, a limit of 5 finishes
// the first and writes two of the second, and the next call resumes at the third. The limit must
// be at least 1, or a call inside a list makes no progress.
QByteArray StatisticsText::next(size_t transitions)
{
  QByteArray piece;
  while (!atEnd()) {
    if (!_in_list) {
      piece += _parts[qsizetype(_part)];
      // The part after the last list has no list to open; stepping past it ends the text.
      if (_part == _lists.size()) {
        _part++;
        break;
      }
      piece += "[\n";
      _in_list = true;
    }
    List& list = _lists[_part];
    const auto& entries = list.query->results.transitions;
    const QByteArray indent(list.indent + 2, ' ');
    for (; list.next < entries.size() && transitions > 0; list.next++, transitions--, _written++) {
      // The entry is laid out as a document of its own, so each line is shifted to its depth. Line
      // breaks inside strings are escaped in JSON, so just the layout's own are touched.
      piece += indent + Dump(TransitionEntry(entries[list.next])).replace("\n", "\n" + indent);
      piece += list.next + 1 < entries.size() ? ",\n" : "\n";
    }
    // The limit is used up inside this list. _in_list stays set, so the next call goes on without
    // repeating the part or the opening bracket.
    if (list.next < entries.size()) {
      break;
    }
    piece += QByteArray(list.indent, ' ') + "]";
    _in_list = false;
    _part++;
  }
  return piece;
}

QByteArray StatisticsFileText(const std::vector<std::shared_ptr<virelle::LogQuery>>& queries)
{
  StatisticsText text(queries);
  QByteArray whole;
  while (!text.atEnd()) {
    // The largest possible limit lets one call run through all the lists.
    whole += text.next(SIZE_MAX);
  }
  return whole;
}

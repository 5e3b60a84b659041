#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QAbstractTableModel>
#include <QHash>
#include <QString>

#include "virelle/bt_types.h"
#include "virelle/log_records.h"

// The status transitions of one log, or of one live session, as a table of
// four columns: time, node name, previous status and new status. Times show
// as offsets from row 0. A node's short and full names are cached the first
// time its uid appears and never change afterwards.
//
// Not locked: fill it before any view is attached (notify false), possibly on
// a worker thread, or on the GUI thread with notify true.
class TransitionsModel : public QAbstractTableModel
{
  Q_OBJECT
public:
  // The full name of a node by its 16-bit uid, or an empty text when no
  // loaded tree holds it. Called once per uid from addTransition(), so on a
  // worker thread when the model is filled there: it must only read data that
  // nothing changes meanwhile (resolve names on the GUI thread beforehand).
  using FullNameLookup = std::function<QString(uint16_t uid)>;

  // The value role: the row's timestamp, short name, previous or new status
  // as plain values.
  static constexpr int ValueRole = Qt::UserRole + 1;

  // 16 bytes, for logs of millions of rows: a status takes one byte, as in
  // every log file and monitor reply; a value above 255, which names no
  // status, is kept as 255.
  struct TransitionRow
  {
    TransitionRow(Microseconds time, uint16_t node, BT::NodeStatus now, BT::NodeStatus before);
    BT::NodeStatus status() const { return BT::NodeStatus(_status); }
    BT::NodeStatus prevStatus() const { return BT::NodeStatus(_prev_status); }

    Microseconds timestamp;
    uint16_t uid;

  private:
    uint8_t _status;
    uint8_t _prev_status;
  };

  struct FullRow
  {
    Microseconds timestamp{0};
    uint16_t uid = 0;
    // The name column 1 shows; valid as long as the model lives.
    const QString* name = nullptr;
    BT::NodeStatus status = BT::NodeStatus::IDLE;
  };

  // Without a lookup every full name is the short name.
  explicit TransitionsModel(FullNameLookup fullNames = {}, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Appends one row; `notify` tells attached views.
  void addTransition(Microseconds timestamp, int uid, const QString& name, BT::NodeStatus status,
                     BT::NodeStatus prevStatus, bool notify);
  // Appends the transitions of a whole log without telling any view, each row
  // with the status its node had before in the log (IDLE at first). A node
  // new to the model is named from `names`. An empty model reads the rows
  // from `transitions` itself, which it keeps, plus a byte per row for the
  // previous status; any later change of rows copies them first.
  void addTransitions(std::shared_ptr<const std::vector<virelle::LogTransition>> transitions,
                      const QHash<uint16_t, QString>& names);
  // Appends live rows, telling attached views once. A node new to the model
  // is named by `name`.
  void appendRows(const std::vector<TransitionRow>& rows, const std::function<QString(uint16_t uid)>& name);
  // Drops the `count` oldest rows, telling attached views; the times of the
  // rows left still count from the first row ever added.
  void dropOldest(int count);
  // Drops every row; the cached names and the time range stay.
  void clear();
  void reserveMemory(unsigned long size);
  // Tells the views of a change of the names shown.
  void setShowFullname(bool show);
  // True when the rows inside the range changed. The last whole millisecond
  // of the range, counted from row 0, belongs to it. Rows must be in time order.
  bool setTimeRange(Microseconds start, Microseconds duration);
  // The half-open row span [first, second) inside the time range.
  std::pair<int, int> cutRange() const { return {_start_index, _end_index}; }

  FullRow getFullRow(int row) const;
  Microseconds timestamp(const QModelIndex& index) const;
  uint16_t uid(const QModelIndex& index) const;

private:
  QString timeText(const TransitionRow& row) const;
  QString timeToolTip(const TransitionRow& row) const;
  const QString& shownName(uint16_t uid) const;
  // Caches the short and full names of a uid new to the model, each cut to a
  // length that a view can measure and paint at once.
  void addNames(uint16_t uid, const QString& name);
  bool updateCutRange();
  // What times count from: the first row, or the first one dropped.
  Microseconds origin() const { return _dropped ? _origin : rowAt(0).timestamp; }
  TransitionRow rowAt(int row) const;
  // The rows of a log read in place, copied into `_transitions`.
  void copyLogRows();

  FullNameLookup _full_name_lookup;
  // Node-based maps: FullRow keeps pointers to their names, which must not
  // move when a map grows.
  std::unordered_map<uint16_t, QString> _node_names;
  std::unordered_map<uint16_t, QString> _node_full_names;
  std::vector<TransitionRow> _transitions;
  // Or else the rows of a log, with each row's previous status.
  std::shared_ptr<const std::vector<virelle::LogTransition>> _log;
  std::vector<uint8_t> _log_previous;
  bool _dropped = false;
  Microseconds _origin{0};
  bool _show_fullname = false;
  int _start_index = 0;
  int _end_index = 0;
  Microseconds _start_time{0};
  Microseconds _duration{0};
};

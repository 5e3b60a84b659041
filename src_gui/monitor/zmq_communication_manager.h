#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QWaitCondition>

#include <zmq.hpp>

#include <virelle/bt_types.h>
#include <virelle/expected.h>
#include <virelle/log_records.h>
#include <virelle/monitor_header.h>
#include <virelle/monitor_hook.h>

#include "monitor/monitor_replies.h"
#include "monitor/widgets/blackboard_parser.h"

Q_DECLARE_METATYPE(BT::NodeStatusMap)
Q_DECLARE_METATYPE(std::vector<virelle::LogTransition>)

// The Monitor's client of a monitored process: a REQ socket for requests and a
// SUB socket for breakpoint notices. While connected, a poll task fetches the
// statuses (and blackboards, and transitions while recording) every 100 ms and
// a subscriber task drains the notices every 30 ms, both on a pool of the
// client's own. A connection that fails is started again 50 ms after it ended,
// until disconnectFromServer().
//
// Request operations may be called from any thread and never throw; signals
// from the tasks reach GUI objects queued.
class ZMQCommunicationManager : public QObject
{
  Q_OBJECT
public:
  enum State : int
  {
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
  };

  using HookMap = std::map<unsigned, virelle::Monitor::Hook>;
  // The tree XML and the reference time of the recording.
  using RecordingStart = std::pair<QString, QString>;
  // The frames of a reply as received.
  using Reply = std::vector<zmq::message_t>;
  // The transitions of one reply, in the order the process recorded them.
  using LogTransitions = std::vector<virelle::LogTransition>;

  explicit ZMQCommunicationManager(QObject* parent = nullptr);
  ~ZMQCommunicationManager() override;

  // Starts a connection to "tcp://host:port" (requests) and port + 1 (notices);
  // does nothing unless disconnected.
  void connectToServer(const QString& host, int port);
  // Ends the connection and any reconnection; returns when every task is over,
  // true when a connection was ended, here or just before, whose disconnected()
  // is still to come (queued). It never handles events meanwhile. A connect
  // called before the ended connection's signals have reached the GUI thread
  // starts right after them.
  bool disconnectFromServer();
  bool isConnected() const;

  virelle::Valid fetchTreeXML();
  virelle::Valid fetchStatusUpdate();
  virelle::Valid fetchBlackboard();
  virelle::Valid fetchLogTransitions();

  virelle::Valid insertHook(const virelle::Monitor::Hook::Ptr& hook);
  virelle::Valid removeHook(const virelle::Monitor::Hook::Ptr& hook);
  virelle::Valid unlockBreakpoint(const virelle::Monitor::Hook::Ptr& breakpoint, bool remove);
  virelle::Valid removeAllHooks(bool ignoreConnectionState);
  virelle::Valid disableAllHooks();
  virelle::Expected<HookMap> fetchHooks();

  virelle::Expected<RecordingStart> startLoggingFile();
  virelle::Expected<RecordingStart> startLoggingLive();
  virelle::Valid stopLoggingFile();
  virelle::Valid stopLoggingLive();

  void setMonitoredBlackboards(const QStringList& treefullpaths);
  // The entries of the newest blackboard reply not taken yet, if any.
  std::optional<virelle::BlackboardEntry> takeBlackboard();
  void setTimeout(int timeout_ms);
  QString getTreeXML() const;
  QString getConnectionAddress() const;

signals:
  void connectionStarted();
  void connected();
  void disconnected();
  // The process dropped every hook, as asked when the user ends a connection.
  void hooksCleared();
  void connectionFailed(QString error, bool reconnect = false);
  void statusReady(const BT::NodeStatusMap& statusMap);
  // A blackboard reply, parsed on the poll task so that a large one costs the
  // GUI thread only its rows, waits in takeBlackboard(). Until it is taken, newer
  // replies replace it without a signal of their own, so that a receiver
  // slower than the polls gets the newest reply, never a queue of them.
  void blackboardReady();
  // One batch per poll, so that a high rate of transitions costs one queued
  // call per poll and not one per transition.
  void transitionsRecorded(ZMQCommunicationManager::LogTransitions transitions);
  void breakpointReached(uint16_t uid);

private:
  using Frames = virelle::Monitor::Frames;
  using FrameViews = virelle::Monitor::FrameViews;

  virelle::Expected<Reply> sendRequest(const Frames& request);
  // A REQ socket left waiting for a reply that never came refuses to send
  // again: it is replaced by a fresh one. Holding _request_mutex.
  void renewRequestSocket();
  // Sends a request of `type` with `payload` frames into `reply` and checks the
  // reply's header against it; `wrong_header` is the operation's error text.
  // The views point into `reply`.
  virelle::Expected<FrameViews> request(Reply& reply, virelle::Monitor::RequestType type, const Frames& payload,
                                        const char* wrong_header);
  // request() of a reply that must carry a payload frame: the view of that frame.
  virelle::Expected<std::string_view> requestPayload(Reply& reply, virelle::Monitor::RequestType type,
                                                     const Frames& payload, const char* wrong_header);
  virelle::Valid requireConnected() const;

  virelle::Expected<RecordingStart> startRecording();
  virelle::Valid stopRecording();

  virelle::Valid pollTask();
  void subscriberTask();
  void cleanUp(const virelle::Valid& result, const QString& host, int port);
  // On the GUI thread, after every signal of the ended connection.
  void onConnectionEnded(const QString& host, int port);
  void setState(State state);

  zmq::context_t _zmq_context;
  std::string _server_address;
  std::string _subscribe_address;
  int _server_protocol = -1;
  std::unique_ptr<zmq::socket_t> _zmq_socket;
  std::unique_ptr<zmq::socket_t> _zmq_subscribe;
  std::atomic<State> _connection_state{Disconnected};
  std::atomic<bool> _reconnect_flag{false};
  std::atomic<int> _user_timeout{500};
  QMutex _request_mutex;
  QMutex _publisher_mutex;
  QWaitCondition _connection_condition;
  // The poll task with its clean-up, and the subscriber task.
  QFuture<void> _connection_future;
  QFuture<void> _subscribe_future;
  QString _tree_xml_string;
  QStringList _blackboard_tree_fullpaths;
  std::optional<virelle::BlackboardEntry> _blackboard;
  virelle::Monitor::TreeUniqueUUID _tree_uuid{};
  std::atomic<bool> _recording{false};
  std::atomic<bool> _logging_file{false};
  std::atomic<bool> _logging_live{false};
  QString _record_ref_time;
  // Guards the tree text and id, the server protocol, the blackboard list, the
  // waiting blackboard and the reference time, shared by the GUI thread and the poll task.
  mutable QMutex _data_mutex;
  // GUI thread only: set from the start of a connection's tasks until their
  // end has reached the GUI thread (onConnectionEnded), and the connect asked
  // for meanwhile.
  bool _connection_open = false;
  std::optional<std::pair<QString, int>> _deferred_connect;
  // Both tasks run for the whole connection: two threads of their own.
  QThreadPool _pool;
};

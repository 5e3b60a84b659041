/*
 * Talks to a monitored process over two ZeroMQ sockets: requests and replies on the given port,
 * breakpoint notices on the next one. connectToServer() opens both and starts two pool tasks:
 * pollTask() loads the tree and then polls, while subscriberTask() waits for Connected and then
 * drains notices. _request_mutex lets one request run at a time, _data_mutex guards the data the
 * threads share, and _publisher_mutex goes with the condition that announces state changes. When
 * polling ends, cleanUp() reports it and posts onConnectionEnded(), which starts a deferred or
 * repeated connection.
 */
#include "monitor/zmq_communication_manager.h"

#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

using namespace virelle;
using namespace virelle::Monitor;

namespace {

// sendRequest() waits in slices of this length, which bounds how long a disconnection goes
// unnoticed there.
constexpr int kSocketTimeoutMs = 100;
// Short, so that the drain loop in subscriberTask() ends almost at once when no notice is waiting.
constexpr int kSubscribeTimeoutMs = 1;
constexpr int kPollPeriodMs = 100;
constexpr int kDrainPeriodMs = 30;
constexpr int kReconnectDelayMs = 50;
const char* const kNotConnected = "The server is not connected.";

// One whole message, of which at most kMaxFrames frames are kept; nullopt when
// nothing arrived within the socket's receive time-out. Throws zmq::error_t.
std::optional<ZMQCommunicationManager::Reply> ReceiveMessage(zmq::socket_t& socket, size_t& frame_count)
{
  zmq::message_t frame;
  if(!socket.recv(frame))
  {
    return std::nullopt;
  }
  ZMQCommunicationManager::Reply frames;
  frame_count = 0;
  while(true)
  {
    // Counts dropped frames too, so the caller can tell an oversized message: with a limit of 3,
    // five frames would give a count of 5 and three kept frames.
    frame_count++;
    // Read before the move below, which takes the flag away with the frame.
    const bool more = frame.more();
    if(frames.size() < kMaxFrames)
    {
      frames.push_back(std::move(frame));
    }
    // The other frames of a message arrive together with its first one.
    if(!more || !socket.recv(frame))
    {
      return frames;
    }
  }
}

// The views point into the frames of `reply`, which has to outlive them unchanged.
FrameViews Views(const ZMQCommunicationManager::Reply& reply)
{
  FrameViews views;
  views.reserve(reply.size());
  for(const auto& frame : reply)
  {
    views.push_back(frame.to_string_view());
  }
  return views;
}

std::unique_ptr<zmq::socket_t> MakeSocket(zmq::context_t& context, zmq::socket_type type)
{
  // The options are set before connect(), since ZeroMQ applies several of them only to connections
  // made later.
  auto socket = std::make_unique<zmq::socket_t>(context, type);
  // Unsent messages are dropped on close; otherwise closing the context could block on a server
  // that is gone.
  socket->set(zmq::sockopt::linger, 0);
  socket->set(zmq::sockopt::maxmsgsize, kMaxFrameSize);
  // Bracketed IPv6 hosts too; IPv4 addresses and host names are reached as before.
  socket->set(zmq::sockopt::ipv6, 1);
  return socket;
}

std::unique_ptr<zmq::socket_t> MakeRequestSocket(zmq::context_t& context, const std::string& address)
{
  auto socket = MakeSocket(context, zmq::socket_type::req);
  socket->set(zmq::sockopt::sndtimeo, kSocketTimeoutMs);
  socket->set(zmq::sockopt::rcvtimeo, kSocketTimeoutMs);
  // Returns before a connection exists: an absent server shows up later as a request time-out, not
  // as an error here.
  socket->connect(address);
  return socket;
}

std::string HookJson(const Hook& hook)
{
  json js;
  hook.toJson(js);
  return js.dump();
}

const char* StatusText(BT::NodeStatus status)
{
  const char* text = BT::toStr(status);
  // Keeps a null pointer from being turned into a string.
  return text ? text : "";
}

QString FromUtf8(std::string_view bytes)
{
  // The length is passed along because a string_view need not end in a null character.
  return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

}  // namespace

ZMQCommunicationManager::ZMQCommunicationManager(QObject* parent) : QObject(parent)
{
  // Queued signals carry these types between threads, which needs them registered.
  qRegisterMetaType<BT::NodeStatusMap>("BT::NodeStatusMap");
  qRegisterMetaType<LogTransitions>("ZMQCommunicationManager::LogTransitions");
  qRegisterMetaType<uint16_t>("uint16_t");
  _user_timeout = QSettings().value("Settings::monitor_timeout", 500).toInt();
  // A connection needs both threads at once. With one, subscriberTask(), started first, would hold
  // it waiting for Connected, and pollTask() could never run to set that state.
  _pool.setMaxThreadCount(2);
}

ZMQCommunicationManager::~ZMQCommunicationManager()
{
  // Order matters: the tasks use the sockets and have to end first, and closing the context waits
  // until its sockets are closed.
  disconnectFromServer();
  // A clean-up that had already ended the connection may still be finishing.
  _pool.waitForDone();
  _zmq_socket.reset();
  _zmq_subscribe.reset();
  _zmq_context.close();
}

void ZMQCommunicationManager::connectToServer(const QString& host, int port)
{
  // A call during a running connection is ignored, even for another host.
  if(_connection_state != Disconnected)
  {
    return;
  }
  // What the ended connection reported is still on its way to the receivers:
  // this connection starts after it, so that none of it is taken for news of this one.
  if(_connection_open)
  {
    // A later call replaces the waiting one; onConnectionEnded() picks it up.
    _deferred_connect = {host, port};
    return;
  }
  _reconnect_flag = true;
  _server_address = QString("tcp://%1:%2").arg(host).arg(port).toStdString();
  // Port 5555 gives requests on 5555 and notices on 5556.
  _subscribe_address = QString("tcp://%1:%2").arg(host).arg(port + 1).toStdString();

  // The tasks of the previous connection own the sockets until they are over.
  _subscribe_future.waitForFinished();
  _connection_future.waitForFinished();

  try
  {
    // Both sockets are built as locals and handed to the members once nothing can fail any more,
    // so an exception leaves no half-open pair behind.
    auto request = MakeRequestSocket(_zmq_context, _server_address);
    auto subscribe = MakeSocket(_zmq_context, zmq::socket_type::sub);
    subscribe->set(zmq::sockopt::subscribe, "");
    subscribe->set(zmq::sockopt::rcvtimeo, kSubscribeTimeoutMs);
    subscribe->connect(_subscribe_address);
    QMutexLocker lock(&_request_mutex);
    _zmq_socket = std::move(request);
    _zmq_subscribe = std::move(subscribe);
  }
  catch(const zmq::error_t& error)
  {
    {
      QMutexLocker lock(&_request_mutex);
      _zmq_socket.reset();
    }
    _zmq_subscribe.reset();
    // No task has started: the state stays Disconnected and no disconnected() follows this signal.
    emit connectionFailed(QString::fromUtf8(error.what()), false);
    return;
  }

  // Has to precede the tasks: subscriberTask() waits only while Connecting, and pollTask() can
  // reach Connected from no other state.
  setState(Connecting);
  // Stays true longer than the state says, until onConnectionEnded() has run in this object's
  // thread.
  _connection_open = true;
  emit connectionStarted();

  _subscribe_future = QtConcurrent::run(&_pool, [this] { subscriberTask(); });
  _connection_future = QtConcurrent::run(&_pool, [this, host, port] {
    Valid result = Unexpected("Poll task failed");
    try
    {
      result = pollTask();
    }
    catch(const std::exception& error)
    {
      // An exception becomes a failed result, so cleanUp() runs however polling ended.
      result = Unexpected(error.what());
    }
    {
      QMutexLocker lock(&_publisher_mutex);
      _connection_condition.wakeAll();
    }
    cleanUp(result, host, port);
  });
}

// Ends the connection and blocks until both tasks are over. Returns true when a disconnected() is
// still on its way to queued receivers, false when nothing was open.
bool ZMQCommunicationManager::disconnectFromServer()
{
  // Cleared first, since both cleanUp() and the delayed retry read it.
  _reconnect_flag = false;
  _deferred_connect.reset();
  if(_connection_state == Disconnected)
  {
    // A connection ended before, whose disconnected() is still on its way.
    return _connection_open;
  }
  // The process records for this client only: told while it still listens.
  if(_recording && isConnected())
  {
    // Both flags have to be down, or stopRecording() returns without sending anything.
    _logging_file = false;
    _logging_live = false;
    (void)stopRecording();
  }
  // Only the tasks ended here. No events are handled meanwhile: a click
  // handled here could start another connection inside this one.
  QFuture<void> poll = _connection_future;
  QFuture<void> subscriber = _subscribe_future;
  // Comes before the waits, because this is what ends the loops of both tasks; a request waiting
  // for its reply gives up after its current receive slice.
  setState(Disconnected);
  poll.waitForFinished();
  subscriber.waitForFinished();
  QMutexLocker lock(&_data_mutex);
  _blackboard_tree_fullpaths.clear();
  return true;
}

bool ZMQCommunicationManager::isConnected() const
{
  return _connection_state == Connected;
}

void ZMQCommunicationManager::setState(State state)
{
  // Writing under the mutex keeps subscriberTask() from testing the old state and then missing the
  // wake-up just before it starts to wait.
  QMutexLocker lock(&_publisher_mutex);
  _connection_state = state;
  _connection_condition.wakeAll();
}

// ---------------------------------------------------------------------------
// Requests

Expected<ZMQCommunicationManager::Reply> ZMQCommunicationManager::sendRequest(const Frames& request)
{
  // A REQ socket has to alternate strictly between send and receive, so the lock is held for the
  // whole exchange. Callers on other threads wait here.
  QMutexLocker lock(&_request_mutex);
  if(!_zmq_socket)
  {
    return Unexpected(kNotConnected);
  }
  QElapsedTimer elapsed;
  elapsed.start();
  // Any way out but a reply leaves the socket unable to send the next request.
  const auto failed = [this](const char* error) {
    renewRequestSocket();
    return Unexpected(error);
  };
  try
  {
    for(size_t i = 0; i < request.size(); i++)
    {
      // All frames but the last are marked "more follows": header and payload travel as one
      // message.
      const auto flags = i + 1 < request.size() ? zmq::send_flags::sndmore : zmq::send_flags::none;
      if(!_zmq_socket->send(zmq::buffer(request[i]), flags))
      {
        return failed("Request timeout");
      }
    }
    while(true)
    {
      size_t frame_count = 0;
      if(auto reply = ReceiveMessage(*_zmq_socket, frame_count))
      {
        // A refusal is still a full reply, so the socket can send again and is not renewed.
        if(reply->front().to_string_view() == "error")
        {
          return Unexpected("Server doesn't recognize the request");
        }
        return std::move(*reply);
      }
      // Tested after a receive, not before: a request sent when the state is already Disconnected,
      // as cleanUp() does, still gets one slice of about 100 ms for its reply.
      if(_connection_state == Disconnected)
      {
        return failed("Aborted");
      }
      // Looked at once per slice. With 500 ms the request fails at the first look past 500, so
      // roughly 500 to 600 ms after the start.
      if(elapsed.elapsed() > _user_timeout)
      {
        return failed("Reply timeout");
      }
    }
  }
  catch(const zmq::error_t& error)
  {
    return failed(error.what());
  }
}

// Runs with _request_mutex held by sendRequest(). A fresh socket has no reply outstanding, so the
// next request can be sent.
void ZMQCommunicationManager::renewRequestSocket()
{
  try
  {
    _zmq_socket = MakeRequestSocket(_zmq_context, _server_address);
  }
  catch(const zmq::error_t& error)
  {
    // The next request then fails as without a connection.
    qDebug().noquote() << "ZMQ request socket not renewed: " + QString::fromUtf8(error.what());
    _zmq_socket.reset();
  }
}

// Sends the header followed by the payload and checks the reply's header and protocol. The
// returned views point into `reply`, so the caller has to keep it for as long as they are used.
Expected<FrameViews> ZMQCommunicationManager::request(Reply& reply, RequestType type, const Frames& payload,
                                                      const char* wrong_header)
{
  const RequestHeader header(type);
  Frames frames{SerializeHeader(header)};
  frames.insert(frames.end(), payload.begin(), payload.end());
  auto received = sendRequest(frames);
  if(!received)
  {
    return Unexpected(received.error());
  }
  reply = std::move(*received);
  FrameViews views = Views(reply);
  TreeUniqueUUID tree_id;
  {
    QMutexLocker lock(&_data_mutex);
    // Copied under the lock, because the poll thread writes the id in fetchTreeXML().
    tree_id = _tree_uuid;
  }
  if(auto checked = CheckReplyHeader(views.front(), header, &tree_id, wrong_header); !checked)
  {
    return Unexpected(checked.error());
  }
  if(auto protocol = CheckProtocol(views.front()); !protocol)
  {
    return Unexpected(protocol.error());
  }
  return views;
}

// Like request(), but returns the payload frame alone; it too points into `reply`.
Expected<std::string_view> ZMQCommunicationManager::requestPayload(Reply& reply, RequestType type,
                                                                   const Frames& payload, const char* wrong_header)
{
  auto views = request(reply, type, payload, wrong_header);
  if(!views)
  {
    return Unexpected(views.error());
  }
  return PayloadFrame(*views);
}

Valid ZMQCommunicationManager::requireConnected() const
{
  if(!isConnected())
  {
    return Unexpected(kNotConnected);
  }
  return {};
}

Valid ZMQCommunicationManager::fetchTreeXML()
{
  const RequestHeader header(FULLTREE);
  auto reply = sendRequest({SerializeHeader(header)});
  if(!reply)
  {
    return Unexpected(reply.error());
  }
  const FrameViews frames = Views(*reply);
  // Nothing to compare the tree id with yet: this reply sets it.
  auto checked = CheckReplyHeader(frames.front(), header, nullptr, "Fetch FullTree: Wrong ReplyHeader");
  if(!checked)
  {
    return Unexpected(checked.error());
  }
  const int protocol = checked->request.protocol;
  {
    QMutexLocker lock(&_data_mutex);
    // Stored ahead of the compatibility check, so it is kept even when that check refuses the
    // server. The recording calls read it.
    _server_protocol = protocol;
  }
  if(auto compatible = CheckProtocol(frames.front()); !compatible)
  {
    return compatible;
  }
  auto xml = PayloadFrame(frames);
  if(!xml)
  {
    return Unexpected(xml.error());
  }
  QMutexLocker lock(&_data_mutex);
  // The id and the XML change under one lock, so the two belong to the same reply.
  _tree_uuid = checked->tree_id;
  _tree_xml_string = FromUtf8(*xml);
  return {};
}

Valid ZMQCommunicationManager::fetchStatusUpdate()
{
  Reply received;
  auto payload = requestPayload(received, STATUS, {}, "Fetch Status: Wrong ReplyHeader");
  if(!payload)
  {
    return Unexpected(payload.error());
  }
  // The nodes of the last reply serve the next one; a queued receiver gets a copy.
  thread_local BT::NodeStatusMap statuses;
  if(auto decoded = DecodeStatuses(*payload, statuses); !decoded)
  {
    return decoded;
  }
  emit statusReady(statuses);
  return {};
}

Valid ZMQCommunicationManager::fetchBlackboard()
{
  QStringList names;
  {
    QMutexLocker lock(&_data_mutex);
    names = _blackboard_tree_fullpaths;
  }
  // With nothing monitored no request is sent, and the poll round counts as successful.
  if(names.isEmpty())
  {
    return {};
  }
  Reply received;
  // The names travel as one frame: "A" and "B" become "A;B".
  auto payload =
      requestPayload(received, BLACKBOARD, {names.join(";").toStdString()}, "Fetch Blackboard: Wrong ReplyHeader");
  if(!payload)
  {
    return Unexpected(payload.error());
  }
  auto decoded = DecodeBlackboard(*payload);
  if(!decoded)
  {
    return Unexpected(decoded.error());
  }
  virelle::BlackboardEntry blackboard = virelle::BlackboardParser::parse(*decoded);
  bool waiting = false;
  {
    QMutexLocker lock(&_data_mutex);
    // A snapshot not taken yet means its signal is still pending, so the new one just replaces it.
    // Three polls before takeBlackboard() give one signal and the third snapshot.
    waiting = _blackboard.has_value();
    _blackboard = std::move(blackboard);
  }
  // Emitted after the lock is released, so a directly connected receiver can call takeBlackboard()
  // without a deadlock.
  if(!waiting)
  {
    emit blackboardReady();
  }
  return {};
}

Valid ZMQCommunicationManager::fetchLogTransitions()
{
  Reply received;
  auto payload = requestPayload(received, GET_TRANSITIONS, {}, "Fetch Transitions: Wrong ReplyHeader");
  if(!payload)
  {
    return Unexpected(payload.error());
  }
  auto transitions = DecodeTransitions(*payload);
  if(!transitions)
  {
    return Unexpected(transitions.error());
  }
  if(!transitions->empty())
  {
    emit transitionsRecorded(std::move(*transitions));
  }
  return {};
}

Valid ZMQCommunicationManager::insertHook(const Hook::Ptr& hook)
{
  if(auto ok = requireConnected(); !ok)
  {
    return ok;
  }
  Reply received;
  auto reply = request(received, HOOK_INSERT, {HookJson(*hook)}, "insertHook: Wrong ReplyHeader");
  return reply ? Valid() : Unexpected(reply.error());
}

Valid ZMQCommunicationManager::removeHook(const Hook::Ptr& hook)
{
  if(auto ok = requireConnected(); !ok)
  {
    return ok;
  }
  const json js = {{"position", int(hook->position)}, {"uid", hook->node_uid}};
  Reply received;
  auto reply = request(received, HOOK_REMOVE, {js.dump()}, "removeHook: Wrong ReplyHeader");
  return reply ? Valid() : Unexpected(reply.error());
}

Valid ZMQCommunicationManager::unlockBreakpoint(const Hook::Ptr& breakpoint, bool remove)
{
  if(auto ok = requireConnected(); !ok)
  {
    return ok;
  }
  const json js = {{"desired_status", StatusText(breakpoint->desired_status)},
                   {"position", int(breakpoint->position)},
                   {"remove_when_done", remove},
                   {"uid", breakpoint->node_uid}};
  Reply received;
  auto reply = request(received, BREAKPOINT_UNLOCK, {js.dump()}, "unlockHook: Wrong ReplyHeader");
  return reply ? Valid() : Unexpected(reply.error());
}

Valid ZMQCommunicationManager::removeAllHooks(bool ignoreConnectionState)
{
  // cleanUp() sends this request after the state has left Connected, where the usual check would
  // refuse it.
  if(!ignoreConnectionState)
  {
    if(auto ok = requireConnected(); !ok)
    {
      return ok;
    }
  }
  Reply received;
  auto reply = request(received, REMOVE_ALL_HOOKS, {}, "removeAllHooks: Wrong ReplyHeader");
  return reply ? Valid() : Unexpected(reply.error());
}

Valid ZMQCommunicationManager::disableAllHooks()
{
  if(auto ok = requireConnected(); !ok)
  {
    return ok;
  }
  Reply received;
  auto reply = request(received, DISABLE_ALL_HOOKS, {}, "disableAllHooks: Wrong ReplyHeader");
  return reply ? Valid() : Unexpected(reply.error());
}

Expected<ZMQCommunicationManager::HookMap> ZMQCommunicationManager::fetchHooks()
{
  if(auto ok = requireConnected(); !ok)
  {
    return Unexpected(ok.error());
  }
  Reply received;
  auto payload = requestPayload(received, HOOKS_DUMP, {}, "fetch hooks: Wrong ReplyHeader");
  if(!payload)
  {
    return Unexpected(payload.error());
  }
  return DecodeHooks(*payload);
}

// ---------------------------------------------------------------------------
// Recording

Expected<ZMQCommunicationManager::RecordingStart> ZMQCommunicationManager::startRecording()
{
  // A second log joins the running recording and gets the same tree and reference time; nothing is
  // sent.
  if(_recording)
  {
    QMutexLocker lock(&_data_mutex);
    return RecordingStart{_tree_xml_string, _record_ref_time};
  }
  if(auto ok = requireConnected(); !ok)
  {
    return Unexpected(ok.error());
  }
  {
    QMutexLocker lock(&_data_mutex);
    if(_server_protocol < 2)
    {
      return Unexpected("This server doesn't support recording.");
    }
  }
  auto reply = sendRequest({SerializeHeader(RequestHeader(TOGGLE_RECORDING)), "start"});
  auto ref_time = reply ? PayloadFrame(Views(*reply)) : Unexpected(reply.error());
  if(ref_time)
  {
    const Valid protocol = CheckProtocol(reply->front().to_string_view());
    // The number serves as a check only; the text as received is what is stored and returned.
    const auto number = ParseReferenceTime(*ref_time);
    if(!protocol || !number)
    {
      ref_time = Unexpected(!protocol ? protocol.error() : number.error());
    }
  }
  if(!ref_time)
  {
    _recording = false;
    return Unexpected(ref_time.error());
  }
  QMutexLocker lock(&_data_mutex);
  // FromUtf8() copies the bytes before `reply`, which owns them, goes out of scope.
  _record_ref_time = FromUtf8(*ref_time);
  // From here on the poll loop also asks for transitions.
  _recording = true;
  return RecordingStart{_tree_xml_string, _record_ref_time};
}

Valid ZMQCommunicationManager::stopRecording()
{
  // File and live logs share one recording. With both running, stopLoggingFile() only lowers its
  // own flag, and the later stopLoggingLive() sends "stop".
  if(_logging_live || _logging_file || !isConnected())
  {
    return {};
  }
  {
    QMutexLocker lock(&_data_mutex);
    if(_server_protocol < 2)
    {
      return {};
    }
  }
  // Lowered before the request, so the poll loop starts no further fetch of transitions.
  _recording = false;
  auto reply = sendRequest({SerializeHeader(RequestHeader(TOGGLE_RECORDING)), "stop"});
  return reply ? CheckProtocol(reply->front().to_string_view()) : Unexpected(reply.error());
}

Expected<ZMQCommunicationManager::RecordingStart> ZMQCommunicationManager::startLoggingFile()
{
  _logging_file = true;
  return startRecording();
}

Expected<ZMQCommunicationManager::RecordingStart> ZMQCommunicationManager::startLoggingLive()
{
  _logging_live = true;
  return startRecording();
}

Valid ZMQCommunicationManager::stopLoggingFile()
{
  _logging_file = false;
  return stopRecording();
}

Valid ZMQCommunicationManager::stopLoggingLive()
{
  _logging_live = false;
  return stopRecording();
}

void ZMQCommunicationManager::setMonitoredBlackboards(const QStringList& treefullpaths)
{
  QMutexLocker lock(&_data_mutex);
  _blackboard_tree_fullpaths = treefullpaths;
}

std::optional<virelle::BlackboardEntry> ZMQCommunicationManager::takeBlackboard()
{
  QMutexLocker lock(&_data_mutex);
  // Emptying the slot makes the next fetchBlackboard() emit its signal again.
  return std::exchange(_blackboard, std::nullopt);
}

void ZMQCommunicationManager::setTimeout(int timeout_ms)
{
  _user_timeout = timeout_ms;
}

QString ZMQCommunicationManager::getTreeXML() const
{
  QMutexLocker lock(&_data_mutex);
  return _tree_xml_string;
}

QString ZMQCommunicationManager::getConnectionAddress() const
{
  return QString::fromStdString(_server_address);
}

// ---------------------------------------------------------------------------
// Tasks

Valid ZMQCommunicationManager::pollTask()
{
  if(auto tree = fetchTreeXML(); !tree)
  {
    return tree;
  }
  if(_connection_state == Disconnected)
  {
    return Unexpected("Aborted");
  }
  {
    QMutexLocker lock(&_data_mutex);
    // Drops the names chosen for the previous connection. This has to precede connected(), or it
    // could wipe a choice a receiver makes in answer to it.
    _blackboard_tree_fullpaths.clear();
  }
  {
    // Tested and set in one step, so that a disconnection in between stays.
    QMutexLocker lock(&_publisher_mutex);
    State expected = Connecting;
    const bool established = _connection_state.compare_exchange_strong(expected, Connected);
    _connection_condition.wakeAll();
    if(!established)
    {
      return Unexpected("Aborted");
    }
  }
  emit connected();

  while(_connection_state == Connected)
  {
    QThread::msleep(kPollPeriodMs);
    // One failed fetch ends the connection; the error goes to cleanUp(), which announces it.
    if(auto status = fetchStatusUpdate(); !status)
    {
      return status;
    }
    if(auto blackboard = fetchBlackboard(); !blackboard)
    {
      return blackboard;
    }
    if(_recording)
    {
      if(auto transitions = fetchLogTransitions(); !transitions)
      {
        return transitions;
      }
    }
  }
  // Reached when the state has left Connected between fetches, which cleanUp() takes for an end
  // asked for by the user.
  return {};
}

void ZMQCommunicationManager::subscriberTask()
{
  {
    QMutexLocker lock(&_publisher_mutex);
    // A loop, because the condition can also wake without a change of state. If the attempt fails,
    // the state turns Disconnected and the loop below is skipped.
    while(_connection_state == Connecting)
    {
      _connection_condition.wait(&_publisher_mutex);
    }
  }
  try
  {
    while(_connection_state == Connected)
    {
      QThread::msleep(kDrainPeriodMs);
      size_t frame_count = 0;
      // Takes all waiting notices before the next sleep; a receive that times out ends the round.
      while(_zmq_subscribe)
      {
        auto message = ReceiveMessage(*_zmq_subscribe, frame_count);
        if(!message)
        {
          break;
        }
        // An empty result is passed over silently, an error inside it is logged, and a value is
        // emitted.
        auto notice = DecodeBreakpointNotice(Views(*message), frame_count);
        if(!notice)
        {
          continue;
        }
        if(!*notice)
        {
          qWarning().noquote() << QString::fromStdString(notice->error());
          continue;
        }
        emit breakpointReached(**notice);
      }
    }
  }
  catch(const std::exception& error)
  {
    qDebug().noquote() << "ZMQ subscribe receive failed: " + QString::fromUtf8(error.what());
    // Closed in the task that reads it, since a ZeroMQ socket must not be used by two threads at
    // once. Polling goes on without notices.
    _zmq_subscribe.reset();
    return;
  }
  _zmq_subscribe.reset();
  qDebug() << "subscribe finished";
}

void ZMQCommunicationManager::cleanUp(const Valid& result, const QString& host, int port)
{
  if(result)
  {
    // The user ended the connection: the state is Disconnected already, so the
    // stop below sends nothing.
    if(removeAllHooks(true))
    {
      emit hooksCleared();
    }
    (void)stopRecording();
  }
  else
  {
    qDebug().noquote() << QString::fromStdString(result.error());
    // The flag tells receivers whether another attempt will follow.
    emit connectionFailed(QString::fromStdString(result.error()), _reconnect_flag);
  }
  {
    // The lock waits for a request another thread may still have under way; later ones find no
    // socket and fail as not connected.
    QMutexLocker lock(&_request_mutex);
    _zmq_socket.reset();
  }
  // The server's recording ends with the connection; the next connection starts a new one.
  _recording = false;
  // After a lost connection this is what ends subscriberTask(), also when it still waits for
  // Connected.
  setState(Disconnected);
  emit disconnected();
  qDebug() << "socket disconnected";

  // Posted after the signals above, so it runs once they have reached the GUI thread.
  QMetaObject::invokeMethod(this, [this, host, port] { onConnectionEnded(host, port); }, Qt::QueuedConnection);
}

void ZMQCommunicationManager::onConnectionEnded(const QString& host, int port)
{
  // Cleared before the call below, because connectToServer() would otherwise defer the connection
  // again.
  _connection_open = false;
  // A connection the user asked for goes ahead of the automatic retry, and taking it empties the
  // slot.
  if(auto deferred = std::exchange(_deferred_connect, std::nullopt))
  {
    connectToServer(deferred->first, deferred->second);
    return;
  }
  QTimer::singleShot(kReconnectDelayMs, this, [this, host, port] {
    // Read when the timer fires, so a Disconnect within the 50 ms cancels the retry. If another
    // connection was started meanwhile, connectToServer() ignores this call.
    if(_reconnect_flag)
    {
      connectToServer(host, port);
    }
  });
}

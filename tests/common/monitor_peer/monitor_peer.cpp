/*
 * Plays the monitored side of the protocol for tests: a router socket on port P answers requests
 * on a thread of its own, and a pub socket on P + 1 sends events from the caller's thread. Tests
 * set trees, statuses, payloads and faults under _mutex, and later answers use them. For each
 * request serve() records it, picks a fault, lets answer() build the reply and change the state,
 * then hold() may delay it and applyFault() may spoil it before it is sent.
 */
#include "monitor_peer.h"

#include <chrono>
#include <stdexcept>

using namespace virelle::Monitor;
using json = nlohmann::json;

namespace {

const char* const kDefaultTree = R"(<?xml version="1.0" encoding="UTF-8"?>
<root ARBRX_format="4" main_tree_to_execute="MainTree">
  <BehaviorTree ID="MainTree">
    <Sequence _uid="1">
      <AlwaysSuccess _uid="2"/>
      <AlwaysFailure _uid="3"/>
    </Sequence>
  </BehaviorTree>
</root>
)";

int PortOf(const std::string& endpoint)
{
  return std::stoi(endpoint.substr(endpoint.rfind(':') + 1));
}

// The value 0x0102 in 2 bytes becomes 02 01; bits above the given width are dropped.
void AppendLittleEndian(std::string& out, uint64_t value, size_t bytes)
{
  for(size_t i = 0; i < bytes; i++)
  {
    out.push_back(char((value >> (8 * i)) & 0xFF));
  }
}

}  // namespace

MonitorPeer::MonitorPeer() : _router(_context, zmq::socket_type::router), _pub(_context, zmq::socket_type::pub)
{
  _tree_xml = kDefaultTree;
  // Without lingering, closing the sockets and the context does not wait for messages nobody
  // fetched.
  _router.set(zmq::sockopt::linger, 0);
  _pub.set(zmq::sockopt::linger, 0);
  // Two neighbouring free ports: the system picks P, P + 1 may be taken.
  for(int attempt = 0; attempt < 100 && _port == 0; attempt++)
  {
    _router.bind("tcp://127.0.0.1:*");
    const std::string endpoint = _router.get(zmq::sockopt::last_endpoint);
    const int port = PortOf(endpoint);
    try
    {
      // Port 65535 has no neighbour above it, so it counts as a failed attempt.
      if(port < 65535)
      {
        _pub.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
        _port = port;
        break;
      }
    }
    catch(const zmq::error_t&)
    {
    }
    // Gives the port back before the next attempt; otherwise the router would stay bound to every
    // port tried. Success leaves the loop before this line.
    _router.unbind(endpoint);
  }
  if(_port == 0)
  {
    throw std::runtime_error("MonitorPeer: no two free neighbouring ports");
  }
  // Started last, when the ports are settled, so a throw above leaves no running thread behind.
  // From here on only serve() uses _router, since a ZeroMQ socket must not be shared between
  // threads.
  _thread = std::thread([this] { serve(); });
}

MonitorPeer::~MonitorPeer()
{
  _stop = true;
  _released.notify_all();
  // serve() uses the sockets and the state, so it must have ended before the members are
  // destroyed.
  _thread.join();
}

// Binds a port and its neighbour to see that both are free, then closes them again. Nothing
// reserves the pair afterwards, so another process could still take it.
int MonitorPeer::unusedPort()
{
  for(int attempt = 0; attempt < 100; attempt++)
  {
    // Declared before the sockets, so it is destroyed after them; a context waits for its open
    // sockets when it is closed.
    zmq::context_t context;
    zmq::socket_t probe(context, zmq::socket_type::rep);
    probe.set(zmq::sockopt::linger, 0);
    probe.bind("tcp://127.0.0.1:*");
    const int port = PortOf(probe.get(zmq::sockopt::last_endpoint));
    try
    {
      zmq::socket_t next(context, zmq::socket_type::rep);
      next.set(zmq::sockopt::linger, 0);
      next.bind("tcp://127.0.0.1:" + std::to_string(port + 1));
      return port;
    }
    catch(const zmq::error_t&)
    {
    }
  }
  throw std::runtime_error("MonitorPeer: no unused port");
}

void MonitorPeer::setTree(std::string xml, const TreeUniqueUUID& tree_id)
{
  std::lock_guard lock(_mutex);
  _tree_xml = std::move(xml);
  _tree_id = tree_id;
}

void MonitorPeer::setProtocol(uint8_t protocol)
{
  std::lock_guard lock(_mutex);
  _protocol = protocol;
}

// Each record has 3 bytes, the uid in little-endian order and the status: uid 258 starts with 02
// 01. The call replaces all earlier statuses.
void MonitorPeer::setStatuses(const std::vector<std::pair<uint16_t, BT::NodeStatus>>& statuses)
{
  std::string records;
  for(const auto& [uid, status] : statuses)
  {
    AppendLittleEndian(records, uid, 2);
    records.push_back(char(status));
  }
  std::lock_guard lock(_mutex);
  _status_records = std::move(records);
}

void MonitorPeer::setBlackboard(const std::string& name, json content)
{
  std::lock_guard lock(_mutex);
  _blackboards[name] = std::move(content);
}

// Replaces the payload that answer() would send for this type, from now on. The request keeps its
// normal effect, and replies made of a header alone are not touched.
void MonitorPeer::setPayload(char type, std::string frame)
{
  std::lock_guard lock(_mutex);
  _payloads[type] = std::move(frame);
}

// Each record has 9 bytes: 6 for the time, 2 for the uid, 1 for the status. The time is written as
// its low 32 and next 16 bits, so 0x100000002 becomes 02 00 00 00 01 00.
void MonitorPeer::addTransition(uint64_t time_us, uint16_t uid, BT::NodeStatus status)
{
  std::string record;
  AppendLittleEndian(record, time_us & 0xFFFFFFFF, 4);
  AppendLittleEndian(record, (time_us >> 32) & 0xFFFF, 2);
  AppendLittleEndian(record, uid, 2);
  record.push_back(char(status));
  std::lock_guard lock(_mutex);
  _pending_transitions.push_back(record);
}

void MonitorPeer::setReferenceTime(std::string text)
{
  std::lock_guard lock(_mutex);
  _reference_time = std::move(text);
}

// A positive count is used up by that many requests of the type, a negative one lasts until the
// faults are cleared, and 0 has no effect. A type has one fault at a time.
void MonitorPeer::setFault(char type, Fault fault, int count)
{
  std::lock_guard lock(_mutex);
  _faults[type] = {fault, count};
}

void MonitorPeer::clearFaults()
{
  std::lock_guard lock(_mutex);
  _faults.clear();
  // A reply held right now compares this number with the one it started with and goes out; a hold
  // that begins later waits afresh.
  _release_generation++;
  _released.notify_all();
}

// Sends on the calling thread, so calls must not overlap. A pub socket drops what it sends while
// nobody subscribes.
void MonitorPeer::publish(const Frames& frames)
{
  for(size_t i = 0; i < frames.size(); i++)
  {
    _pub.send(zmq::buffer(frames[i]), i + 1 < frames.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
  }
}

void MonitorPeer::publishBreakpoint(uint16_t uid)
{
  publish({SerializeHeader(RequestHeader(BREAKPOINT_REACHED)), std::to_string(uid)});
}

void MonitorPeer::holdHook(const Hook& hook)
{
  std::lock_guard lock(_mutex);
  _hooks[hook.node_uid] = hook;
}

std::map<unsigned, Hook> MonitorPeer::hooks() const
{
  std::lock_guard lock(_mutex);
  return _hooks;
}

bool MonitorPeer::recording() const
{
  std::lock_guard lock(_mutex);
  return _recording;
}

std::vector<MonitorPeer::Request> MonitorPeer::requests() const
{
  std::lock_guard lock(_mutex);
  return _requests;
}

size_t MonitorPeer::requestCount(char type) const
{
  std::lock_guard lock(_mutex);
  size_t count = 0;
  for(const auto& request : _requests)
  {
    count += request.type == type ? 1 : 0;
  }
  return count;
}

void MonitorPeer::clearRequests()
{
  std::lock_guard lock(_mutex);
  _requests.clear();
}

void MonitorPeer::serve()
{
  // Short waits, so that the peer notices when it is to stop.
  _router.set(zmq::sockopt::rcvtimeo, 10);
  while(!_stop)
  {
    // The client's routing id and the empty delimiter, then the request.
    zmq::message_t routing_id;
    if(!_router.recv(routing_id))
    {
      continue;
    }
    Frames envelope{routing_id.to_string()};
    zmq::message_t frame;
    // The frames of one message arrive together, so the inner reads do not wait. After the
    // delimiter `frame.more()` tells whether a request follows it.
    while(routing_id.more() && _router.recv(frame))
    {
      if(frame.size() == 0)
      {
        break;
      }
      envelope.push_back(frame.to_string());
    }
    Request request;
    while(frame.more() && _router.recv(frame))
    {
      request.frames.push_back(frame.to_string());
    }
    if(request.frames.empty())
    {
      continue;
    }
    // With a header of another size the type is not read; the request is still recorded.
    if(request.frames[0].size() == kRequestHeaderSize)
    {
      request.type = request.frames[0][1];
    }

    Fault fault;
    {
      // The fault is copied under the lock and the lock is given up again, because answer() and
      // hold() take it themselves.
      std::lock_guard lock(_mutex);
      _requests.push_back(request);
      if(auto found = _faults.find(request.type); found != _faults.end() && found->second.second != 0)
      {
        fault = found->second.first;
        if(found->second.second > 0)
        {
          found->second.second--;
        }
      }
    }
    // A request it does not recognise changes nothing.
    Frames reply = fault.kind == Fault::Error ? Frames{"error"} : answer(request);
    // answer() has run by now, so the request took effect although its reply is lost.
    if(fault.kind == Fault::Unanswered)
    {
      continue;
    }
    // Waits on the serving thread, so later requests stay queued as well.
    hold(fault);
    applyFault(fault, reply, request.type);
    // The empty delimiter goes back between the routing id and the reply, as the requesting socket
    // expects it.
    envelope.emplace_back();
    envelope.insert(envelope.end(), reply.begin(), reply.end());
    for(size_t i = 0; i < envelope.size(); i++)
    {
      _router.send(zmq::buffer(envelope[i]), i + 1 < envelope.size() ? zmq::send_flags::sndmore : zmq::send_flags::none);
    }
  }
}

// Echoes the request's header with the protocol byte replaced and the tree id appended. It reads
// _protocol and _tree_id, so the caller must hold _mutex.
std::string MonitorPeer::replyHeader(const std::string& request_header) const
{
  std::string header = request_header;
  header[0] = char(_protocol);
  header.append(reinterpret_cast<const char*>(_tree_id.data()), _tree_id.size());
  return header;
}

MonitorPeer::Frames MonitorPeer::answer(const Request& request)
{
  std::lock_guard lock(_mutex);
  // Compared with the constant, not with _protocol: setProtocol() changes what replies claim, not
  // which requests are accepted.
  if(request.type == 0 || request.frames[0][0] != char(kProtocolID))
  {
    return {"error"};
  }
  const std::string header = replyHeader(request.frames[0]);
  const std::string argument = request.frames.size() > 1 ? request.frames[1] : std::string();
  std::string payload;
  try
  {
    switch(request.type)
    {
      case FULLTREE:
        payload = _tree_xml;
        break;
      case STATUS:
        payload = _status_records;
        break;
      case BLACKBOARD: {
        json reply = json::object();
        size_t start = 0;
        // Splits the names at semicolons. For "ab;c" the starts are 0 and 3, then 5 lies past the
        // size of 4 and ends the loop. Names without a blackboard are left out of the reply.
        while(start <= argument.size())
        {
          size_t end = argument.find(';', start);
          end = end == std::string::npos ? argument.size() : end;
          if(auto found = _blackboards.find(argument.substr(start, end - start)); found != _blackboards.end())
          {
            reply[found->first] = found->second;
          }
          start = end + 1;
        }
        const auto bytes = json::to_msgpack(reply);
        payload.assign(bytes.begin(), bytes.end());
        break;
      }
      case HOOK_INSERT: {
        Hook hook;
        // Parsing comes before the map is touched, so a malformed hook throws and leaves the hooks
        // as they were.
        hook.fromJson(json::parse(argument));
        _hooks[hook.node_uid] = hook;
        return {header};
      }
      case HOOK_REMOVE:
        _hooks.erase(json::parse(argument).at("uid").get<unsigned>());
        return {header};
      case BREAKPOINT_UNLOCK:
      case REMOVE_ALL_HOOKS:
      case DISABLE_ALL_HOOKS:
        if(request.type == REMOVE_ALL_HOOKS)
        {
          _hooks.clear();
        }
        // One pass serves three requests: only DISABLE_ALL_HOOKS changes a hook here, an unlock
        // leaves them alone, and after a removal none are left.
        for(auto& [uid, hook] : _hooks)
        {
          hook.enabled = hook.enabled && request.type != DISABLE_ALL_HOOKS;
        }
        return {header};
      case HOOKS_DUMP: {
        json list = json::array();
        for(const auto& [uid, hook] : _hooks)
        {
          json item;
          hook.toJson(item);
          list.push_back(item);
        }
        payload = list.dump();
        break;
      }
      case TOGGLE_RECORDING:
        // Any argument other than "start" stops the recording and gets an empty payload.
        _recording = argument == "start";
        payload = _recording ? _reference_time : std::string();
        break;
      case GET_TRANSITIONS:
        for(const auto& record : _pending_transitions)
        {
          payload += record;
        }
        // Each transition is handed out once, even when a fault or a custom payload then keeps it
        // from the client.
        _pending_transitions.clear();
        break;
      default:
        return {"error"};
    }
  }
  catch(const json::exception&)
  {
    return {"error"};
  }
  if(auto custom = _payloads.find(request.type); custom != _payloads.end())
  {
    payload = custom->second;
  }
  return {header, payload};
}

void MonitorPeer::hold(const Fault& fault)
{
  if(fault.kind != Fault::Delay && fault.kind != Fault::Silence)
  {
    return;
  }
  std::unique_lock lock(_mutex);
  // Taken under the lock, so only a clearFaults() from now on ends the wait. Waiting gives the
  // lock up, which lets the test's calls through meanwhile.
  const int generation = _release_generation;
  const auto released = [&] { return _stop || _release_generation != generation; };
  if(fault.kind == Fault::Delay)
  {
    _released.wait_for(lock, std::chrono::milliseconds(fault.delay_ms), released);
  }
  else
  {
    _released.wait(lock, released);
  }
}

void MonitorPeer::applyFault(const Fault& fault, Frames& reply, char type)
{
  // A refusal is a single frame without a header, so there are no header bytes to alter.
  if(reply.front() == "error")
  {
    return;
  }
  std::string& header = reply.front();
  switch(fault.kind)
  {
    case Fault::Error:
      reply = {"error"};
      break;
    case Fault::WrongType:
      header[1] = char(type ^ 0x20);
      break;
    case Fault::WrongUid:
      header[2] = char(header[2] ^ 0x01);
      break;
    case Fault::WrongTreeId:
      // The tree id starts right behind the request's header, where replyHeader() appended it.
      header[kRequestHeaderSize] = char(header[kRequestHeaderSize] ^ 0x01);
      break;
    case Fault::Protocol:
      header[0] = char(fault.protocol);
      break;
    case Fault::ShortHeader:
      header.resize(kReplyHeaderSize - 1);
      break;
    case Fault::PartialRecord:
      // Makes sure there is a payload frame, adding an empty one to a reply of a header alone. One
      // more byte then breaks the record length: two 9-byte transitions become 19 bytes.
      reply.resize(2);
      reply[1].push_back('\x01');
      break;
    case Fault::BadMsgPack:
      reply.resize(2);
      // 0xc1 is the one byte MessagePack never uses, so decoding fails at once.
      reply[1] = "\xc1";
      break;
    case Fault::ExtraFrames:
      reply.resize(2);
      reply.push_back("extra");
      reply.push_back("extra");
      break;
    case Fault::NoPayload:
      reply.resize(1);
      break;
    // Nothing to alter here: serve() and hold() have dealt with these already.
    case Fault::None:
    case Fault::Delay:
    case Fault::Silence:
    case Fault::Unanswered:
      break;
  }
}

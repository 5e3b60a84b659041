#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <zmq.hpp>

#include <virelle/bt_types.h>
#include <virelle/monitor_header.h>
#include <virelle/monitor_hook.h>

// A monitored process for tests: answers the monitoring requests on a ROUTER
// socket (a REQ client sees a REP server) bound to 127.0.0.1 on a free port P, and publishes notices on a PUB
// socket on P + 1. It serves a tree, statuses, blackboards, hooks and a
// recording, keeps every request it received, and misbehaves on request.
//
// Requests are served on a thread of the peer's own; every operation here may
// be called from the test's thread at any time. Notices are published from the
// calling thread.
class MonitorPeer
{
public:
  using Frames = std::vector<std::string>;

  // What to do to the reply of a request, instead of answering it properly.
  struct Fault
  {
    enum Kind
    {
      None,
      Delay,          // answer after `delay_ms`
      Silence,        // answer only after clearFaults() or when the peer stops
      Error,          // the one frame "error", and the request left undone
      WrongType,      // another letter in the reply header
      WrongUid,       // another unique_id
      WrongTreeId,    // another tree id
      Protocol,       // `protocol` as the protocol byte
      ShortHeader,    // frame 0 one byte shorter than a reply header
      PartialRecord,  // one byte more in frame 1 (a partial trailing record)
      BadMsgPack,     // frame 1 is no MessagePack value
      ExtraFrames,    // two frames more than the reply has
      NoPayload,      // frame 0 only
      Unanswered,     // handled, but never answered
    };
    Kind kind = None;
    int delay_ms = 0;
    uint8_t protocol = 0;
  };

  // One request as received.
  struct Request
  {
    char type = 0;  // the letter, 0 when frame 0 is no request header
    Frames frames;
  };

  static constexpr virelle::Monitor::TreeUniqueUUID kTreeId = {1, 2,  3,  4,  5,  6,  7,  8,
                                                               9, 10, 11, 12, 13, 14, 15, 16};

  MonitorPeer();
  ~MonitorPeer();
  MonitorPeer(const MonitorPeer&) = delete;
  MonitorPeer& operator=(const MonitorPeer&) = delete;

  static constexpr const char* host() { return "127.0.0.1"; }
  // The request port; notices go out on port() + 1.
  int port() const { return _port; }
  // A port where nothing listens, nor on the port after it (at the time of the call).
  static int unusedPort();

  // The tree of T replies (a small tree of three nodes, uids 1 to 3, until set).
  void setTree(std::string xml, const virelle::Monitor::TreeUniqueUUID& tree_id = kTreeId);
  // The protocol byte of every reply header (2 until set).
  void setProtocol(uint8_t protocol);
  // The records of S replies, in this order (duplicates allowed).
  void setStatuses(const std::vector<std::pair<uint16_t, BT::NodeStatus>>& statuses);
  // A blackboard served by B under `name`; B replies hold the requested names it knows.
  void setBlackboard(const std::string& name, nlohmann::json content);
  // Frame 1 of every reply of `type` from now on, instead of the proper one.
  void setPayload(char type, std::string frame);
  // A transition recorded while the recording runs; the next t reply hands it out.
  void addTransition(uint64_t time_us, uint16_t uid, BT::NodeStatus status);
  // The reference time that a start of the recording answers ("1000000" until set).
  void setReferenceTime(std::string text);

  // The next `count` replies of `type` (every one with count -1) get the fault.
  void setFault(char type, Fault fault, int count = -1);
  // Also releases a reply held by Silence.
  void clearFaults();

  // Publishes one message on the PUB socket.
  void publish(const Frames& frames);
  // A well-formed breakpoint notice for the node.
  void publishBreakpoint(uint16_t uid);

  // A hook the peer holds as if an earlier client had set it.
  void holdHook(const virelle::Monitor::Hook& hook);
  std::map<unsigned, virelle::Monitor::Hook> hooks() const;
  bool recording() const;
  std::vector<Request> requests() const;
  size_t requestCount(char type) const;
  void clearRequests();

private:
  void serve();
  Frames answer(const Request& request);
  std::string replyHeader(const std::string& request_header) const;
  void applyFault(const Fault& fault, Frames& reply, char type);
  void hold(const Fault& fault);

  zmq::context_t _context;
  zmq::socket_t _router;
  zmq::socket_t _pub;
  int _port = 0;
  std::atomic<bool> _stop{false};

  mutable std::mutex _mutex;
  std::condition_variable _released;
  int _release_generation = 0;
  std::string _tree_xml;
  virelle::Monitor::TreeUniqueUUID _tree_id = kTreeId;
  uint8_t _protocol = virelle::Monitor::kProtocolID;
  std::string _status_records;
  std::map<std::string, nlohmann::json> _blackboards;
  std::map<char, std::string> _payloads;
  std::vector<std::string> _pending_transitions;
  std::string _reference_time = "1000000";
  bool _recording = false;
  std::map<unsigned, virelle::Monitor::Hook> _hooks;
  std::map<char, std::pair<Fault, int>> _faults;
  std::vector<Request> _requests;

  std::thread _thread;
};

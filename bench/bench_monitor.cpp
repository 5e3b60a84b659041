// A status request round trip of the Monitor's client against the loopback
// peer, beside a bare REQ/REP round trip of the same bytes in the same run:
// the ratio the client is judged by.
#include <chrono>
#include <string>
#include <thread>

#include <zmq.hpp>

#include "bench_support.h"
#include "monitor/zmq_communication_manager.h"
#include "monitor_peer.h"

namespace {

using namespace virelle::Monitor;

std::vector<std::pair<uint16_t, BT::NodeStatus>> Statuses(int nodes)
{
  std::vector<std::pair<uint16_t, BT::NodeStatus>> statuses;
  // Uids start at 1, and the statuses cycle through the values 1, 2, 3, 0.
  for(int uid = 1; uid <= nodes; uid++)
  {
    statuses.emplace_back(uint16_t(uid), BT::NodeStatus(uid % 4));
  }
  return statuses;
}

void ClientStatus(benchmark::State& state)
{
  MonitorPeer peer;
  peer.setStatuses(Statuses(int(state.range(0))));
  ZMQCommunicationManager client;
  client.connectToServer(MonitorPeer::host(), peer.port());
  // The connection is awaited here to keep its setup out of the timed loop.
  while(!client.isConnected())
  {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for(auto _ : state)
  {
    if(auto result = client.fetchStatusUpdate(); !result)
    {
      state.SkipWithError(result.error().c_str());
      break;
    }
  }
  client.disconnectFromServer();
}

// The same bytes: a 6-byte request, a reply of the 22-byte header and the records.
void BareStatus(benchmark::State& state)
{
  std::string records;
  // Three bytes a record, low uid byte first: uid 1000 becomes E8 03, then its status 1000 % 4 =
  // 0.
  for(const auto& [uid, status] : Statuses(int(state.range(0))))
  {
    records.push_back(char(uid & 0xFF));
    records.push_back(char(uid >> 8));
    records.push_back(char(status));
  }
  zmq::context_t context;
  zmq::socket_t rep(context, zmq::socket_type::rep);
  // The wildcard takes a free port; last_endpoint then tells which one, for the client to connect
  // to.
  rep.bind("tcp://127.0.0.1:*");
  const std::string endpoint = rep.get(zmq::sockopt::last_endpoint);
  std::atomic<bool> stop{false};
  std::thread server([&] {
    // Receiving gives up after 20 ms, so the loop gets to see stop even when no request comes.
    rep.set(zmq::sockopt::rcvtimeo, 20);
    zmq::message_t request;
    while(!stop)
    {
      if(!rep.recv(request))
      {
        continue;
      }
      // The 6 request bytes echoed back plus 16 zeros make up the 22-byte header.
      std::string header = request.to_string() + std::string(16, '\0');
      rep.send(zmq::buffer(header), zmq::send_flags::sndmore);
      rep.send(zmq::buffer(records), zmq::send_flags::none);
    }
  });
  zmq::socket_t req(context, zmq::socket_type::req);
  req.set(zmq::sockopt::linger, 0);
  req.connect(endpoint);
  const std::string header = SerializeHeader(RequestHeader(STATUS));
  for(auto _ : state)
  {
    req.send(zmq::buffer(header), zmq::send_flags::none);
    // A REQ socket may send again only after the whole reply is in, so each iteration receives
    // both parts.
    zmq::message_t reply_header;
    zmq::message_t reply_records;
    (void)req.recv(reply_header);
    (void)req.recv(reply_records);
    benchmark::DoNotOptimize(reply_records.data());
  }
  // The thread uses rep, records and stop by reference, so it must end before they are destroyed.
  stop = true;
  server.join();
}

}  // namespace

int main(int argc, char** argv)
{
  for(int nodes : {1000, 5000})
  {
    // UseRealTime adds the "/real_time" suffix that the ratio names below rely on, and counts the
    // waiting for the peer's thread, which this thread's CPU time would miss.
    benchmark::RegisterBenchmark("BareStatus", BareStatus)->Arg(nodes)->UseRealTime();
    benchmark::RegisterBenchmark("ClientStatus", ClientStatus)->Arg(nodes)->UseRealTime();
  }
  return RunBenchmarks(argc, argv, [](const TimesReporter& reporter) {
    for(const std::string nodes : {"1000", "5000"})
    {
      reporter.printRatio(nodes + " nodes: ClientStatus / BareStatus", "ClientStatus/" + nodes + "/real_time",
                          "BareStatus/" + nodes + "/real_time", "target <= 2");
    }
  });
}

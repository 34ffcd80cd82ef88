// Fuzz target: remote calls from the runtime through the server's dispatch
// into a live video host. Each input is the byte stream of one connection:
// it is written to the server's socket and the connection closed, and the
// server then handles commands until its reads fail. The host lives for the
// whole run, so state left by one input meets the next.
#include <stdio.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "host/av_server.h"
#include "host/transport.h"
#include "host/video_host.h"
#include "host/video_rtp_client.h"

namespace {

struct Live {
  Live() : host(&client), key("hnfuzz" + std::to_string(getpid()) + "calls") { server.SetTarget(&host); }
  Kel::VideoRTPClient client;  // never connected: outgoing calls are dropped
  VideoHost host;
  Kel::VideoRTPServer server;
  std::string key;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Live* live = new Live;
  bool accepted = false;
  std::thread accept([&] { accepted = live->server.ServerConnect(live->key.c_str(), 5000); });
  Kel::AVTransportWrapper peer;
  for (int i = 0; i < 50 && peer.Connect(live->key.c_str(), false, 100) != 1; ++i) {
  }
  if (peer.IsConnected() && size > 0) {
    peer.bl_start_encoding(0);
    peer.bl_write_bytes(static_cast<int>(size), data);
    peer.end_encoding(0, true);
  }
  peer.Disconnect();
  accept.join();
  if (accepted) {
    for (int i = 0; i < 10000 && live->server.ProcessCommands() == 0; ++i) {
    }
  }
  live->server.Disconnect();
  return 0;
}

// Kel::AVServer reads commands from its socket and answers calls;
// Kel::VideoRTPServer maps the video interface's method ids to its target.
#pragma once

#include <stdint.h>

#include <memory>

#include "host/kel_platform.h"
#include "host/kel_protocol.h"
#include "host/kel_record.h"
#include "host/kel_string.h"
#include "host/transport.h"
#include "host/video_rtp_interface.h"

namespace Kel {

class AVServer : public RunnableThread {
 public:
  class DisconnectCb {
   public:
    virtual void Reserved1() {}
    virtual void Reserved2() {}
    virtual void OnDisconnect(bool flag) = 0;

   protected:
    ~DisconnectCb() = default;
  };

  explicit AVServer(const DescriptorTable& table);
  ~AVServer() override;
  void Run() override;
  virtual int ProcessCall(uint32_t callId, uint32_t method) = 0;

  bool ServerConnect(const char* key, int timeout);
  void Disconnect();
  int StartServer(const char* key, int timeout, DisconnectCb* callback);
  // Reads and handles one command; 0 means "continue".
  int ProcessCommands();
  bool Finished() const { return __atomic_load_n(&finished_, __ATOMIC_ACQUIRE); }
  AVTransportWrapper& Transport() { return transport_; }

 protected:
  Protocol& Coder() { return coder_; }

 private:
  String name_;
  AVTransportWrapper transport_;
  DisconnectCb* callback_ = nullptr;
  Protocol coder_;
  bool finished_ = true;
  char key_[512] = {0};
  int32_t timeout_ = 0;
};

class VideoRTPServer : public AVServer {
 public:
  VideoRTPServer();
  ~VideoRTPServer() override;
  void SetTarget(VideoRTPInterface* target) { target_ = target; }
  int ProcessCall(uint32_t callId, uint32_t method) override;

 private:
  int Dispatch(uint32_t method, Record* args, Record* resp);
  VideoRTPInterface* target_ = nullptr;
  // Per-method argument and response records, kept between calls.
  std::unique_ptr<Record> args_[35];
  std::unique_ptr<Record> responses_[35];
};

}  // namespace Kel

// Kel::KelVideoHostConnection: the process's one connection to the calling
// runtime. begin starts a thread that listens on prefix +
// "vidrtp_from_tallixkit_key" (the runtime's calls), then connects to
// prefix + "vidrtp_to_tallixkit_key" (the video host's calls) and serves
// every remote call into the current VideoHost. A second start stops and
// joins the running connection and frees its video host.
#pragma once

#include <atomic>
#include <memory>

#include "host/av_server.h"
#include "host/kel_platform.h"
#include "host/video_host.h"
#include "host/video_rtp_client.h"
#include "runtime/mutex.h"

namespace Kel {

class KelVideoHostConnection : public RunnableThread {
 public:
  static KelVideoHostConnection& Instance();

  KelVideoHostConnection() = default;
  ~KelVideoHostConnection() override;

  // Builds a new video host and starts the connection thread for prefix.
  void StartVideohostThread(const char* prefix);
  // Closes both sockets; the connection thread then ends. Any thread.
  void Stop() override;
  // Stops and joins the thread and frees the video host.
  void WaitDisconnect();

  // The current video host (kept alive while the caller holds it), or null.
  std::shared_ptr<VideoHost> Host();

  const char* FromKey() const { return fromKey_; }
  const char* ToKey() const { return toKey_; }

 private:
  void Run() override;
  // Joins the thread and frees the video host; the mutex is held.
  void Shutdown();

  std::shared_ptr<VideoHost> videoHost_;
  TlxTl::RecursiveMutex mutex_;
  VideoRTPClient m_RtpIfClient;
  VideoRTPServer m_RtpIfServer;
  static constexpr int kListenSliceMs = 250;

  std::atomic<bool> stop_{false};
  bool started_ = false;
  char fromKey_[512] = {0};
  char toKey_[512] = {0};
};

}  // namespace Kel

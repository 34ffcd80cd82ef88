#include "host/video_host_connection.h"

#include <stdio.h>

#include "host/kel_log.h"

namespace Kel {

KelVideoHostConnection& KelVideoHostConnection::Instance() {
  static KelVideoHostConnection connection;
  return connection;
}

KelVideoHostConnection::~KelVideoHostConnection() {
  Stop();
  WaitDisconnect();
}

std::shared_ptr<VideoHost> KelVideoHostConnection::Host() { return std::atomic_load(&videoHost_); }

void KelVideoHostConnection::StartVideohostThread(const char* prefix) {
  TlxTl::MutexGuard guard(&mutex_);
  KEL_LOG("StartVideohostThread\n");
  if (started_) {
    Stop();
    std::shared_ptr<VideoHost> old = Host();
    Shutdown();
    // The old host's Java peers are released with it.
    if (old) {
      old->producer().Detach();
      old->consumer().Detach();
    }
  }
  auto host = std::make_shared<VideoHost>(&m_RtpIfClient);
  m_RtpIfServer.SetTarget(host.get());
  std::atomic_store(&videoHost_, host);
  snprintf(fromKey_, sizeof fromKey_, "%svidrtp_from_tallixkit_key", prefix);
  snprintf(toKey_, sizeof toKey_, "%svidrtp_to_tallixkit_key", prefix);
  stop_.store(false);
  Start();
  started_ = true;
}

void KelVideoHostConnection::Run() {
  KEL_LOG("StartVideohostThread enter\n");
  // The wait for the runtime has no limit; it runs in slices so that a
  // Stop made before the socket listened still ends it.
  bool connected = false;
  while (!stop_.load() && !(connected = m_RtpIfServer.ServerConnect(fromKey_, kListenSliceMs))) {
    SleepMs(20);
  }
  if (!connected) {
    KEL_LOG_AT("StartVideohostThread m_RtpIfServer connection failed\n");
    return;
  }
  m_RtpIfClient.Transport().Connect(toKey_, false, 500);
  if (!m_RtpIfClient.Transport().IsConnected()) {
    m_RtpIfServer.Disconnect();
    KEL_LOG_AT("StartVideohostThread m_RtpIfClient connection failed\n");
    return;
  }
  KEL_LOG("StartVideohostThread connected\n");
  while (m_RtpIfServer.ProcessCommands() == 0) {
  }
  Stop();
  KEL_LOG("StartVideohostThread exit\n");
}

void KelVideoHostConnection::Stop() {
  stop_.store(true);
  m_RtpIfServer.Disconnect();
  if (m_RtpIfClient.Transport().IsConnected()) m_RtpIfClient.Transport().Disconnect();
}

void KelVideoHostConnection::Shutdown() {
  RunnableThread::Join();
  // Nothing dispatches into the old host any more; Java threads that still
  // hold it keep it alive until they return.
  m_RtpIfServer.SetTarget(nullptr);
  std::atomic_store(&videoHost_, std::shared_ptr<VideoHost>());
  m_RtpIfServer.Disconnect();
  if (m_RtpIfClient.Transport().IsConnected()) m_RtpIfClient.Transport().Disconnect();
  started_ = false;
}

void KelVideoHostConnection::WaitDisconnect() {
  TlxTl::MutexGuard guard(&mutex_);
  KEL_LOG("WaitDisconnect enter\n");
  if (!started_) {
    KEL_LOG_AT("WaitDisconnect - thread not started\n");
    return;
  }
  Shutdown();
}

}  // namespace Kel

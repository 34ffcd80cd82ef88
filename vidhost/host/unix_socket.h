// Kel::UnixSocket: one stream connection over an abstract-namespace local
// socket, as the listening (server) or the connecting (client) side. Only a
// peer running as our own user (or the user set with SetAllowedPeerUid) is
// accepted. Close may run on another thread while a call is blocked: it shuts
// the descriptors down at once and closes them when the blocked call has
// returned.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include "host/kel_platform.h"

namespace Kel {

class UnixSocket {
 public:
  // Longest key that fits the abstract address.
  static constexpr int kMaxKeyLength = 106;

  UnixSocket() = default;
  UnixSocket(const UnixSocket&) = delete;
  UnixSocket& operator=(const UnixSocket&) = delete;
  // timeout in ms, negative: no limit. key must outlive the connection.
  virtual bool Connect(const char* key, bool server, int timeout);
  virtual void Close();
  virtual bool IsConnected() const;
  // As send/recv: count or -1 with errno.
  virtual int Send(const uint8_t* bytes, int count);
  virtual int Receive(uint8_t* buffer, int count);
  virtual bool WaitReadable();
  virtual bool WaitWritable();
  virtual ~UnixSocket();

  // A second user whose peers are accepted besides our own; -1 for none.
  static void SetAllowedPeerUid(int uid);

 private:
  class Use;
  bool ServerConnect(int timeout);
  bool ClientConnect();
  bool Poll(int fd, short events, int timeout);
  bool PeerAllowed(int fd);
  void Release();

  const char* key_ = "";
  bool server_ = false;
  bool connected_ = false;
  int listenFd_ = -1;
  int fd_ = -1;
  // Guards the descriptors' lifetime against Close from another thread.
  mutable RecursiveMutex stateMutex_;
  int busy_ = 0;
  bool closePending_ = false;
};

}  // namespace Kel

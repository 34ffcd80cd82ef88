// Kel::SocketTransport: buffered command writing and reading over a UnixSocket.
#pragma once

#include <stdint.h>

#include <memory>

#include "host/unix_socket.h"

namespace Kel {

// Both 64 KiB buffers are members, so an object exceeds 128 KiB and is better placed on the heap
// than on a thread's stack.
class SocketTransport {
 public:
  static constexpr int kBufferSize = 65536;

  SocketTransport();
  SocketTransport(const SocketTransport&) = delete;
  SocketTransport& operator=(const SocketTransport&) = delete;
  virtual ~SocketTransport() = default;
  virtual bool Connect(const char* key, bool server, int timeout);
  virtual void Disconnect();
  // Drops whatever was written but not flushed.
  virtual void StartWrite() { writeCount_ = 0; }
  virtual bool Write(const uint8_t* bytes, int count);
  virtual bool Flush();
  virtual void StartRead() {}
  virtual bool Read(uint8_t* buffer, int count);
  virtual void EndRead() {}

  bool IsConnected() const { return socket_->IsConnected(); }

 private:
  bool WriteBuffer(const uint8_t* bytes, int count);
  int ReadBuffer(uint8_t* buffer, int minimum, int maximum);

  uint8_t writeBuffer_[kBufferSize];
  int32_t writeCount_ = 0;
  uint8_t readBuffer_[kBufferSize];
  // Unread bytes lie in readBuffer_ from readPos_ for readCount_ bytes; readPos_ is 0 when none
  // are left.
  int32_t readCount_ = 0;
  int32_t readPos_ = 0;
  char key_[256] = {0};
  // Set by the constructor and not replaced, which is why the methods use it without a null check.
  std::unique_ptr<UnixSocket> socket_;
};

}  // namespace Kel

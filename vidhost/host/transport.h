// The byte transport a coder reads from and writes to, and its socket form.
#pragma once

#include <stdint.h>

#include <memory>

#include "host/socket_transport.h"

namespace Kel {

// Statuses: 0 success, 1 read failure, 2 write failure.
class TransportInterface {
 public:
  virtual int bl_start_decoding(int initiator) = 0;
  virtual int bl_read_bytes(int count, uint8_t* buffer) = 0;  // null buffer: discard
  virtual int end_decoding(int initiator) = 0;
  virtual int end_decoding2(int initiator) { return end_decoding(initiator); }
  virtual int bl_start_encoding(int initiator) = 0;
  virtual int bl_write_bytes(int count, const uint8_t* bytes) = 0;
  virtual int end_encoding(int initiator, bool flush) = 0;
  virtual void Disconnect() = 0;
  virtual ~TransportInterface() = default;
};

class AVTransportWrapper : public TransportInterface {
 public:
  AVTransportWrapper();
  ~AVTransportWrapper() override;
  // 1 when connected; timeout 0 means no limit.
  int Connect(const char* key, bool server, int timeout);
  bool IsConnected() const { return __atomic_load_n(&m_Connected, __ATOMIC_ACQUIRE); }

  int bl_start_decoding(int initiator) override;
  int bl_read_bytes(int count, uint8_t* buffer) override;
  int end_decoding(int initiator) override;
  int bl_start_encoding(int initiator) override;
  int bl_write_bytes(int count, const uint8_t* bytes) override;
  int end_encoding(int initiator, bool flush) override;
  void Disconnect() override;

 private:
  std::unique_ptr<SocketTransport> transport_;
  bool m_Connected = false;
};

}  // namespace Kel

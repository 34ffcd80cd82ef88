/*
 * Turns the true or false results of a SocketTransport into the statuses a coder expects: the
 * decoding calls fail with 1, the encoding calls with 2. Each of them first checks the flag that
 * Connect sets and Disconnect clears, so without a connection they fail before touching the
 * socket.
 */
#include "host/transport.h"

#include "host/kel_log.h"

namespace Kel {

AVTransportWrapper::AVTransportWrapper() : transport_(new SocketTransport) {}

AVTransportWrapper::~AVTransportWrapper() {
  transport_.reset();
  KEL_LOG("~AVTransportWrapper exit\n");
}

int AVTransportWrapper::Connect(const char* key, bool server, int timeout) {
  if (IsConnected()) {
    KEL_LOG_AT("AVTransportWrapper (%s): already connected\n", key ? key : "");
    return 0;
  }
  // A timeout of 0 goes on as -1, the form UnixSocket takes for no limit; 500 is passed as it is.
  if (!transport_->Connect(key, server, timeout == 0 ? -1 : timeout)) return 0;
  __atomic_store_n(&m_Connected, true, __ATOMIC_RELEASE);
  KEL_LOG("AVTransportWrapper (%s): connected!\n", key);
  return 1;
}

int AVTransportWrapper::bl_start_decoding(int) {
  if (!IsConnected()) {
    KEL_LOG_AT("!m_Connected\n");
    return 1;
  }
  transport_->StartRead();
  return 0;
}

int AVTransportWrapper::bl_read_bytes(int count, uint8_t* buffer) {
  if (!IsConnected()) {
    KEL_LOG_AT("!m_Connected\n");
    return 1;
  }
  if (buffer) return transport_->Read(buffer, count) ? 0 : 1;
  uint8_t b;
  // Discarding still consumes the bytes, one by one, so that the next read starts behind them. A
  // failure midway returns 1 with the earlier bytes already gone.
  for (int i = 0; i < count; ++i)
    if (!transport_->Read(&b, 1)) return 1;
  return 0;
}

int AVTransportWrapper::end_decoding(int) {
  if (!IsConnected()) {
    KEL_LOG_AT("!m_Connected\n");
    return 1;
  }
  transport_->EndRead();
  return 0;
}

int AVTransportWrapper::bl_start_encoding(int) {
  if (!IsConnected()) {
    KEL_LOG_AT("!m_Connected\n");
    return 2;
  }
  transport_->StartWrite();
  return 0;
}

int AVTransportWrapper::bl_write_bytes(int count, const uint8_t* bytes) {
  if (!IsConnected()) {
    KEL_LOG_AT("!m_Connected\n");
    return 2;
  }
  return transport_->Write(bytes, count) ? 0 : 2;
}

int AVTransportWrapper::end_encoding(int, bool) {
  if (!IsConnected()) {
    KEL_LOG_AT("!m_Connected\n");
    return 2;
  }
  transport_->Flush();
  return 0;
}

void AVTransportWrapper::Disconnect() {
  transport_->Disconnect();
  __atomic_store_n(&m_Connected, false, __ATOMIC_RELEASE);
}

}  // namespace Kel

/*
 * Puts a byte stream with read and write buffers on top of a non-blocking style socket. Small
 * writes collect in writeBuffer_ until Flush or until one no longer fits, while reads take what is
 * needed and keep any surplus for the next call. WriteBuffer and ReadBuffer do the socket work,
 * looping over partial transfers and waiting when the socket would block. Nothing here locks, so
 * callers have to serialise their use of each direction.
 */
#include "host/socket_transport.h"

#include <errno.h>
#include <string.h>

#include "host/kel_log.h"

namespace Kel {

SocketTransport::SocketTransport() : socket_(new UnixSocket) {}

bool SocketTransport::Connect(const char* key, bool server, int timeout) {
  if (!key) key = "";
  strncpy(key_, key, sizeof key_ - 1);
  key_[sizeof key_ - 1] = 0;
  if (strlen(key) >= sizeof key_) {
    // A truncated name would reach a different socket.
    KEL_LOG_AT("Cannot make socket address %s: %s\n", key, strerror(ENAMETOOLONG));
    return false;
  }
  // Bytes left from an earlier connection must not be mixed into the new one.
  readCount_ = readPos_ = 0;
  writeCount_ = 0;
  return socket_->Connect(key_, server, timeout);
}

void SocketTransport::Disconnect() { socket_->Close(); }

bool SocketTransport::Write(const uint8_t* bytes, int count) {
  if (count <= 0) return count == 0;
  if (count <= kBufferSize - 2 - writeCount_) {
    memcpy(writeBuffer_ + writeCount_, bytes, static_cast<size_t>(count));
    writeCount_ += count;
    return true;
  }
  // Pending bytes go out ahead of the new ones to keep the stream in order. With 65000 held, 534
  // bytes are free, so a 1000-byte write sends the 65000 first and then its own bytes directly.
  if (writeCount_ > 0) {
    bool ok = WriteBuffer(writeBuffer_, writeCount_);
    writeCount_ = 0;
    if (!ok) return false;
  }
  return WriteBuffer(bytes, count);
}

bool SocketTransport::Flush() {
  if (writeCount_ > 0) WriteBuffer(writeBuffer_, writeCount_);
  writeCount_ = 0;
  return true;
}

bool SocketTransport::WriteBuffer(const uint8_t* bytes, int count) {
  int sent = 0;
  while (sent < count) {
    int chunk = count - sent;
    if (chunk > kBufferSize - 1) chunk = kBufferSize - 1;
    int rc = socket_->Send(bytes + sent, chunk);
    if (rc > 0) {
      sent += rc;
    } else if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // A full socket is waited on and the same remainder tried again; a send result of 0 counts
      // as failure.
      if (!socket_->WaitWritable()) return false;
    } else {
      KEL_LOG_AT("write failed errno: %d\n", errno);
      return false;
    }
  }
  return true;
}

bool SocketTransport::Read(uint8_t* buffer, int count) {
  if (count <= 0) return count == 0;
  int taken = 0;
  if (readCount_ > 0) {
    int k = count < readCount_ ? count : readCount_;
    memcpy(buffer, readBuffer_ + readPos_, static_cast<size_t>(k));
    readPos_ += k;
    readCount_ -= k;
    if (readCount_ == 0) readPos_ = 0;
    taken = k;
    if (taken == count) return true;
  }
  int m = count - taken;
  // A request too big for readBuffer_ goes straight to the caller, with minimum and maximum equal
  // so that no surplus is read.
  if (m > kBufferSize - 1) return ReadBuffer(buffer + taken, m, m) >= 0;
  // readBuffer_ is empty at this point and can be refilled from its start. If 6 bytes are needed
  // and 20 arrive, 6 are copied and 14 stay from position 6.
  int got = ReadBuffer(readBuffer_, m, kBufferSize - 1);
  if (got < m) return false;
  memcpy(buffer + taken, readBuffer_, static_cast<size_t>(m));
  readPos_ = got > m ? m : 0;
  readCount_ = got - m;
  return true;
}

// Returns at least minimum bytes, or -1 on error or when the peer has closed, which is the rc == 0
// case.
int SocketTransport::ReadBuffer(uint8_t* buffer, int minimum, int maximum) {
  int got = 0;
  while (got < minimum) {
    if (!socket_->WaitReadable()) {
      KEL_LOG_AT("Poll error: %d\n", errno);
      return -1;
    }
    int rc = socket_->Receive(buffer + got, maximum - got);
    if (rc > 0) {
      got += rc;
    } else if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      continue;
    } else {
      KEL_LOG_AT("Read error: %d\n", rc == 0 ? 0 : errno);
      return -1;
    }
  }
  return got;
}

}  // namespace Kel

// A Kel transport over memory: reads from a given byte string, collects writes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "host/transport.h"

// The start, end and disconnect calls do nothing, so a test sees just the bytes, with no blocking
// or timeouts.
class MemoryTransport : public Kel::TransportInterface {
 public:
  explicit MemoryTransport(std::vector<uint8_t> in = {}) : in_(std::move(in)) {}
  int bl_start_decoding(int) override { return 0; }
  int bl_read_bytes(int count, uint8_t* buffer) override {
    // A short read fails without consuming anything. pos_ never passes the end, so the subtraction
    // cannot wrap.
    if (count < 0 || in_.size() - pos_ < static_cast<size_t>(count)) return 1;
    // A null buffer skips the bytes; pos_ still advances.
    if (buffer) std::copy(in_.begin() + static_cast<long>(pos_), in_.begin() + static_cast<long>(pos_) + count, buffer);
    pos_ += static_cast<size_t>(count);
    return 0;
  }
  int end_decoding(int) override { return 0; }
  int bl_start_encoding(int) override { return 0; }
  int bl_write_bytes(int count, const uint8_t* bytes) override {
    out.insert(out.end(), bytes, bytes + count);
    return 0;
  }
  int end_encoding(int, bool) override { return 0; }
  void Disconnect() override {}
  size_t Remaining() const { return in_.size() - pos_; }

  std::vector<uint8_t> out;

 private:
  std::vector<uint8_t> in_;
  size_t pos_ = 0;
};

// Taking int lets letters and values such as 0xFF share one list without narrowing errors.
inline std::vector<uint8_t> Bytes(std::initializer_list<int> v) {
  std::vector<uint8_t> r;
  for (int b : v) r.push_back(static_cast<uint8_t>(b));
  return r;
}

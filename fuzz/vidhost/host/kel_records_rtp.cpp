// Fuzz target: the remote-call record reader over every method's argument
// record, the client's reader of responses, notifications and events, and
// the RTP depacketiser over a run of packets.
// First byte: bit 0 clear: records (the rest picks the method); low bits 01:
// depacketiser; low bits 11: client reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/kel_protocol.h"
#include "host/kel_tables.h"
#include "host/rtp2anxb.h"

namespace {

class BytesTransport : public Kel::TransportInterface {
 public:
  BytesTransport(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  int bl_start_decoding(int) override { return 0; }
  int bl_read_bytes(int count, uint8_t* buffer) override {
    if (count < 0 || n_ - pos_ < static_cast<size_t>(count)) return 1;
    if (buffer && count) std::memcpy(buffer, d_ + pos_, static_cast<size_t>(count));
    pos_ += static_cast<size_t>(count);
    return 0;
  }
  int end_decoding(int) override { return 0; }
  int bl_start_encoding(int) override { return 0; }
  int bl_write_bytes(int, const uint8_t*) override { return 0; }
  int end_encoding(int, bool) override { return 0; }
  void Disconnect() override {}

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

struct Count : MediaSink {
  uint64_t bytes = 0;
  bool Write(MediaBuffer* m) override {
    const uint8_t* b = m->Data();
    for (uint32_t i = 0; i < m->Size(); i += 97) bytes += b[i];
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t sel = data[0];
  ++data;
  --size;
  if ((sel & 1) == 0) {
    uint16_t args, resp;
    uint32_t method = (sel >> 1) % 35;
    if (!Kel::ServerRecords(method, &args, &resp)) method = 6;
    Kel::ServerRecords(method, &args, &resp);
    BytesTransport t(data, size);
    Kel::Protocol p(t, Kel::ServerTable());
    // Several commands in a row, as the connection thread reads them.
    for (int i = 0; i < 4; ++i) {
      if (args != Kel::kNoRecord) {
        Kel::Record r(Kel::ServerTable(), args);
        if (p.rd_parms(r) == Kel::Protocol::ERR_READ) break;
      } else if (p.skip_parms() == Kel::Protocol::ERR_READ) {
        break;
      }
    }
    return 0;
  }
  if ((sel & 3) == 3) {
    // As a client would: wait for responses, then read what was kept.
    BytesTransport t(data, size);
    Kel::Protocol p(t, Kel::ClientTable());
    Kel::Record rec(Kel::ClientTable(), Kel::kCall2Args);
    std::vector<uint32_t> list;
    for (int i = 0; i < 8; ++i) {
      char letter;
      bool reply = (i & 1) == 0;
      if ((reply ? p.rd_reply_command(&letter) : p.rd_notification_command(&letter)) != 0) break;
      int st = 0;
      if (letter == 'C') {
        while ((st = p.rd_change_list(&list)) == 0) {
        }
      } else if (letter == 'E') {
        uint32_t c, e;
        st = p.rd_event(&c, &e, &rec);
      } else {
        uint32_t id;
        st = p.ReadVarint(&id) ? 1 : p.rd_parms(rec);
      }
      if (st == Kel::Protocol::ERR_READ) break;
    }
    return 0;
  }
  // Packets as 16-bit big-endian lengths, each followed by its bytes.
  Count out;
  Rtp2Anxb d(&out);
  size_t pos = 0;
  while (pos + 2 <= size) {
    size_t n = static_cast<size_t>(data[pos] << 8 | data[pos + 1]);
    pos += 2;
    if (n > size - pos) n = size - pos;
    d.ProcessPacket(data + pos, static_cast<int32_t>(n));
    pos += n;
  }
  return 0;
}

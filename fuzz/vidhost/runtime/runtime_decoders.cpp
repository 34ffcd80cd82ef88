// Fuzz target: the binary stream readers and the configuration file reader
// over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/byte_string.h"
#include "runtime/config_reader.h"
#include "runtime/stream.h"

namespace {

class BytesInput : public TlxTl::InputStream {
 public:
  BytesInput(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  // Hands out at most what is left, so a read near the end is short and one at the end returns 0.
  // pos_ therefore never passes n_, and the subtraction cannot wrap.
  uint32_t read(void* buffer, uint32_t n) override {
    size_t left = n_ - pos_;
    if (n > left) n = static_cast<uint32_t>(left);
    if (n) std::memcpy(buffer, d_ + pos_, n);
    pos_ += n;
    return n;
  }
  bool atEnd() const { return pos_ >= n_; }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace TlxTl;
  // The first byte picks the order of readers; the rest is the stream.
  if (size == 0) return 0;
  BytesInput in(data + 1, size - 1);
  uint8_t selector = data[0];
  // The guard ends the loop even when a reader consumes nothing. A failed read does not stop it:
  // ok is reset and the next reader starts where the last one left the stream. With selector 6 the
  // order is readCString, readInt32, readUleb16 and so on.
  for (int guard = 0; !in.atEnd() && guard < 4096; ++guard) {
    bool ok = true;
    switch ((selector + guard) % 8) {
      case 0: (void)readUleb16(in, &ok); break;
      case 1: (void)readUleb32(in, &ok); break;
      case 2: (void)readUleb64(in, &ok); break;
      case 3: (void)readSleb16(in, &ok); break;
      case 4: (void)readSleb32(in, &ok); break;
      case 5: (void)readSleb64(in, &ok); break;
      case 6: (void)readCString(in, &ok); break;
      default: (void)readInt32(in, &ok); break;
    }
  }
  ByteString text;
  // The configuration reader gets the whole input, including the byte that served as selector
  // above.
  text.assignBytes(data, static_cast<uint32_t>(size));
  ConfigFileReader reader(text);
  ByteString value;
  int32_t number = 0;
  reader.GetValue("key", value);
  reader.GetInt("key", number);
  return 0;
}

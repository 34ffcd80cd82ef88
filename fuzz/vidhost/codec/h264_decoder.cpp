// Fuzz target: the stream parser and the decoder over arbitrary bytes. The
// first byte picks the feeding piece size and the decoder options.
#include <cstddef>
#include <cstdint>

#include "codec/common/stream_parser.h"
#include "codec/interface/codec.h"

namespace {

struct Drain : TLXVC::DecoderListener {
  TLXVC::IDecoder* decoder = nullptr;
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p;
    while (decoder->GetFrame(&p, -1) == 0) {
      // Touch the visible corners to catch plane layout faults.
      volatile uint8_t a = p.data[p.cropTop * p.stride + p.cropLeft];
      volatile uint8_t b = p.data[(p.height - p.cropBottom - 1) * p.stride + p.width - p.cropRight - 1];
      (void)a;
      (void)b;
    }
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  {
    TLXVC::StreamParser parser;
    TLXVC::StreamInfo info;
    parser.ParseBuffer(data, static_cast<int32_t>(size), &info);
  }
  Drain drain;
  TLXVC::IDecoder* d = TLXVC::CreateDecoder((mode & 1) ? &drain : nullptr, 3, nullptr);
  drain.decoder = d;
  d->GetOptions()->SetInt(44, (mode >> 1) & 3);
  if (mode & 8) d->GetOptions()->ParseString("dec_stabilization 8;8", nullptr, 0);
  const size_t piece = 1 + (static_cast<size_t>(mode >> 4) * 37);
  for (size_t pos = 0; pos < size; pos += piece) {
    const size_t n = size - pos < piece ? size - pos : piece;
    d->ConsumeBytes(data + pos, static_cast<uint32_t>(n), (mode & 4) ? 1 : 0);
  }
  if (mode & 2) d->ConcealNextFrame();
  d->Flush();
  TLXVC::ReleaseDecoder(d);
  return 0;
}

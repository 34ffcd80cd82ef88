// Fuzzes the JBIG2 decoder: the input is a 2-byte big-endian globals length,
// the globals and the stream. Each input is decoded, then decoded again
// reusing the global segments handed back, and walked as a JBIG2 file, all
// within tight memory and work caps.
#include <cstddef>
#include <cstdint>

#include "jbig2/jbig2.h"
#include "jbig2/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 24)) return 0;
  uint32_t gl = uint32_t(data[0]) << 8 | data[1];
  const uint8_t* rest = data + 2;
  uint32_t restSize = uint32_t(size - 2);
  if (gl > restSize) gl = restSize;
  const uint8_t* globals = rest;
  const uint8_t* stream = rest + gl;
  uint32_t streamSize = restSize - gl;
  jbig2::DecodeLimits limits;
  limits.maxLiveBytes = 64u << 20;
  limits.maxWork = uint64_t(1) << 24;
  jbig2::ScopedDecode scope(jbig2::systemHeap(), limits);
  try {
    jbig2::Segment** segs = nullptr;
    uint32_t count = 0;
    uint8_t* bits = nullptr;
    uint32_t w = 0, h = 0;
    if (jbig2::decodeImage(gl ? globals : nullptr, gl, stream, streamSize, 0, &segs, &count, &bits, &w, &h) == 0) {
      volatile uint8_t sink = 0;
      uint64_t n = uint64_t(h) * ((w + 7) / 8);
      for (uint64_t i = 0; i < n; i += 97) sink = uint8_t(sink ^ bits[i]);
      jbig2::release(bits);
      bits = nullptr;
      if (jbig2::decodeImage(nullptr, 0, stream, streamSize, 1, &segs, &count, &bits, &w, &h) == 0)
        jbig2::release(bits);
      jbig2::releaseGlobalSegments(segs, count);
    }
  } catch (const lumora::error&) {
  }
  uint32_t a = 0, b = 0;
  jbig2::findGlobalSegmentsEnd(stream, streamSize, &a, &b);
  jbig2::findPageSegments(stream, streamSize, 1, &a, &b);
  return 0;
}

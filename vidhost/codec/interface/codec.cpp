#include "codec/interface/codec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "codec/common/stabilizer.h"
#include "codec/common/stream_parser.h"
#include "codec/decoder/h264_decoder.h"
#include "codec/encoder/h264_encoder.h"

namespace TLXVC {

int64_t DefaultLogCallback(int32_t level, int32_t indent, const char* format, va_list args) {
  const char* prefix = level <= 1 ? "[ERR]: " : level == 2 ? "[WRN]: " : level == 3 ? "[inf]: " : "[dbg]: ";
  fputs(prefix, stdout);
  printf("%*s", indent, "");
  vprintf(format, args);
  fputc('\n', stdout);
  fflush(stdout);
  return 0;
}

int32_t SetLogCallback(LogSink* sink, LogCallback callback) {
  if (!sink) return kErrArgument;
  sink->callback = callback ? callback : DefaultLogCallback;
  return kOk;
}

int32_t Log(const LogSink* sink, int32_t level, const char* format, ...) {
  if (!sink || !format) return kErrArgument;
  if (level <= sink->maxLevel && sink->callback) {
    va_list args;
    va_start(args, format);
    sink->callback(level, sink->indent * 2, format, args);
    va_end(args);
  }
  return kOk;
}

int32_t AlignedAlloc(void*, void** out, int32_t size) {
  if (!out) return kErrArgument;
  *out = nullptr;
  if (size < 0) return kErrNoMemory;
  uint8_t* block = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(size) + 64));
  if (!block) return kErrNoMemory;
  uintptr_t addr = reinterpret_cast<uintptr_t>(block);
  uintptr_t distance = 64 - (addr & 63);  // a full 64 when already aligned
  uint8_t* aligned = block + distance;
  aligned[-1] = static_cast<uint8_t>(distance);
  *out = aligned;
  return kOk;
}

int32_t AlignedFree(void*, void** cursor) {
  if (!cursor || !*cursor) return kErrArgument;
  uint8_t* aligned = static_cast<uint8_t*>(*cursor);
  free(aligned - aligned[-1]);
  *cursor = nullptr;
  return kOk;
}

int32_t PlainAlloc(void*, void** out, int32_t size) {
  if (!out) return kErrArgument;
  *out = size >= 0 ? calloc(1, static_cast<size_t>(size) + (size == 0)) : nullptr;
  return *out ? kOk : kErrNoMemory;
}

int32_t PlainFree(void*, void** cursor) {
  if (!cursor || !*cursor) return kErrArgument;
  free(*cursor);
  *cursor = nullptr;
  return kOk;
}

IEncoder* CreateEncoder(EncoderListener* listener, int32_t type, LogCallback log) {
  if (type != kTypeEncoder) return nullptr;
  return new (std::nothrow) H264Encoder(listener, log);
}

IDecoder* CreateDecoder(DecoderListener* listener, int32_t type, LogCallback log) {
  if (type != kTypeDecoder) return nullptr;
  return new (std::nothrow) H264Decoder(listener, log);
}

StreamParser* CreateType1(int32_t type) {
  if (type != kTypeStreamParser) return nullptr;
  return new (std::nothrow) StreamParser();
}

Stabilizer* CreateStabilizer() { return new (std::nothrow) Stabilizer(); }

void ReleaseEncoder(IEncoder* encoder) { delete encoder; }
void ReleaseDecoder(IDecoder* decoder) { delete decoder; }
void ReleaseType1(StreamParser* parser) { delete parser; }
void ReleaseStabilizer(Stabilizer* stabilizer) { delete stabilizer; }

}  // namespace TLXVC

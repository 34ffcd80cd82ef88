// Fuzz target: the encoder driven by its input. Opcodes set any option id to
// any value (sizes are kept small enough to allocate), set per-picture
// controls, call Init, Uninit and FlushFrames, and add small pictures of
// any size, stride and four-character code with samples from the input;
// one opcode sets QP 1..51 with MIN_QP 0, a small MAX_NALU_SIZE, a profile
// (CAVLC or CABAC slices; High with Intra 8x8 and the 8x8 transform) and a
// SPEED (which picks the candidates and the decision metric), another turns on loss-aware coding with
// any loss rate, concealment and round trip (the feedback lists are array
// controls).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "codec/interface/codec.h"

namespace {

struct Drain : TLXVC::EncoderListener {
  TLXVC::IEncoder* encoder = nullptr;
  int32_t OnNalReady() override {
    TLXVC::NalRecord r;
    while (encoder->GetNalu(&r) == 0) {
      // Every unit starts with its start code and lies in one piece.
      if (r.length < 4 || r.data[0] != 0 || r.data[1] != 0 || r.data[2] != 0 || r.data[3] != 1) __builtin_trap();
      volatile uint8_t last = r.data[r.length - 1];
      (void)last;
    }
    return 0;
  }
  int32_t OnFrameReady() override {
    TLXVC::OutputPicture p{};
    while (encoder->GetFrame(&p) == 0) {
      volatile uint8_t a = p.data[p.cropTop * p.stride + p.cropLeft];
      (void)a;
    }
    return 0;
  }
};

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
};

constexpr uint32_t kFourccs[4] = {0x30323449 /* I420 */, 0x3231564E /* NV12 */, 0x3132564E /* NV21 */, 0x59565955};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in{data, size};
  Drain drain;
  const bool listen = (in.Byte() & 1) != 0;
  TLXVC::IEncoder* e = TLXVC::CreateEncoder(listen ? &drain : nullptr, 2, nullptr);
  if (!e) return 0;
  drain.encoder = e;
  TLXVC::IOptions* o = e->GetOptions();
  o->SetInt(1, 16 + (in.Byte() % 64));
  o->SetInt(2, 16 + (in.Byte() % 64));
  int pictures = 0;
  std::vector<uint8_t> buffer;
  while (in.n > 0 && pictures < 12) {
    const uint8_t op = in.Byte();
    const int32_t id = in.Byte() % 70;
    switch (op % 8) {
      case 0:
      case 1: {  // any option, any value; sizes stay allocatable
        int32_t v = in.Int();
        if (id == 1 || id == 2) v = static_cast<int32_t>(static_cast<uint32_t>(v) % 300) - 20;
        o->SetInt(id, v);
        o->SetBool(id, v);
        break;
      }
      case 2: {
        uint32_t bits = static_cast<uint32_t>(in.Int());
        float f;
        memcpy(&f, &bits, sizeof(f));
        o->SetFloat(id, f);
        break;
      }
      case 3: {  // array controls with any ids
        const int32_t count = in.Byte() % 40;
        o->SetArraySize(id, count);
        for (int32_t i = 0; i < count; ++i) o->SetArrayElement(id, i, static_cast<int8_t>(in.Byte()));
        break;
      }
      case 4:
        if (id < 30) {
          e->Init();
        } else if (id < 40) {  // loss-aware coding with any loss rate, concealment and round trip
          const std::string keys = "LARDO 1 LOSS_PROB " + std::to_string(in.Byte() / 255.0) +
                                   " CONCEALMENT_MODE " + std::to_string(in.Byte() % 5) +
                                   " CONCEALMENT_GRANULARITY " + std::to_string(in.Byte() % 20) +
                                   " CONCEALMENT_FILTER_MV " + std::to_string(in.Byte() & 1) + " RTT_MAX " +
                                   std::to_string(static_cast<int8_t>(in.Byte()) % 30) + " LARDO_TEMP_INTEG " +
                                   std::to_string((in.Byte() % 3) * 0.5);
          o->ParseString(keys.c_str(), nullptr, 0);
        } else {  // the coding ranges: any QP with MIN_QP 0, small NAL unit limits, each profile and SPEED
          static const char* const kProfiles[3] = {"baseline", "main", "high"};
          const std::string keys = "QP " + std::to_string(1 + in.Byte() % 51) + " MIN_QP 0 MAX_NALU_SIZE " +
                                   std::to_string(40 + 8 * in.Byte()) + " H264_PROFILE " + kProfiles[in.Byte() % 3] +
                                   " SPEED " + std::to_string(in.Byte() % 16);
          o->ParseString(keys.c_str(), nullptr, 0);
        }
        break;
      case 5:
        if (id & 1)
          e->FlushFrames();
        else
          e->Uninit();
        break;
      default: {  // a picture
        const int32_t w = 1 + in.Byte() % 96, h = 1 + in.Byte() % 80;
        const int32_t stride = w + in.Byte() % 16;
        const uint32_t fourcc = kFourccs[in.Byte() % 4];
        buffer.assign(static_cast<size_t>(stride) * h * 2 + 64, 0);
        for (size_t i = 0; i < buffer.size() && in.n; i += 1 + in.Byte() % 64) buffer[i] = in.Byte();
        TLXVC::InputPicture pic{};
        pic.y = buffer.data();
        pic.u = buffer.data() + static_cast<size_t>(stride) * h;
        pic.v = pic.u + static_cast<size_t>(stride / 2) * ((h + 1) / 2);
        pic.width = w;
        pic.height = h;
        pic.stride = stride;
        pic.timeMs = pictures * 33;
        pic.fourcc = fourcc;
        e->AddFrame(&pic);
        ++pictures;
        break;
      }
    }
  }
  e->FlushFrames();
  e->Uninit();
  TLXVC::ReleaseEncoder(e);
  return 0;
}

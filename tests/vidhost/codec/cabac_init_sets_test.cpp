// The CABAC initialisation sets of cabac_init_idc 1 and 2, checked against
// ffmpeg: the bins our decoder reads from an x264 stream (which always uses
// set 0) are arithmetic-coded again with contexts initialised from set 1 or
// 2, the slice headers are rewritten to name that set, and ffmpeg must
// decode the new stream to the same pictures as the original. Any context
// whose initial state differs from the standard's desynchronises ffmpeg.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "codec/common/cabac_tables.h"
#include "codec/common/stream_parser.h"
#include "codec/decoder/cabac_decoder.h"
#include "codec/encoder/bit_writer.h"
#include "codec/encoder/cabac_writer.h"
#include "decoder_harness.h"

namespace {

struct Bin {
  uint8_t kind;  // 0 decision, 1 bypass, 2 terminate
  uint16_t ctx;
  uint8_t value;
};

// Collects the bins of every slice, in decoding order.
class Recorder : public TLXVC::CabacBinObserver {
 public:
  void Restart() override { slices.emplace_back(); }
  void Decision(int32_t ctx, uint32_t bin) override { Add(0, ctx, bin); }
  void Bypass(uint32_t bin) override { Add(1, 0, bin); }
  void Terminate(uint32_t bin) override { Add(2, 0, bin); }
  std::vector<std::vector<Bin>> slices;

 private:
  void Add(uint8_t kind, int32_t ctx, uint32_t bin) {
    if (!slices.empty())
      slices.back().push_back(Bin{kind, static_cast<uint16_t>(ctx), static_cast<uint8_t>(bin)});
  }
};

// The codec's bit writer with bit-at-a-time calls for the rewritten slice
// header; Bytes() stores the pending bits (byte-aligned by the caller) and
// gives everything written so far.
class BitWriter {
 public:
  BitWriter() {
    w_ = TLXVC::BitWriter{};
    w_.Allocate(1 << 22, nullptr);
  }
  ~BitWriter() { w_.Release(nullptr); }
  BitWriter(const BitWriter&) = delete;
  BitWriter& operator=(const BitWriter&) = delete;
  void Put(uint32_t bit) { w_.PutBits(1, bit & 1); }
  void PutBits(uint32_t v, int count) {
    if (count > 0) w_.PutBits(count, v);
  }
  void Ue(uint32_t v) { w_.PutUe(v); }
  bool Aligned() const { return w_.ByteAligned(); }
  std::vector<uint8_t> Bytes() {
    w_.AlignAndFlush(0);
    EXPECT_FALSE(w_.overflow);
    return std::vector<uint8_t>(w_.start, w_.cur);
  }

 private:
  TLXVC::BitWriter w_;
};

std::vector<uint8_t> Unescape(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (size_t i = 0; i < n; ++i) {
    if (zeros >= 2 && p[i] == 3) {
      zeros = 0;
      continue;
    }
    zeros = p[i] == 0 ? zeros + 1 : 0;
    out.push_back(p[i]);
  }
  return out;
}

// A NAL unit with start code, escaped by the codec's NAL writer.
std::vector<uint8_t> FrameNal(const std::vector<uint8_t>& rbsp) {
  TLXVC::BitWriter out{};
  out.Allocate(static_cast<int32_t>(rbsp.size() + rbsp.size() / 2 + 16), nullptr);
  TLXVC::NalRecord record{};
  TLXVC::NalWriter nal{};
  nal.Begin(rbsp.data(), &out, &record);
  nal.Escape(rbsp.data() + rbsp.size());
  EXPECT_FALSE(out.overflow);
  std::vector<uint8_t> unit(record.data, record.data + record.length);
  out.Release(nullptr);
  return unit;
}

int UeBits(uint32_t v) {
  int len = 0;
  while (((v + 1) >> len) > 1) ++len;
  return 2 * len + 1;
}
int SeBits(int32_t v) { return UeBits(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }

// Rewrites the P slices of an Annex B stream to cabac_init_idc `set`, with
// their slice data re-encoded from the recorded bins. Empty on failure.
std::vector<uint8_t> Reencode(const std::vector<uint8_t>& stream, const std::vector<std::vector<Bin>>& bins,
                              uint32_t set) {
  TLXVC::StreamParser parser;
  parser.dropEmulation = 0;
  std::vector<uint8_t> out;
  size_t sliceIndex = 0;
  for (const auto& unit : codectest::SplitNals(stream)) {
    const size_t sc = unit[2] == 1 ? 3 : 4;
    std::vector<uint8_t> rbsp = Unescape(unit.data() + sc, unit.size() - sc);
    std::vector<uint8_t> parsed = rbsp;
    int32_t refIdc = 0, type = 0, eff = 0;
    parser.ParseNalUnit(parsed.data(), static_cast<int32_t>(parsed.size()), &refIdc, &type, &eff);
    if (type != 1 && type != 5) {
      out.insert(out.end(), unit.begin(), unit.end());
      continue;
    }
    if (sliceIndex >= bins.size()) return {};
    const std::vector<Bin>& slice = bins[sliceIndex++];
    const TLXVC::SliceRecord& s = parser.slice;
    const TLXVC::PicParamSet* pps = parser.GetPpsForSlice(&s);
    if (!pps) return {};
    if (s.slice_type % 5 != 0) {  // I slices have no cabac_init_idc
      out.insert(out.end(), unit.begin(), unit.end());
      continue;
    }
    // cabac_init_idc is followed by slice_qp_delta and the deblocking fields.
    int tail = SeBits(s.slice_qp_delta);
    if (pps->deblocking_filter_control_present_flag) {
      tail += UeBits(s.disable_deblocking_filter_idc);
      if (s.disable_deblocking_filter_idc != 1)
        tail += SeBits(s.slice_alpha_c0_offset_div2) + SeBits(s.slice_beta_offset_div2);
    }
    const int idcEnd = s.headerBits - tail;
    const int idcStart = idcEnd - UeBits(s.cabac_init_idc);
    auto bitAt = [&](int i) { return (rbsp[static_cast<size_t>(i) / 8] >> (7 - i % 8)) & 1u; };
    BitWriter w;
    for (int i = 0; i < idcStart; ++i) w.Put(bitAt(i));
    w.Ue(set);
    for (int i = idcEnd; i < s.headerBits; ++i) w.Put(bitAt(i));
    while (!w.Aligned()) w.Put(1);  // cabac_alignment_one_bit
    uint8_t states[TLXVC::kCabacContexts];
    TLXVC::InitCabacContexts(states, static_cast<int32_t>(s.slice_type), static_cast<int32_t>(set),
                             26 + pps->pic_init_qp_minus26 + s.slice_qp_delta);
    // The codec's arithmetic coder behind the header; a terminate bin 0
    // is the end-of-slice context's decision, the final 1 the flush.
    std::vector<uint8_t> data = w.Bytes();
    const size_t header = data.size();
    data.resize(header + 2 * rbsp.size() + 64);
    TLXVC::CabacWriter enc;
    enc.Start(data.data() + header, data.data() + data.size());
    bool finished = false;
    for (const Bin& b : slice) {
      if (finished) return {};  // bins after the end (I_PCM) are not re-encoded
      if (b.kind == 0) {
        enc.Decision(states + b.ctx, b.value);
      } else if (b.kind == 1) {
        enc.Bypass(b.value);
      } else if (b.value == 0) {
        enc.Decision(states + TLXVC::kCabacEndOfSlice, 0);
      } else {
        enc.Finish(states + TLXVC::kCabacEndOfSlice);
        finished = true;
      }
    }
    if (!finished || enc.overflow) return {};
    data.resize(static_cast<size_t>(enc.last + 1 - data.data()));
    const std::vector<uint8_t> coded = FrameNal(data);
    out.insert(out.end(), coded.begin(), coded.end());
  }
  return sliceIndex == bins.size() ? out : std::vector<uint8_t>();
}

struct SetCase {
  const char* name;
  const char* args;
};

class CabacInitSets : public ::testing::TestWithParam<SetCase> {};

TEST_P(CabacInitSets, ReencodedSlicesDecodeInFfmpegToTheSamePictures) {
  const SetCase& c = GetParam();
  const std::string path = codectest::MakeX264Stream(c.name, 320, 240, 6, c.args);
  if (path.empty()) GTEST_SKIP() << "x264 or ffmpeg not available";
  const auto original = codectest::ReadFile(path);
  const auto expected = codectest::FfmpegMd5s(path);
  remove(path.c_str());
  Recorder rec;
  TLXVC::SetCabacBinObserver(&rec);
  const auto ours = codectest::DecodeStream(original);
  TLXVC::SetCabacBinObserver(nullptr);
  ASSERT_EQ(ours.md5s, expected);
  for (uint32_t set : {1u, 2u}) {
    const auto stream = Reencode(original, rec.slices, set);
    ASSERT_FALSE(stream.empty());
    const std::string out = std::string("/tmp/hn_codec_") + std::to_string(getpid()) + "_set" + std::to_string(set) +
                            "_" + c.name + ".264";
    FILE* f = fopen(out.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(stream.data(), 1, stream.size(), f);
    fclose(f);
    EXPECT_EQ(codectest::FfmpegMd5s(out), expected) << "set " << set;
    EXPECT_EQ(codectest::DecodeStream(stream).md5s, expected) << "set " << set;
    remove(out.c_str());
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, CabacInitSets,
                         ::testing::Values(SetCase{"sets_main", "--profile main --bframes 0 --ref 3 --partitions all --crf 20 --aq-mode 2"},
                                           SetCase{"sets_high", "--profile high --bframes 0 --8x8dct --ref 2 --qp 30"},
                                           SetCase{"sets_detail", "--profile high --bframes 0 --8x8dct --partitions all --crf 4 --aq-mode 1"}),
                         [](const ::testing::TestParamInfo<SetCase>& i) { return std::string(i.param.name); });

// An engine that stops on a terminating bin of 1 stands where the encoder's
// flush ended, so the bytes written after it (I_PCM samples) are found
// there, and a restart on them decodes what was coded after them.
TEST(CabacEngine, TerminationPositionAndRestart) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 50; ++trial) {
    uint8_t enc[8], dec[8];
    for (int i = 0; i < 8; ++i) enc[i] = dec[i] = static_cast<uint8_t>(rng() % 128);
    std::vector<std::pair<int, uint32_t>> bins;
    const int n = 1 + static_cast<int>(rng() % 200);
    // The codec's arithmetic coder; the terminate bin is the decision of a
    // state with pStateIdx 63 and valMPS 0.
    auto code = [](const std::function<void(TLXVC::CabacWriter*, uint8_t*)>& bins) {
      std::vector<uint8_t> out(4096);
      TLXVC::CabacWriter e;
      e.Start(out.data(), out.data() + out.size());
      uint8_t term = 126;
      bins(&e, &term);
      e.Finish(&term);
      EXPECT_FALSE(e.overflow);
      out.resize(static_cast<size_t>(e.last + 1 - out.data()));
      return out;
    };
    std::vector<uint8_t> data = code([&](TLXVC::CabacWriter* e, uint8_t* term) {
      for (int i = 0; i < n; ++i) {
        const int ctx = static_cast<int>(rng() % 8);
        const uint32_t bin = rng() % 3 == 0;
        bins.emplace_back(ctx, bin);
        if (i % 17 == 5)
          e->Bypass(bin);
        else
          e->Decision(enc + ctx, bin);
        if (i % 23 == 7) e->Decision(term, 0);
      }
    });
    const size_t pcmAt = data.size();
    for (int i = 0; i < 384; ++i) data.push_back(static_cast<uint8_t>(i * 7 + trial));
    const std::vector<uint8_t> tailBytes = code([](TLXVC::CabacWriter* e, uint8_t*) {
      uint8_t st = 20;
      for (int i = 0; i < 30; ++i) e->Decision(&st, i % 5 == 0);
    });
    data.insert(data.end(), tailBytes.begin(), tailBytes.end());

    TLXVC::CabacDecoder d;
    d.Init(data.data(), static_cast<int32_t>(data.size()));
    d.contexts = dec;
    for (int i = 0; i < n; ++i) {
      const uint32_t got = (i % 17 == 5) ? d.Bypass() : d.Decision(dec + bins[i].first);
      ASSERT_EQ(got, bins[i].second) << "trial " << trial << " bin " << i;
      if (i % 23 == 7) {
        ASSERT_EQ(d.Terminate(), 0u);
      }
    }
    ASSERT_EQ(d.Terminate(), 1u);
    ASSERT_EQ(d.BytePosition(), data.data() + pcmAt) << "trial " << trial;
    const uint8_t* after = d.BytePosition() + 384;
    d.Init(after, static_cast<int32_t>(data.data() + data.size() - after));
    uint8_t st = 20;
    for (int i = 0; i < 30; ++i) ASSERT_EQ(d.Decision(&st), i % 5 == 0 ? 1u : 0u) << "after restart " << i;
    EXPECT_EQ(d.Terminate(), 1u);
    EXPECT_LE(d.overrun, 3);  // only the look-ahead reads past the data
  }
}

}  // namespace

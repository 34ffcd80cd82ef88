// Ephemeris assistance (command 710) records checked, stored in the
// assistance store, taken into the SV table and decoded, per record; beside
// librtklib's decode_frame on the same ephemerides' subframes 1 to 3.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "satdata/assist/assist_store.h"
#include "satdata/nvrec_bytes.h"
#include "satdata/orbit/eph_words.h"
#include "shell/engine/assist_input.h"
#include "solution/agps/agpsmgr.h"
#include "solution/engine_ctx.h"
#include "tools/chipsim/rinex_nav.h"
#ifdef HN_HAVE_RTKLIB
#include "navcore/rtklib_oracle.h"
#endif

namespace {

// The 24 words are words 3 to 10 of subframes 1, 2 and 3, eight per subframe, in that order.
struct Eph {
  int sv;
  int week;
  uint32_t words[24];
};

// Reads the navigation file once and keeps each of its ephemerides, so one SV may appear several
// times. A failed read leaves the vector empty, which both benchmarks test before starting.
const std::vector<Eph>& ephemerides() {
  static std::vector<Eph> out = [] {
    std::vector<Eph> v;
    rinex::NavFile nav;
    if (!rinex::read_nav(std::string(HN_TESTDATA_DIR) + "/gnss/0759-2005-092.05n", &nav)) return v;
    for (const rinex::Ephemeris& e : nav.eph) {
      Eph x{e.prn, static_cast<int>(e.week), {}};
      rinex::eph_words(e, x.words);
      v.push_back(x);
    }
    return v;
  }();
  return out;
}

void BM_Assist710CheckStoreDecode(benchmark::State& state) {
  const std::vector<Eph>& set = ephemerides();
  if (set.empty()) {
    state.SkipWithError("test data absent");
    return;
  }
  ruk_engine_ctx* c = Core_Context_Bind();
  agpsmgr_init();
  std::vector<std::vector<uint8_t>> records;
  for (const Eph& e : set) {
    // The record is an 8-byte head followed by 24 words of 4 bytes, 8 + 96 = 104; head bytes not
    // set below stay zero.
    std::vector<uint8_t> r(104, 0);
    nvb::put16(r.data(), 710);
    r[4] = static_cast<uint8_t>(e.sv);
    for (int i = 0; i < 24; ++i) nvb::put32(r.data() + 8 + 4 * i, e.words[i]);
    records.push_back(r);
  }
  size_t k = 0;
  for (auto _ : state) {
    const Eph& e = set[k];
    if (assist_input_record(records[k].data(), 104) != 1) state.SkipWithError("refused");
    eph_params p{};
    int32_t age;
    // The words are taken back from the SV table rather than from the record, so the decode
    // depends on what the input step left there. SV numbers start at 1 and slots at 0: SV 5 is
    // eph[4].
    const eph_raw raw = eph_from_slot(c->sv_table->eph[e.sv - 1]);
    eph_decode(static_cast<int16_t>(e.week), 0, 0, &age, &raw, nullptr, &p);
    benchmark::DoNotOptimize(p);
    // Wraps around, so successive iterations use different records and any iteration count works.
    if (++k == set.size()) k = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Assist710CheckStoreDecode);

#ifdef HN_HAVE_RTKLIB
// Subframe `id` (1..3) of the words as the 30 bytes decode_frame reads:
// TLM, HOW (with the id) and words 3..10, 24 bits each.
void frame_bytes(const uint32_t words[24], int id, unsigned char out[30]) {
  // The id sits just above the two lowest bits of the 24-bit HOW, so id 2 gives 8; the rest of
  // that word stays zero.
  uint32_t w[10] = {0x8B0000u, static_cast<uint32_t>(id) << 2};
  // Subframe 3 takes words[16] to words[23]; the mask keeps the 24 data bits.
  for (int i = 0; i < 8; ++i) w[2 + i] = words[(id - 1) * 8 + i] & 0xFFFFFFu;
  for (int i = 0; i < 10; ++i) {
    // Most significant byte first, with no parity bits: 10 words of 3 bytes fill the 30.
    out[3 * i] = static_cast<unsigned char>(w[i] >> 16);
    out[3 * i + 1] = static_cast<unsigned char>(w[i] >> 8);
    out[3 * i + 2] = static_cast<unsigned char>(w[i]);
  }
}

void BM_RtklibDecodeFrame(benchmark::State& state) {
  const std::vector<Eph>& set = ephemerides();
  if (set.empty()) {
    state.SkipWithError("test data absent");
    return;
  }
  std::vector<std::vector<unsigned char>> frames;
  for (const Eph& e : set) {
    // Three frames of 30 bytes back to back, with subframe 2 starting at byte 30.
    std::vector<unsigned char> f(90);
    for (int id = 1; id <= 3; ++id) frame_bytes(e.words, id, f.data() + 30 * (id - 1));
    frames.push_back(f);
  }
  static rtk_eph eph;
  static double alm[64 * 64];  // room for the library's almanac records (unused for subframes 1-3)
  double ion[8], utc[4];
  int leaps = 0;
  size_t k = 0;
  for (auto _ : state) {
    // All three subframes go into the same eph, since each carries only part of the ephemeris.
    for (int id = 0; id < 3; ++id)
      benchmark::DoNotOptimize(decode_frame(frames[k].data() + 30 * id, &eph, alm, ion, utc, &leaps));
    benchmark::DoNotOptimize(eph);
    if (++k == frames.size()) k = 0;
  }
  // One item is a whole ephemeris of three subframes, which matches one record in the other
  // benchmark.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RtklibDecodeFrame);
#endif

}  // namespace

// The 4x4 directional intra predictions (H.264 8.3.1.2) as lookups into
// an edge run and its two- and three-tap runs: one index table per mode.
#pragma once

#include <cstdint>
#include <cstring>

namespace TLXVC {
namespace intra4x4 {

// The 4x4 edge run s[0..15]: p[-1, 3] four times, p[-1, 2], p[-1, 1],
// p[-1, 0], the corner, then p[0..7, -1]. Run index k + 3 holds edge sample
// k of e = L3 L2 L1 L0 C T0 .. T7. After the run (offset 16) comes the
// two-tap run (s[i] + s[i+1] + 1) >> 1 and after that (offset 32) the
// three-tap run (s[i] + 2 s[i+1] + s[i+2] + 2) >> 2, the last sample
// repeated past the end.
constexpr int Raw(int k) { return k + 3; }
constexpr int Two(int i) { return 16 + i + 3; }
constexpr int Three(int i) { return 32 + i + 3; }

// Where sample (x, y) of mode 3 .. 8 (and the copies of modes 0 and 1)
// comes from, by the formulas of 8.3.1.2.
constexpr int Source(int mode, int x, int y) {
  switch (mode) {
    case 0: return Raw(5 + x);
    case 1: return Raw(3 - y);
    case 3: return Three(5 + x + y);
    case 4: return Three(3 + x - y);
    case 5: {
      const int z = 2 * x - y, a = x - (y >> 1);
      if (z >= 0) return (z & 1) ? Three(3 + a) : Two(4 + a);
      return z == -1 ? Three(3) : Three(4 - y + 2 * x);
    }
    case 6: {
      const int z = 2 * y - x, b = y - (x >> 1);
      if (z >= 0) return (z & 1) ? Three(3 - b) : Two(3 - b);
      return z == -1 ? Three(3) : Three(2 + x - 2 * y);
    }
    case 7: {
      const int i = x + (y >> 1);
      return (y & 1) ? Three(5 + i) : Two(5 + i);
    }
    case 8: {
      const int z = x + 2 * y, b = y + (x >> 1);
      if (z > 5) return Raw(0);
      if (z == 5) return Three(-1);
      return (z & 1) ? Three(1 - b) : Two(2 - b);
    }
    default: return 0;
  }
}

// at: the source of each sample, raster order. runRows: bit y set when row
// y of the mode reads four consecutive entries (a single 4-byte copy).
struct RunIndexTable {
  uint8_t at[9][16];
  uint8_t runRows[9];
};
constexpr RunIndexTable MakeRunIndexTable() {
  RunIndexTable t{};
  for (int m = 0; m < 9; ++m)
    for (int y = 0; y < 4; ++y) {
      bool run = true;
      for (int x = 0; x < 4; ++x) {
        t.at[m][4 * y + x] = static_cast<uint8_t>(Source(m, x, y));
        run = run && Source(m, x, y) == Source(m, 0, y) + x;
      }
      if (run) t.runRows[m] = static_cast<uint8_t>(t.runRows[m] | (1 << y));
    }
  return t;
}

}  // namespace intra4x4

constexpr intra4x4::RunIndexTable kIntra4x4Runs = intra4x4::MakeRunIndexTable();

namespace intra4x4 {

// The 4x4 block of mode M from its edge runs, the lookups fixed at compile
// time: rows of consecutive entries (every row of modes 0, 3, 4 and 7) are
// copied whole, the others sample by sample.
template <int M>
inline void EmitRuns(uint8_t* d, int32_t ds, const uint8_t* runs) {
  constexpr const uint8_t* index = kIntra4x4Runs.at[M];
#pragma GCC unroll 4
  for (int y = 0; y < 4; ++y) {
    if (kIntra4x4Runs.runRows[M] & (1u << y)) {
      memcpy(d + y * ds, runs + index[4 * y], 4);
    } else {
      const uint8_t row[4] = {runs[index[4 * y]], runs[index[4 * y + 1]], runs[index[4 * y + 2]],
                              runs[index[4 * y + 3]]};
      memcpy(d + y * ds, row, 4);
    }
  }
}

// The block of a directional mode (0, 1, 3 .. 8; others as mode 0) from the
// 48 run bytes.
inline void Emit(int32_t mode, uint8_t* d, int32_t ds, const uint8_t* runs) {
  switch (mode) {
    case 1: return EmitRuns<1>(d, ds, runs);
    case 3: return EmitRuns<3>(d, ds, runs);
    case 4: return EmitRuns<4>(d, ds, runs);
    case 5: return EmitRuns<5>(d, ds, runs);
    case 6: return EmitRuns<6>(d, ds, runs);
    case 7: return EmitRuns<7>(d, ds, runs);
    case 8: return EmitRuns<8>(d, ds, runs);
    default: return EmitRuns<0>(d, ds, runs);
  }
}

}  // namespace intra4x4

}  // namespace TLXVC

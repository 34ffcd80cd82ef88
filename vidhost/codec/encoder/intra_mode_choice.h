// The choice of an intra 4x4 (8x8) prediction mode from the nine modes'
// SADs, for a block with every neighbour there: the mode of least cost
// 16 * SAD, the most probable mode's bits (kMostProbableSaving * lambda)
// taken back; on a tie DC wins over vertical, vertical over horizontal and
// a later mode only when strictly cheaper.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TLXVC {

// Bits a block saves when its mode is the most probable one.
constexpr int32_t kMostProbableSaving = 3;
// Bits of an Intra 4x4 macroblock's sixteen mode codes before the most
// probable ones are taken back (kMostProbableSaving per block).
constexpr int32_t kModeBits4x4 = 76;
// Bits of an Intra 8x8 macroblock's four mode codes with
// transform_size_8x8_flag, likewise.
constexpr int32_t kModeBits8x8 = 28;
// Bits of the shortest Intra 16x16 mode code.
constexpr int32_t kShortestModeBits16x16 = 3;
// The surcharge in bits of an intra macroblock in a P slice (1 elsewhere).
constexpr int32_t kIntraSurchargeP = 5;

namespace intra_choice {

// The tie rule's order of the nine modes (DC, vertical, horizontal, then
// the rest): a cost scaled by 16 plus its mode's rank orders the modes as
// the rule does, the rank in the low four bits.
constexpr int32_t kTieRank[9] = {1, 2, 0, 3, 4, 5, 6, 7, 8};
constexpr int8_t kModeOfTieRank[9] = {2, 0, 1, 3, 4, 5, 6, 7, 8};

}  // namespace intra_choice

// The mode for sads[0..8] (each at most 16 * 255) with most probable mode
// mpm (0 .. 8) and the block's lambda; its cost, 16 * SAD less the saving
// when it is the most probable mode, goes to *cost.
inline int32_t CheapestOfNine(const int32_t sads[9], int32_t mpm, int32_t lambda, int32_t* cost) {
  using intra_choice::kTieRank;
  const int32_t saving = 16 * kMostProbableSaving * lambda;
#if defined(__SSE2__)
  // The least 16 * SAD + rank with no bits taken back: modes 0 .. 7 in
  // signed 16-bit lanes (a SAD is at most 16 * 255, so the key fits once
  // moved down by 0x8000) by three halvings, then mode 8. The most probable
  // mode, its bits taken back, then wins when its key is the lower one: a
  // mode other than it has its key unchanged, and its own key only falls.
  const __m128i packed = _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sads)),
                                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(sads + 4)));
  __m128i keys = _mm_add_epi16(
      _mm_slli_epi16(packed, 4),
      _mm_setr_epi16(static_cast<int16_t>(kTieRank[0] - 0x8000), static_cast<int16_t>(kTieRank[1] - 0x8000),
                     static_cast<int16_t>(kTieRank[2] - 0x8000), static_cast<int16_t>(kTieRank[3] - 0x8000),
                     static_cast<int16_t>(kTieRank[4] - 0x8000), static_cast<int16_t>(kTieRank[5] - 0x8000),
                     static_cast<int16_t>(kTieRank[6] - 0x8000), static_cast<int16_t>(kTieRank[7] - 0x8000)));
  keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, 0x4e));
  keys = _mm_min_epi16(keys, _mm_shuffle_epi32(keys, 0xb1));
  keys = _mm_min_epi16(keys, _mm_shufflelo_epi16(keys, 0xb1));
  int32_t least = (_mm_cvtsi128_si32(keys) & 0xffff) ^ 0x8000;
  const int32_t key8 = 16 * sads[8] + kTieRank[8];
  least = key8 < least ? key8 : least;
  const int32_t keyMpm = 256 * sads[mpm] + kTieRank[mpm] - saving;
  // Both keys carry the rank in their low four bits (the saving is a
  // multiple of 16).
  const int32_t rank = (keyMpm < 256 * (least >> 4) + (least & 15) ? keyMpm : least) & 15;
#else
  int32_t key = 0x7fffffff;
#pragma GCC unroll 9
  for (int32_t k = 0; k < 9; ++k) {
    const int32_t ordered = 256 * sads[k] + kTieRank[k] - (k == mpm ? saving : 0);
    key = ordered < key ? ordered : key;
  }
  const int32_t rank = key & 15;
#endif
  const int32_t choice = intra_choice::kModeOfTieRank[rank];
  *cost = 16 * sads[choice] - (choice == mpm ? kMostProbableSaving * lambda : 0);
  return choice;
}

}  // namespace TLXVC

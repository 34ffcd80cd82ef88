// CABAC slice data of P and I slices: the syntax elements of a macroblock
// with their binarizations and context selection. Parsed values land in the
// same macroblock record as for CAVLC, and the shared reconstruction does
// the rest.
#include <cstring>

#include "codec/decoder/mb_parse.h"
#include "codec/decoder/slice_decoder.h"
#include "codec/kernels/transform.h"

namespace TLXVC {

namespace {

// Levels are kept as parsed; the reconstruction dequantises them.
struct UnitScale {
  // Sixty-four entries let one table serve the 4x4 blocks and the 8x8 blocks alike.
  int32_t v[64];
  UnitScale() {
    for (int32_t& x : v) x = 16;
  }
};
const UnitScale kUnitScale;
// Scan for the four chroma DC levels: they are stored in the order they are parsed.
const uint8_t kIdentity4[4] = {0, 1, 2, 3};

// One bit per coded block, 27 in total: 0-15 are the luma 4x4 blocks in raster order, 16-19 and
// 20-23 the AC blocks of the two chroma components, 24 the Intra16x16 DC block, 25 and 26 the
// chroma DC blocks. ReadResidualCabac sets and reads the same layout.
constexpr uint32_t kCbfAll = 0x07FFFFFFu;
// The longest legal code: 52 one bins map to a delta of -26.
constexpr int32_t kMaxQpDeltaBins = 52;
// Bounds the unary loop on damaged data; the real limit, the slice's reference count, is checked
// by the caller.
constexpr int32_t kMaxRefIdxBins = 32;

inline int16_t Clamp16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

}  // namespace

// Null when there is no usable left neighbour. The column test comes first, since at column 0 the
// address mbAddr - 1 belongs to the end of the row above.
const MbState* SliceDecoder::LeftMb(int32_t mbAddr) const {
  return MbX(mbAddr) > 0 && MbAvailable(mbAddr, mbAddr - 1) ? &mbs_[mbAddr - 1] : nullptr;
}

const MbState* SliceDecoder::TopMb(int32_t mbAddr) const {
  return mbAddr >= mbWidth_ && MbAvailable(mbAddr, mbAddr - mbWidth_) ? &mbs_[mbAddr - mbWidth_] : nullptr;
}

// Decodes macroblocks in raster order from first_mb_in_slice until the end-of-slice bin or an
// error. Each one is parsed into `mb`, reconstructed, and only then is the next parsed. After an
// error the macroblocks already reconstructed stay as they are.
int32_t SliceDecoder::DecodeSliceCabac(const SliceRecord& slice) {
  // cabac_alignment_one_bit up to the next byte, then the engine starts.
  const int32_t start = (slice.headerBits + 7) / 8;
  // The header length is rounded up to whole bytes, so 29 header bits start the engine at byte 4.
  // At least one byte has to be left for it.
  if (start >= slice.nalLength) return kErrBitstream;
  cabac_.Init(slice.nalStart + start, slice.nalLength - start);
  cabac_.contexts = ctxState_;
  // The initial context states depend on the QP, so qp_ must already hold the slice's starting
  // value here.
  InitCabacContexts(ctxState_, static_cast<int32_t>(slice.slice_type), static_cast<int32_t>(slice.cabac_init_idc), qp_);
  lastQpDelta_ = 0;
  cabac_.damaged = false;
  const int32_t total = mbWidth_ * mbHeight_;
  const bool pSlice = slice.slice_type == 0;
  int32_t mbAddr = static_cast<int32_t>(slice.first_mb_in_slice);
  // Freed at the single exit below the loop, so errors inside the loop must break, not return.
  MbParse* mb = new (std::nothrow) MbParse;
  if (!mb) return kErrNoMemory;
  memset(mb, 0, sizeof(*mb));
  int32_t result = kOk;
  while (true) {
    if (mbAddr >= total || mbs_[mbAddr].slice >= 0) {  // past the picture, or over an earlier slice
      result = kErrBitstream;
      break;
    }
    SetCurrentMb(mbAddr);
    bool skipped = false;
    if (pSlice) {
      const MbState* a = LeftMb(mbAddr);
      const MbState* b = TopMb(mbAddr);
      // Counts the available neighbours that are not skipped: a coded left and a skipped top
      // macroblock give context 1.
      const int32_t inc = (a && a->type != kMbPSkip) + (b && b->type != kMbPSkip);
      skipped = cabac_.Decision(ctxState_ + kCtxMbSkipP + inc) != 0;
    }
    if (skipped) {
      DecodeSkip(mbAddr);
      // The first QP delta bin of the next macroblock picks its context by this value, and a
      // skipped macroblock counts as a delta of zero.
      lastQpDelta_ = 0;
    } else {
      // The coefficient arrays are zero from the start or from the last
      // macroblock's ClearCoefficients.
      mb->ClearSyntax();
      // Parsing helpers that return a value report trouble through `damaged`, so the return code
      // alone is not enough.
      if (DecodeMacroblockCabac(mbAddr, *mb) != kOk || cabac_.damaged || cabac_.overrun > 16) {
        // DecodeMacroblockCabac marks the macroblock as owned by this slice before it has parsed
        // it. Undoing that lets a later slice cover the address without failing the test at the
        // top of the loop.
        mbs_[mbAddr].slice = -1;
        result = kErrBitstream;
        break;
      }
      Reconstruct(mbAddr, *mb);
      mb->ClearCoefficients();
    }
    RowEndFilter(mbAddr);
    ++mbAddr;
    // Skipped macroblocks bypass the check above; without this one a run of skips could go on past
    // the end of the data.
    if (cabac_.overrun > 16) {
      result = kErrBitstream;
      break;
    }
    if (cabac_.Terminate()) break;  // end_of_slice_flag
  }
  delete mb;
  return result;
}

// Returns kMbINxN, kMbIPcm or an Intra16x16 type from 1 to 24. As a suffix in a P slice the bins
// use their own, smaller context set, and the first bin ignores the neighbours.
int32_t SliceDecoder::DecodeIntraMbTypeCabac(bool inPSlice, const MbState* a, const MbState* b) {
  CabacDecoder& e = cabac_;
  uint8_t* c = ctxState_ + (inPSlice ? kCtxMbTypePSuffix : kCtxMbTypeI);
  uint32_t first;
  if (inPSlice) {
    first = e.Decision(c);
  } else {
    const int32_t inc = (a && a->type != kMbINxN) + (b && b->type != kMbINxN);
    first = e.Decision(c + inc);
  }
  if (!first) return kMbINxN;
  if (e.Terminate()) return kMbIPcm;
  const int32_t luma = static_cast<int32_t>(e.Decision(c + (inPSlice ? 1 : 3)));
  int32_t chroma = static_cast<int32_t>(e.Decision(c + (inPSlice ? 2 : 4)));
  // Chroma is 0, 1 or 2; the second bin is present only when the first is one.
  if (chroma) chroma += static_cast<int32_t>(e.Decision(c + (inPSlice ? 2 : 5)));
  const int32_t hi = static_cast<int32_t>(e.Decision(c + (inPSlice ? 3 : 6)));
  const int32_t lo = static_cast<int32_t>(e.Decision(c + (inPSlice ? 3 : 7)));
  // Packs prediction mode, chroma cbp and luma flag into the type. Luma 1, chroma 2, hi 1 and lo 0
  // give 1 + 2 + 0 + 8 + 12 = 23, from which the mode comes back as (23 - 1) % 4 = 2.
  return 1 + hi * 2 + lo + 4 * chroma + 12 * luma;
}

// ref_idx_l0 of the partition whose top-left 4x4 block is (x4, y4).
int32_t SliceDecoder::DecodeRefIdxCabac(int32_t mbAddr, const MbParse& mb, int32_t x4, int32_t y4) {
  // Takes 4x4 block coordinates, where -1 means the neighbouring macroblock, and maps them to the
  // 8x8 quadrant holding the reference. Inside the macroblock it reads mb.ref, so the caller must
  // have set all four entries before the first call. For block (2, 0) the left neighbour is ref[0]
  // here and the upper one is ref[3] of the macroblock above.
  auto refAbove0 = [&](int32_t nx, int32_t ny) -> int32_t {
    if (nx >= 0 && ny >= 0) return mb.ref[(ny >> 1) * 2 + (nx >> 1)] > 0;
    const MbState* n = nx < 0 ? LeftMb(mbAddr) : TopMb(mbAddr);
    if (!n || n->intra || n->type == kMbPSkip) return 0;
    const int32_t bx = nx < 0 ? 3 : nx, by = ny < 0 ? 3 : ny;
    return n->ref[(by >> 1) * 2 + (bx >> 1)] > 0;
  };
  const int32_t inc = refAbove0(x4 - 1, y4) + 2 * refAbove0(x4, y4 - 1);
  int32_t v = 0;
  uint8_t* c = ctxState_ + kCtxRefIdx + inc;
  while (cabac_.Decision(c)) {
    // The 0 returned here looks like a valid index, so callers have to test `damaged`.
    if (++v > kMaxRefIdxBins) {
      cabac_.damaged = true;
      return 0;
    }
    // The first bin uses increments 0 to 3 from the neighbours, the second 4, and later ones 5.
    c = ctxState_ + kCtxRefIdx + (v == 1 ? 4 : 5);
  }
  return v;
}

// One component of mvd_l0 for the (sub-)partition whose top-left 4x4 block
// is (x4, y4).
int32_t SliceDecoder::DecodeMvdCabac(int32_t mbAddr, int32_t x4, int32_t y4, int32_t comp) {
  const MbState& cur = mbs_[mbAddr];
  auto absOf = [&](int32_t nx, int32_t ny) -> int32_t {
    // Earlier partitions of this macroblock have already stored their magnitudes here; blocks not
    // yet parsed read as zero from the reset at the macroblock's start.
    if (nx >= 0 && ny >= 0) return cur.mvdAbs[ny * 4 + nx][comp];
    const MbState* n = nx < 0 ? LeftMb(mbAddr) : TopMb(mbAddr);
    if (!n) return 0;
    const int32_t bx = nx < 0 ? 3 : nx, by = ny < 0 ? 3 : ny;
    return n->mvdAbs[by * 4 + bx][comp];
  };
  const int32_t sum = absOf(x4 - 1, y4) + absOf(x4, y4 - 1);
  const int32_t base = comp == 0 ? kCtxMvdX : kCtxMvdY;
  CabacDecoder& e = cabac_;
  // Neighbour magnitudes summing to 0-2, 3-32 or more select the context. The stored values are
  // capped at 255, which cannot change the choice, as one capped value already exceeds 32.
  if (!e.Decision(ctxState_ + base + (sum < 3 ? 0 : sum <= 32 ? 1 : 2))) return 0;
  int32_t v = 1;
  static const uint8_t kInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  while (v < 9 && e.Decision(ctxState_ + base + kInc[v])) ++v;
  // Nine one bins mean the prefix is full and an Exp-Golomb suffix of order 3 follows: a suffix of
  // 4 gives magnitude 13. A smaller v was ended by a zero bin and is complete.
  if (v == 9) v += e.BypassExpGolomb(3);
  return e.BypassSign(v);
}

// Parses one macroblock in bitstream order: type, prediction data, cbp, transform flag, QP delta,
// residual. `mb` receives what reconstruction needs, while `cur` keeps what the contexts of later
// macroblocks read. On failure `cur` is left partly filled and the caller withdraws its slice
// number.
int32_t SliceDecoder::DecodeMacroblockCabac(int32_t mbAddr, MbParse& mb) {
  MbState& cur = mbs_[mbAddr];
  CabacDecoder& e = cabac_;
  uint8_t* ctx = ctxState_;
  const MbState* a = LeftMb(mbAddr);
  const MbState* b = TopMb(mbAddr);
  const bool pSlice = slice_->slice_type == 0;
  int32_t type;
  if (!pSlice) {
    type = DecodeIntraMbTypeCabac(false, a, b);
  } else if (e.Decision(ctx + kCtxMbTypePPrefix)) {
    type = DecodeIntraMbTypeCabac(true, a, b);
  } else if (!e.Decision(ctx + kCtxMbTypePPrefix + 1)) {
    type = e.Decision(ctx + kCtxMbTypePPrefix + 2) ? kMbP8x8 : kMbP16x16;
  } else {
    type = e.Decision(ctx + kCtxMbTypePPrefix + 3) ? kMbP16x8 : kMbP8x16;
  }
  mb.type = static_cast<uint8_t>(type);
  cur.type = mb.type;
  // Relies on the type numbering: the intra types, up to kMbIPcm, come before the P types.
  cur.intra = mb.type <= kMbIPcm;
  cur.slice = sliceNum_;
  cur.transform8x8 = 0;
  // ReadResidualCabac only ORs bits into this mask and reads them back for its contexts, so stale
  // bits would select wrong contexts.
  cur.cbf = 0;
  memset(cur.mvdAbs, 0, sizeof(cur.mvdAbs));
  memset(cur.nnz, 0, sizeof(cur.nnz));

  if (mb.type == kMbIPcm) {
    // The samples follow the terminating bin byte-aligned; the engine
    // restarts after them.
    if (e.overrun) return kErrBitstream;
    const uint8_t* p = e.BytePosition();
    // 256 luma and 2 x 64 chroma samples, one byte each.
    if (e.end - p < 384) return kErrBitstream;
    memcpy(mb.pcm, p, 384);
    e.Init(p + 384, static_cast<int32_t>(e.end - (p + 384)));
    e.contexts = ctxState_;
    // No flags are coded for these samples, yet the macroblock counts as fully coded: four luma
    // quadrants plus chroma value 2, and each block flag set for later neighbours.
    mb.cbp = 0x2F;
    cur.cbf = kCbfAll;
    lastQpDelta_ = 0;
    return kOk;
  }

  // This is the highest valid index, not a count; at 0 no ref_idx is in the stream and the
  // references stay 0.
  const int32_t numRef = static_cast<int32_t>(slice_->num_ref_idx_l0_active_minus1);
  if (cur.intra) {
    if (mb.type == kMbINxN) {
      // For this type the flag precedes the modes, because it decides whether 4 or 16 of them
      // follow.
      if (pps_->transform_8x8_mode_flag) {
        const int32_t inc = (a && a->transform8x8) + (b && b->transform8x8);
        mb.transform8x8 = static_cast<uint8_t>(e.Decision(ctx + kCtxTransform8x8 + inc));
      }
      const int32_t n = mb.transform8x8 ? 4 : 16;
      for (int32_t i = 0; i < n; ++i) {
        mb.prevFlag[i] = static_cast<uint8_t>(e.Decision(ctx + kCtxPrevIntra));
        if (!mb.prevFlag[i]) {
          // Three bins, lowest bit first: 1, 0, 1 give mode 5.
          uint32_t rem = e.Decision(ctx + kCtxRemIntra);
          rem |= e.Decision(ctx + kCtxRemIntra) << 1;
          rem |= e.Decision(ctx + kCtxRemIntra) << 2;
          mb.remMode[i] = static_cast<uint8_t>(rem);
        }
      }
    } else {
      mb.i16Mode = static_cast<uint8_t>((mb.type - 1) % 4);
    }
    auto chromaCond = [](const MbState* n) {
      return n && n->intra && n->type != kMbIPcm && n->chromaMode != 0 ? 1 : 0;
    };
    int32_t mode = 0;
    // Truncated unary up to 3: bins 1, 1, 0 give mode 2, and after three ones no closing zero is
    // read.
    if (e.Decision(ctx + kCtxChromaPred + chromaCond(a) + chromaCond(b))) {
      mode = 1;
      while (mode < 3 && e.Decision(ctx + kCtxChromaPred + 3)) ++mode;
    }
    mb.chromaMode = static_cast<uint8_t>(mode);
    for (int i = 0; i < 4; ++i) mb.ref[i] = -1;
  } else {
    // Parses both components of one partition into slot `part`, then spreads their magnitudes over
    // the 4x4 blocks it covers. This must happen before the next partition is parsed, whose
    // contexts read them.
    auto storeMvd = [&](int32_t part, int32_t x4, int32_t y4, int32_t w4, int32_t h4) {
      const int32_t mx = DecodeMvdCabac(mbAddr, x4, y4, 0);
      const int32_t my = DecodeMvdCabac(mbAddr, x4, y4, 1);
      mb.mvd[part][0] = Clamp16(mx);
      mb.mvd[part][1] = Clamp16(my);
      const uint8_t ax = static_cast<uint8_t>(mx < 0 ? (-mx > 255 ? 255 : -mx) : (mx > 255 ? 255 : mx));
      const uint8_t ay = static_cast<uint8_t>(my < 0 ? (-my > 255 ? 255 : -my) : (my > 255 ? 255 : my));
      for (int32_t y = y4; y < y4 + h4; ++y)
        for (int32_t x = x4; x < x4 + w4; ++x) {
          cur.mvdAbs[y * 4 + x][0] = ax;
          cur.mvdAbs[y * 4 + x][1] = ay;
        }
    };
    if (mb.type == kMbP8x8) {
      for (int s = 0; s < 4; ++s) {
        uint32_t t;
        // Bins 1, 00, 011 and 010 give sub-types 0 to 3: one 8x8, two 8x4, two 4x8 and four 4x4
        // partitions.
        if (e.Decision(ctx + kCtxSubMbTypeP))
          t = 0;
        else if (!e.Decision(ctx + kCtxSubMbTypeP + 1))
          t = 1;
        else
          t = e.Decision(ctx + kCtxSubMbTypeP + 2) ? 2 : 3;
        mb.subType[s] = static_cast<uint8_t>(t);
      }
      // Set before parsing because DecodeRefIdxCabac looks at other quadrants. The stream holds
      // all references before the first vector difference, hence the separate loops.
      for (int s = 0; s < 4; ++s) mb.ref[s] = 0;
      if (numRef > 0)
        for (int s = 0; s < 4; ++s) mb.ref[s] = static_cast<int8_t>(DecodeRefIdxCabac(mbAddr, mb, (s & 1) * 2, (s >> 1) * 2));
      // Runs on across the quadrants, so the vectors are packed: sub-types 0, 3, 1, 0 fill slots 0
      // to 7.
      int32_t part = 0;
      for (int s = 0; s < 4; ++s) {
        const int32_t x0 = (s & 1) * 2, y0 = (s >> 1) * 2;
        switch (mb.subType[s]) {
          case 0: storeMvd(part++, x0, y0, 2, 2); break;
          case 1:
            storeMvd(part++, x0, y0, 2, 1);
            storeMvd(part++, x0, y0 + 1, 2, 1);
            break;
          case 2:
            storeMvd(part++, x0, y0, 1, 2);
            storeMvd(part++, x0 + 1, y0, 1, 2);
            break;
          default:
            for (int k = 0; k < 4; ++k) storeMvd(part++, x0 + (k & 1), y0 + (k >> 1), 1, 1);
            break;
        }
      }
    } else {
      const int32_t np = mb.type == kMbP16x16 ? 1 : 2;
      for (int i = 0; i < 4; ++i) mb.ref[i] = 0;
      for (int p = 0; p < np && numRef > 0; ++p) {
        if (mb.type == kMbP16x16) {
          const int8_t r = static_cast<int8_t>(DecodeRefIdxCabac(mbAddr, mb, 0, 0));
          for (int i = 0; i < 4; ++i) mb.ref[i] = r;
        } else if (mb.type == kMbP16x8) {
          const int8_t r = static_cast<int8_t>(DecodeRefIdxCabac(mbAddr, mb, 0, 2 * p));
          mb.ref[2 * p] = mb.ref[2 * p + 1] = r;
        } else {
          const int8_t r = static_cast<int8_t>(DecodeRefIdxCabac(mbAddr, mb, 2 * p, 0));
          mb.ref[p] = mb.ref[p + 2] = r;
        }
      }
      if (mb.type == kMbP16x16) {
        storeMvd(0, 0, 0, 4, 4);
      } else if (mb.type == kMbP16x8) {
        storeMvd(0, 0, 0, 4, 2);
        storeMvd(1, 0, 2, 4, 2);
      } else {
        storeMvd(0, 0, 0, 2, 4);
        storeMvd(1, 2, 0, 2, 4);
      }
    }
    // Must come before the range test, which would accept the 0 that DecodeRefIdxCabac returns on
    // a runaway code.
    if (cabac_.damaged) return kErrBitstream;
    for (int i = 0; i < 4; ++i)
      if (mb.ref[i] < 0 || mb.ref[i] > numRef) return kErrBitstream;
  }

  if (IsIntra16x16(mb.type)) {
    mb.cbp = Intra16x16Cbp(mb.type);
  } else {
    uint32_t cbp = 0;
    // Each bin's context depends on the bits already decoded, so `cbp` has to grow in quadrant
    // order.
    for (int b8 = 0; b8 < 4; ++b8) cbp |= e.Decision(ctx + kCtxCbpLuma + CbpLumaInc(cbp, b8, a, b)) << b8;
    const int32_t ca = a && (a->cbp >> 4) != 0, cb = b && (b->cbp >> 4) != 0;
    if (e.Decision(ctx + kCtxCbpChroma + ca + 2 * cb)) {
      const int32_t ca2 = a && (a->cbp >> 4) == 2, cb2 = b && (b->cbp >> 4) == 2;
      // The second bin tells DC only (1) from DC and AC (2). With all luma bits set and both bins
      // one, cbp becomes 0x2F.
      cbp |= (1u + e.Decision(ctx + kCtxCbpChroma + 4 + ca2 + 2 * cb2)) << 4;
    }
    mb.cbp = static_cast<uint8_t>(cbp);
    if (TransformSizeFlagFollows(mb.type, mb.cbp, mb.subType, cur.intra, pps_->transform_8x8_mode_flag)) {
      const int32_t inc = (a && a->transform8x8) + (b && b->transform8x8);
      mb.transform8x8 = static_cast<uint8_t>(e.Decision(ctx + kCtxTransform8x8 + inc));
    }
  }
  cur.transform8x8 = mb.transform8x8;
  // The macroblock's cbp is what later neighbours' contexts read.
  cur.cbp = mb.cbp;
  // Intra16x16 has a QP delta even with a cbp of zero, since its luma DC block is parsed
  // regardless.
  if ((mb.cbp & 15) || (mb.cbp >> 4) || (mb.type >= 1 && mb.type <= 24)) {
    int32_t k = 0;
    uint8_t* c = ctx + kCtxQpDelta + (lastQpDelta_ != 0);
    while (e.Decision(c)) {
      if (++k > kMaxQpDeltaBins) return kErrBitstream;
      c = ctx + kCtxQpDelta + (k == 1 ? 2 : 3);
    }
    // Unsigned codes alternate in sign: k = 1, 2, 3, 4 give 1, -1, 2, -2. The range test below is
    // still needed, as k = 51 would give 26.
    const int32_t dq = (k & 1) ? (k + 1) / 2 : -(k / 2);
    if (dq < -26 || dq > 25) return kErrBitstream;
    lastQpDelta_ = dq;
    // Wraps within 0-51: QP 50 with delta 5 becomes 107 % 52 = 3. Adding 52 keeps the operand
    // positive for negative deltas.
    qp_ = (qp_ + dq + 52) % 52;
    if (ReadResidualCabac(mbAddr, mb) != kOk) return kErrBitstream;
  } else {
    lastQpDelta_ = 0;
  }
  return kOk;
}

// An 8x8 luma block: significance map with the 8x8 increments, then the
// levels; no coded_block_flag.
int32_t SliceDecoder::Decode8x8BlockCabac(int16_t* dest) {
  CabacDecoder& e = cabac_;
  uint8_t* ctx = ctxState_;
  uint8_t pos[64];
  int32_t n = 0;
  int32_t i = 0;
  // Position 63 has no significance flag. Ending the loop without a last flag implies that
  // coefficient 63 is nonzero, while a break leaves i below 63; so at least one position is always
  // collected.
  for (; i < 63; ++i) {
    if (e.Decision(ctx + kCtxSig8x8 + kSig8x8Inc[i])) {
      pos[n++] = kZigzag8x8[i];
      if (e.Decision(ctx + kCtxLast8x8 + kLast8x8Inc[i])) break;
    }
  }
  if (i == 63) pos[n++] = kZigzag8x8[63];
  DecodeLevels(e, ctx + kCtxAbs8x8, pos, n, dest, kUnitScale.v);
  return n;
}

// Reads the blocks the cbp announces, in the order luma DC, luma, chroma DC, chroma AC. Each coded
// flag takes its context from the left and upper blocks, so a block's bit in cur.cbf must be set
// before the next block is read.
int32_t SliceDecoder::ReadResidualCabac(int32_t mbAddr, MbParse& mb) {
  MbState& cur = mbs_[mbAddr];
  const MbState* a = LeftMb(mbAddr);
  const MbState* b = TopMb(mbAddr);
  // Missing neighbours count as coded for an intra macroblock and as empty for an inter one.
  const int32_t absent = cur.intra ? 1 : 0;  // an unavailable neighbour's flag
  uint8_t* ctx = ctxState_;
  // Flag of the block at bit `bit` of a neighbour macroblock, or absent.
  auto flagOf = [&](const MbState* n, int32_t bit) -> int32_t { return n ? (n->cbf >> bit) & 1 : absent; };
  // For block (0, 1) the left flag is bit 7 of the left macroblock and the upper flag is bit 0 of
  // this one.
  auto lumaInc = [&](int32_t bx, int32_t by) {
    const int32_t fa = bx > 0 ? (cur.cbf >> (by * 4 + bx - 1)) & 1 : flagOf(a, by * 4 + 3);
    const int32_t fb = by > 0 ? (cur.cbf >> ((by - 1) * 4 + bx)) & 1 : flagOf(b, 12 + bx);
    return fa + 2 * fb;
  };
  // maxIndex is the last coefficient index, not a count: 15 for a full block, 14 for AC only, 3
  // for chroma DC. AC blocks pass the scan from its second entry, leaving the DC position
  // untouched.
  auto block = [&](int32_t cat, int32_t inc, int16_t* dest, int32_t maxIndex, const uint8_t* scan) {
    return DecodeResidualBlock(&cabac_, ctx + kCtxCbf[cat] + inc, ctx + kCtxSig[cat], ctx + kCtxLast[cat],
                               ctx + kCtxAbs[cat], dest, maxIndex, scan, kUnitScale.v);
  };
  const bool i16 = mb.type >= 1 && mb.type <= 24;
  if (i16) {
    const int32_t inc = flagOf(a, 24) + 2 * flagOf(b, 24);
    if (block(kCatLumaDc, inc, mb.lumaDc, 15, kZigzag4x4)) cur.cbf |= 1u << 24;
  }
  for (int b8 = 0; b8 < 4; ++b8) {
    if (!(mb.cbp & (1 << b8))) continue;
    if (mb.transform8x8) {
      Decode8x8BlockCabac(mb.luma8[b8]);
      const int32_t bx = (b8 & 1) * 2, by = (b8 >> 1) * 2;
      // An 8x8 block has no flag of its own, so its four 4x4 blocks are marked coded for later
      // contexts. Quadrant 3 shifts by 10 and sets bits 10, 11, 14 and 15.
      cur.cbf |= 0x33u << (by * 4 + bx);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      const int32_t blk = b8 * 4 + k;
      // Blocks arrive quadrant by quadrant but are stored in raster order; the tables translate
      // between the two.
      const int32_t bx = kBlkX[blk], by = kBlkY[blk];
      const int32_t inc = lumaInc(bx, by);
      const int32_t n = i16 ? block(kCatLumaAc, inc, mb.luma[by * 4 + bx], 14, kZigzag4x4 + 1)
                            : block(kCatLuma4x4, inc, mb.luma[by * 4 + bx], 15, kZigzag4x4);
      if (n) cur.cbf |= 1u << (by * 4 + bx);
    }
  }
  if (mb.cbp >> 4) {
    for (int c = 0; c < 2; ++c) {
      const int32_t inc = flagOf(a, 25 + c) + 2 * flagOf(b, 25 + c);
      if (block(kCatChromaDc, inc, mb.chromaDc[c], 3, kIdentity4)) cur.cbf |= 1u << (25 + c);
    }
  }
  if ((mb.cbp >> 4) == 2) {
    for (int c = 0; c < 2; ++c) {
      const int32_t base = 16 + 4 * c;
      for (int k = 0; k < 4; ++k) {
        const int32_t bx = k & 1, by = k >> 1;
        // Across a macroblock edge the left flag comes from the neighbour's right column and the
        // upper one from its bottom row. For c = 1, k = 1 these are bit 20 of this macroblock and
        // bit 23 of the one above.
        const int32_t fa = bx > 0 ? (cur.cbf >> (base + by * 2)) & 1 : flagOf(a, base + by * 2 + 1);
        const int32_t fb = by > 0 ? (cur.cbf >> (base + bx)) & 1 : flagOf(b, base + 2 + bx);
        if (block(kCatChromaAc, fa + 2 * fb, mb.chroma[c][k], 14, kZigzag4x4 + 1)) cur.cbf |= 1u << (base + k);
      }
    }
  }
  return cabac_.damaged ? kErrBitstream : kOk;
}

}  // namespace TLXVC

/*
 * Turns the packets of one tile into one sample plane per component. BuildComponent lays out
 * resolutions, bands, precincts and code-blocks; RunProgression then visits the packets in stream
 * order while PacketDecoder adds pass counts and bytes to the code-blocks. Once the packets are
 * read, DecodeBlocks runs tier-1 on the gathered segments, dequantises into the plane, and the
 * inverse wavelet transform works on that plane in place. Tag trees, lblock, segment lists and
 * nextLayer carry state from packet to packet, so packets must be decoded in codestream order.
 * Data that ends early still gives a picture, while a non-zero status stops before tier-1.
 */
#include "jpx/JP2KTier2.h"

#include <algorithm>
#include <cmath>

#include "jpx/JP2KTier1.h"

namespace {

// ---- Packet header bits (with bit stuffing after 0xFF) ----
class BitReader {
 public:
  BitReader(const uint8_t* p, const uint8_t* end) : p_(p), end_(end) {}
  int Bit() {
    if (ct_ == 0) {
      // A byte that follows 0xFF carries seven data bits: its top bit is stuffing and is skipped
      // by starting ct_ at 7.
      bool stuffed = last_ == 0xFF;
      // Past the end the reader supplies zero bits and latches overrun_, so loops that wait for a
      // 0 bit still finish and callers can test Overrun() after a group of reads.
      last_ = p_ < end_ ? *p_++ : (overrun_ = true, 0);
      ct_ = stuffed ? 7 : 8;
    }
    --ct_;
    return (last_ >> ct_) & 1;
  }
  // Most significant bit first. Callers here ask for at most 30 bits, so the result also fits a
  // non-negative int32_t.
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | static_cast<uint32_t>(Bit());
    return v;
  }
  // Ends the header on a byte boundary; a final 0xFF takes its stuffed byte.
  const uint8_t* Align() {
    // The byte after a 0xFF belongs to the header even if no bit of it was requested. Without this
    // skip the packet body would start one byte early.
    if (last_ == 0xFF && ct_ == 0) {
      if (p_ < end_) ++p_;
      else overrun_ = true;
    } else if (last_ == 0xFF && ct_ > 0) {
      // the remaining bits of the 0xFF byte are padding; the next byte is stuffed
      if (p_ < end_) ++p_;
      else overrun_ = true;
    }
    ct_ = 0;
    last_ = 0;
    return p_;
  }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
  uint32_t last_ = 0;
  int ct_ = 0;
  bool overrun_ = false;
};

// ---- Tag tree (T.800 B.10.2) ----
class TagTree {
 public:
  // Lays the levels one after another, leaves first, each half the size of the one before, rounded
  // up, until a single root remains. For 5 x 3 leaves the levels are 5x3, 3x2, 2x1 and 1x1, at
  // offsets 0, 15, 21 and 23, with 24 nodes in total.
  void Init(int32_t w, int32_t h) {
    int64_t total = 0;
    int32_t lw = w, lh = h;
    levels_ = 0;
    for (;;) {
      widths_[levels_] = lw;
      offsets_[levels_] = static_cast<int32_t>(total);
      total += static_cast<int64_t>(lw) * lh;
      ++levels_;
      if (lw <= 1 && lh <= 1) break;
      lw = (lw + 1) / 2;
      lh = (lh + 1) / 2;
    }
    // 0x7FFF stands for a value not yet known, and low_ is the lower bound proved so far. Both
    // survive between packets, so a later query resumes where the last one stopped and reads no
    // bit twice.
    value_.assign(static_cast<size_t>(total), 0x7FFF);
    low_.assign(static_cast<size_t>(total), 0);
  }
  // 1 when the leaf's value is below threshold, after reading what is needed.
  int Decode(BitReader& br, int32_t x, int32_t y, int32_t threshold) {
    int32_t path[40];
    int n = 0;
    for (int l = 0; l < levels_; ++l) {
      path[n++] = offsets_[l] + (y >> l) * widths_[l] + (x >> l);
    }
    if (n == 0) return 0;  // a tree never sized has no leaves
    int32_t low = 0;
    // Goes from the root down to the leaf. A child is never below its parent, so the parent's
    // bound is carried down and raises the child's bound without reading bits.
    for (int k = n - 1; k >= 0; --k) {
      int32_t node = path[k];
      if (low > low_[node]) low_[node] = low;
      else low = low_[node];
      // A 1 bit fixes the node's value at low, a 0 bit raises the bound by one. With threshold 3
      // and a fresh node, the bits 0, 0, 1 settle the value 2; the bits 0, 0, 0 only prove that it
      // is at least 3.
      while (low < threshold && low < value_[node]) {
        if (br.Bit()) value_[node] = low;
        else ++low;
        if (br.Overrun()) break;
      }
      low_[node] = low;
    }
    return value_[path[0]] < threshold ? 1 : 0;
  }
  int32_t Value(int32_t x, int32_t y) const { return value_[static_cast<size_t>(y * widths_[0] + x)]; }

 private:
  int levels_ = 0;
  int32_t widths_[40] = {};
  int32_t offsets_[40] = {};
  JVec<int32_t> value_;
  JVec<int32_t> low_;
};

// One codeword segment. passes and length grow as packets contribute to it, and passes never
// exceeds maxPasses.
struct SegInfo {
  int32_t passes;
  int32_t maxPasses;
  int32_t length;
};

// State of a code-block across layers. data holds the segments' bytes back to back in the order of
// segs, and the segment lengths add up to its size, so offsets need not be stored. planes is valid
// once included is set.
struct CodeBlock {
  JP2KRect rect;  // band coordinates
  bool included = false;
  int32_t planes = 0;  // coded bit-planes (ROI shift included)
  int32_t lblock = 3;
  int32_t totalPasses = 0;
  JVec<SegInfo> segs;
  JVec<uint8_t> data;
};

// The blocks of one band inside one precinct, in raster order, with one leaf per block in both
// trees. A band that misses the precinct keeps zero counts and adds nothing to the packet header.
struct PrecinctBand {
  int32_t ncbx = 0, ncby = 0;
  JVec<CodeBlock> blocks;
  TagTree incl, zbp;
};

struct Precinct {
  PrecinctBand bands[3];
};

// Mb is the number of magnitude bit-planes from which a block's missing planes are subtracted.
// delta is the full quantiser step, used for irreversible components only.
struct Band {
  int32_t orient = 0;
  JP2KRect rect;
  int32_t Mb = 0;
  float delta = 1.0f;
};

// ppx and ppy are base-2 exponents of the precinct size at this resolution. nextLayer holds, for
// each precinct, the layer its next packet belongs to.
struct Resolution {
  JP2KRect rect;
  int32_t ppx = 15, ppy = 15;
  int32_t npx = 0, npy = 0;
  int32_t nbands = 0;
  Band bands[3];
  JVec<Precinct> precincts;
  JVec<int32_t> nextLayer;  // per precinct
};

// cs and qs point into the caller's tile parameters, which must outlive this object. xr and yr are
// the component's subsampling factors on the reference grid.
struct TileComp {
  JP2KRect rect;
  int32_t levels = 0;
  const JP2KCodingStyle* cs = nullptr;
  const JP2KQuantStyle* qs = nullptr;
  int32_t roi = 0;
  int32_t xr = 1, yr = 1;
  JVec<Resolution> res;
};

// Gives -1 for 0; the caller here passes at least 1.
int32_t FloorLog2(uint32_t v) {
  int32_t n = -1;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

// index is 0 for LL, then 1 to 3 for the next resolution's bands, 4 to 6 for the one after. In
// derived mode the LL exponent drops by one per resolution after the first: with 10 signalled,
// indices 0 to 3 give 10 and 4 to 6 give 9.
void BandQuant(const JP2KQuantStyle& q, int32_t index, int32_t& expn, int32_t& mant) {
  if (q.derived) {
    int32_t e = q.expn[0] - (index == 0 ? 0 : (index - 1) / 3);
    expn = e > 0 ? e : 0;
    mant = q.mant[0];
  } else {
    // An index past the signalled entries reuses the last one, which keeps the read within the
    // given count.
    int32_t i = index < q.count ? index : (q.count > 0 ? q.count - 1 : 0);
    expn = q.expn[i];
    mant = q.mant[i];
  }
}

// Needs tc.rect, tc.cs and tc.qs set beforehand. The block vectors must not be resized after this,
// because pending contributions point at their elements.
void BuildComponent(TileComp& tc, int32_t depth) {
  const JP2KCodingStyle& cs = *tc.cs;
  tc.levels = cs.levels;
  tc.res.resize(static_cast<size_t>(tc.levels + 1));
  for (int32_t r = 0; r <= tc.levels; ++r) {
    Resolution& R = tc.res[r];
    const int32_t n = tc.levels - r;
    R.rect = JP2KReduceRect(tc.rect, n);
    R.ppx = cs.ppx[r];
    R.ppy = cs.ppy[r];
    // Above resolution 0 a precinct is halved in band coordinates. An exponent of 0 would give
    // code-block exponents of -1 below, hence invalid shifts.
    if (r > 0) {
      R.ppx = std::max(R.ppx, 1);
      R.ppy = std::max(R.ppy, 1);
    }
    if (R.rect.Empty()) {
      R.npx = R.npy = 0;
    } else {
      // Precincts are anchored at coordinate 0, not at the resolution's corner, so both partly
      // covered ends count.
      R.npx = JP2KCeilDivPow2(R.rect.x1, R.ppx) - (R.rect.x0 >> R.ppx);
      R.npy = JP2KCeilDivPow2(R.rect.y1, R.ppy) - (R.rect.y0 >> R.ppy);
    }
    R.nbands = r == 0 ? 1 : 3;
    for (int32_t b = 0; b < R.nbands; ++b) {
      Band& B = R.bands[b];
      B.orient = r == 0 ? 0 : b + 1;
      if (r == 0) {
        B.rect = JP2KReduceRect(tc.rect, tc.levels);
      } else {
        const int32_t nb = tc.levels - r + 1;
        const int64_t xo = (B.orient & 1) ? (static_cast<int64_t>(1) << (nb - 1)) : 0;
        const int64_t yo = (B.orient & 2) ? (static_cast<int64_t>(1) << (nb - 1)) : 0;
        // High-pass bands take the odd samples, so the origin is moved by half a period before
        // dividing. For x from 0 to 11 with nb = 1 and offset 1 the band ends at (11 - 1) / 2 = 5,
        // matching samples 1, 3, 5, 7 and 9. The clamp stops the subtraction from going below
        // zero.
        auto cd = [&](int64_t v, int64_t o) {
          return JP2KCeilDivPow2(std::max<int64_t>(v - o, 0), nb);
        };
        B.rect.x0 = cd(tc.rect.x0, xo);
        B.rect.x1 = cd(tc.rect.x1, xo);
        B.rect.y0 = cd(tc.rect.y0, yo);
        B.rect.y1 = cd(tc.rect.y1, yo);
      }
      // Resolution 2, band 1 gives 3 * 1 + 1 + 1 = 5.
      const int32_t index = r == 0 ? 0 : 3 * (r - 1) + b + 1;
      int32_t expn, mant;
      BandQuant(*tc.qs, index, expn, mant);
      B.Mb = tc.qs->guard + expn - 1;
      const int32_t gain = B.orient == 0 ? 0 : (B.orient == 3 ? 2 : 1);
      // The gain widens the nominal range by one bit for HL and LH and two for HH. With depth 8,
      // HH, exponent 10 and mantissa 1024 the step is 1.5 * 2^(8 + 2 - 10) = 1.5.
      B.delta = static_cast<float>(std::ldexp(1.0 + mant / 2048.0, depth + gain - expn));
    }
    const int64_t nprec = JP2KCheckedMul(R.npx, R.npy, kJP2KFileImageMap, 601);
    R.precincts.resize(static_cast<size_t>(nprec));
    R.nextLayer.assign(static_cast<size_t>(nprec), 0);
    // A code-block may not be larger than its precinct, whose exponent in band coordinates is one
    // smaller above resolution 0.
    const int32_t cbw = std::min(cs.xcb, r == 0 ? R.ppx : R.ppx - 1);
    const int32_t cbh = std::min(cs.ycb, r == 0 ? R.ppy : R.ppy - 1);
    for (int32_t py = 0; py < R.npy; ++py) {
      for (int32_t px = 0; px < R.npx; ++px) {
        Precinct& P = R.precincts[static_cast<size_t>(py * R.npx + px)];
        int64_t x0 = ((static_cast<int64_t>(R.rect.x0) >> R.ppx) + px) << R.ppx;
        int64_t y0 = ((static_cast<int64_t>(R.rect.y0) >> R.ppy) + py) << R.ppy;
        int64_t x1 = x0 + (static_cast<int64_t>(1) << R.ppx);
        int64_t y1 = y0 + (static_cast<int64_t>(1) << R.ppy);
        // Moves the precinct from resolution to band coordinates. The halving is exact because the
        // exponents are at least 1 here.
        if (r > 0) {
          x0 >>= 1; y0 >>= 1; x1 >>= 1; y1 >>= 1;
        }
        for (int32_t b = 0; b < R.nbands; ++b) {
          const JP2KRect& br = R.bands[b].rect;
          PrecinctBand& PB = P.bands[b];
          int64_t bx0 = std::max<int64_t>(x0, br.x0), bx1 = std::min<int64_t>(x1, br.x1);
          int64_t by0 = std::max<int64_t>(y0, br.y0), by1 = std::min<int64_t>(y1, br.y1);
          // The precinct still has its packets; this band just holds no blocks in them.
          if (bx1 <= bx0 || by1 <= by0) continue;
          // The code-block grid is also anchored at 0, and its edge blocks are clipped. With cbw =
          // 6 and a range of 50 to 200 there are four blocks: 50-64, 64-128, 128-192 and 192-200.
          const int64_t cx0 = bx0 >> cbw, cx1 = (bx1 + (1 << cbw) - 1) >> cbw;
          const int64_t cy0 = by0 >> cbh, cy1 = (by1 + (1 << cbh) - 1) >> cbh;
          PB.ncbx = static_cast<int32_t>(cx1 - cx0);
          PB.ncby = static_cast<int32_t>(cy1 - cy0);
          PB.blocks.resize(static_cast<size_t>(JP2KCheckedMul(PB.ncbx, PB.ncby, kJP2KFileImageMap, 602)));
          for (int32_t j = 0; j < PB.ncby; ++j) {
            for (int32_t i = 0; i < PB.ncbx; ++i) {
              CodeBlock& cb = PB.blocks[static_cast<size_t>(j * PB.ncbx + i)];
              cb.rect.x0 = static_cast<int32_t>(std::max<int64_t>((cx0 + i) << cbw, bx0));
              cb.rect.x1 = static_cast<int32_t>(std::min<int64_t>((cx0 + i + 1) << cbw, bx1));
              cb.rect.y0 = static_cast<int32_t>(std::max<int64_t>((cy0 + j) << cbh, by0));
              cb.rect.y1 = static_cast<int32_t>(std::min<int64_t>((cy0 + j + 1) << cbh, by1));
            }
          }
          PB.incl.Init(PB.ncbx, PB.ncby);
          PB.zbp.Init(PB.ncbx, PB.ncby);
        }
      }
    }
  }
}

// Must agree with the way tier-1 starts a coder per segment. In bypass mode the first ten passes
// share one arithmetic segment; then a raw segment of two passes (significance, refinement)
// alternates with an arithmetic one of a single cleanup pass. termAll takes precedence over both.
int32_t MaxPassesOfSegment(const JP2KCodingStyle& cs, int32_t segIndex) {
  if (cs.termAll) return 1;
  if (cs.bypass) {
    if (segIndex == 0) return 10;
    return (segIndex & 1) ? 2 : 1;
  }
  // Tier-1 decodes at most 3 * 30 - 2 = 88 passes, so one segment covers all that it uses.
  return 109;
}

// Body bytes owed to a block. They are noted while the header is read because the bodies follow
// only after the whole header.
struct Contribution {
  CodeBlock* cb;
  int32_t length;
};

// Keeps the read position in the tile data. Decode parses one header and leaves it to Finish to
// hand out the body bytes and move on to the next packet.
class PacketDecoder {
 public:
  PacketDecoder(const uint8_t* data, int64_t length, const JP2KCodingStyle& cod)
      : p_(data), end_(data + length), cod_(cod) {}

  bool Exhausted() const { return p_ >= end_; }

  // 0, or 14 for a length field over 30 bits.
  int32_t Decode(TileComp& tc, Resolution& R, Precinct& P, int32_t layer) {
    // The marker is optional even when announced, so its two bytes are tested before the six-byte
    // segment is skipped.
    if (cod_.sop && end_ - p_ >= 6 && p_[0] == 0xFF && p_[1] == 0x91) p_ += 6;
    BitReader br(p_, end_);
    contributions_.clear();
    // A leading 0 means an empty packet: no block state changes, but the header is still aligned
    // and closed.
    if (br.Bit()) {
      for (int32_t b = 0; b < R.nbands; ++b) {
        PrecinctBand& PB = P.bands[b];
        const Band& B = R.bands[b];
        for (int32_t j = 0; j < PB.ncby; ++j) {
          for (int32_t i = 0; i < PB.ncbx; ++i) {
            CodeBlock& cb = PB.blocks[static_cast<size_t>(j * PB.ncbx + i)];
            int inc;
            // Before its first inclusion a block is looked up in the tag tree, whose leaf is the
            // first layer that includes it; layer + 1 therefore asks "by this layer?". Afterwards
            // a single bit answers.
            if (!cb.included) inc = PB.incl.Decode(br, i, j, layer + 1);
            else inc = br.Bit();
            if (br.Overrun()) return Finish(br);
            if (!inc) continue;
            if (!cb.included) {
              int32_t t = 1;
              while (!PB.zbp.Decode(br, i, j, t) && t < 80 && !br.Overrun()) ++t;
              // The loop ends at the first t above the leaf's value, so t - 1 is the count of
              // missing planes. With Mb = 10 and three missing planes, t stops at 4 and planes is
              // 7. A result of zero or less makes tier-1 output zeros.
              cb.planes = B.Mb - (t - 1) + tc.roi;
              cb.included = true;
            }
            int32_t passes = DecodePassCount(br);
            while (br.Bit()) {
              // The increase is permanent: later packets for this block start from the enlarged
              // lblock.
              ++cb.lblock;
              if (cb.lblock > 32 || br.Overrun()) return 14;
            }
            // Distribute the passes over codeword segments, one length each.
            while (passes > 0) {
              // An unfinished segment from an earlier packet is continued first. In bypass mode 14
              // passes on a fresh block split into 10, 2, 1 and 1, and the last segment still has
              // room for one more pass.
              if (cb.segs.empty() || cb.segs.back().passes == cb.segs.back().maxPasses) {
                SegInfo s{0, MaxPassesOfSegment(*tc.cs, static_cast<int32_t>(cb.segs.size())), 0};
                cb.segs.push_back(s);
              }
              SegInfo& s = cb.segs.back();
              int32_t take = std::min(passes, s.maxPasses - s.passes);
              // The length field widens with the number of passes it covers: lblock 3 and 6 passes
              // give 3 + 2 = 5 bits.
              int32_t bits = cb.lblock + FloorLog2(static_cast<uint32_t>(take));
              if (bits > 30) return 14;
              int32_t len = static_cast<int32_t>(br.Bits(bits));
              s.passes += take;
              cb.totalPasses += take;
              passes -= take;
              contributions_.push_back({&cb, len});
              // An index rather than a pointer, since a later push_back may move the segments.
              pendingSeg_.push_back(&s - cb.segs.data());
            }
            if (br.Overrun()) return Finish(br);
          }
        }
      }
    }
    return Finish(br);
  }

 private:
  // Prefix code for 1 to 164 passes: 0 is 1, 10 is 2, 11 plus two bits is 3 to 5. All ones in a
  // field leads on to the next: five bits for 6 to 36, then seven for 37 to 164.
  static int32_t DecodePassCount(BitReader& br) {
    if (!br.Bit()) return 1;
    if (!br.Bit()) return 2;
    int32_t v = static_cast<int32_t>(br.Bits(2));
    if (v < 3) return 3 + v;
    v = static_cast<int32_t>(br.Bits(5));
    if (v < 31) return 6 + v;
    return 37 + static_cast<int32_t>(br.Bits(7));
  }

  int32_t Finish(BitReader& br) {
    p_ = br.Align();
    // After an overrun nothing that follows can be located, so the rest of the data is given up.
    // The noted contributions then get zero bytes, and Exhausted() ends the walk.
    if (br.Overrun()) p_ = end_;
    if (cod_.eph && end_ - p_ >= 2 && p_[0] == 0xFF && p_[1] == 0x92) p_ += 2;
    // Bodies lie in the order in which their lengths were read. Appending in that order keeps each
    // block's data in step with its segment list.
    for (size_t k = 0; k < contributions_.size(); ++k) {
      CodeBlock* cb = contributions_[k].cb;
      int64_t len = contributions_[k].length;
      int64_t avail = end_ - p_;
      if (len > avail) len = avail;  // truncated data: keep what there is
      cb->data.insert(cb->data.end(), p_, p_ + len);
      cb->segs[static_cast<size_t>(pendingSeg_[k])].length += static_cast<int32_t>(len);
      p_ += len;
    }
    contributions_.clear();
    pendingSeg_.clear();
    return 0;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  const JP2KCodingStyle& cod_;
  JVec<Contribution> contributions_;
  JVec<int64_t> pendingSeg_;
};

// One precinct of one resolution and component, with its corner on the reference grid for the
// position-based orders.
struct PacketRef {
  int32_t c, r, p;
  int64_t y, x;
};

// Walks the packets of one progression volume in its order; stops when the
// data end.
int32_t RunProgression(JVec<TileComp>& comps, PacketDecoder& pd, const JP2KRect& tile,
                       int32_t order, int32_t rs, int32_t re, int32_t cs, int32_t ce,
                       int32_t layers) {
  JVec<PacketRef> refs;
  const int32_t nc = static_cast<int32_t>(comps.size());
  for (int32_t c = std::max(cs, 0); c < std::min(ce, nc); ++c) {
    TileComp& tc = comps[c];
    // Ranges are half-open and clipped to what exists, since components may have different numbers
    // of levels.
    for (int32_t r = std::max(rs, 0); r < std::min(re, tc.levels + 1); ++r) {
      Resolution& R = tc.res[r];
      const int32_t n = tc.levels - r;
      for (int32_t py = 0; py < R.npy; ++py) {
        for (int32_t px = 0; px < R.npx; ++px) {
          PacketRef ref;
          ref.c = c;
          ref.r = r;
          ref.p = py * R.npx + px;
          int64_t xr = ((static_cast<int64_t>(R.rect.x0) >> R.ppx) + px) << R.ppx;
          int64_t yr = ((static_cast<int64_t>(R.rect.y0) >> R.ppy) + py) << R.ppy;
          // Scales the corner to the reference grid by the subsampling and the remaining levels: x
          // = 128 with xr = 2 and n = 1 becomes 512. A precinct that begins before the tile counts
          // as starting at the tile's edge, so it sorts with the others there.
          ref.x = std::max<int64_t>(tile.x0, (xr * tc.xr) << n);
          ref.y = std::max<int64_t>(tile.y0, (yr * tc.yr) << n);
          refs.push_back(ref);
        }
      }
    }
  }
  // Strict ordering for the sort, with layers left out: both loops below add them.
  auto key = [order](const PacketRef& a, const PacketRef& b) {
    switch (order) {
      case 0:  // LRCP
      case 1:  // RLCP
        if (a.r != b.r) return a.r < b.r;
        if (a.c != b.c) return a.c < b.c;
        return a.p < b.p;
      case 2:  // RPCL
        if (a.r != b.r) return a.r < b.r;
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        return a.c < b.c;
      case 3:  // PCRL
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        if (a.c != b.c) return a.c < b.c;
        return a.r < b.r;
      default:  // CPRL
        if (a.c != b.c) return a.c < b.c;
        if (a.y != b.y) return a.y < b.y;
        if (a.x != b.x) return a.x < b.x;
        return a.r < b.r;
    }
  };
  // Stability matters: precincts with equal keys keep the raster order in which they were added.
  std::stable_sort(refs.begin(), refs.end(), key);

  auto emit = [&](const PacketRef& ref, int32_t layer) -> int32_t {
    Resolution& R = comps[ref.c].res[ref.r];
    int32_t& next = R.nextLayer[static_cast<size_t>(ref.p)];
    // Each precinct's layers are read once and in sequence, even where progression volumes
    // overlap.
    if (next != layer) return 0;
    ++next;
    return pd.Decode(comps[ref.c], R, R.precincts[static_cast<size_t>(ref.p)], layer);
  };

  if (order == 0 || order == 1) {
    // Layers outside the components and precincts: per group of equal r
    // (RLCP) or over everything (LRCP).
    size_t begin = 0;
    while (begin < refs.size()) {
      size_t end = refs.size();
      if (order == 1) {
        end = begin;
        while (end < refs.size() && refs[end].r == refs[begin].r) ++end;
      }
      for (int32_t l = 0; l < layers; ++l) {
        // Packets decoded under an earlier progression are passed over; the
        // layers go on while any packet of the group is still to come.
        bool remaining = false;
        for (size_t k = begin; k < end; ++k) {
          if (pd.Exhausted()) return 0;
          const PacketRef& ref = refs[k];
          if (int32_t e = emit(ref, l)) return e;
          if (comps[ref.c].res[ref.r].nextLayer[static_cast<size_t>(ref.p)] < layers) remaining = true;
        }
        if (!remaining) break;
      }
      begin = end;
    }
    return 0;
  }
  // Layers are innermost in the position-based orders, so a precinct runs through all that it
  // still lacks before the next begins.
  for (const PacketRef& ref : refs) {
    for (int32_t l = comps[ref.c].res[ref.r].nextLayer[static_cast<size_t>(ref.p)]; l < layers; ++l) {
      if (pd.Exhausted()) return 0;
      if (int32_t e = emit(ref, l)) return e;
    }
  }
  return 0;
}

// Tier-1 for every code-block of resolutions up to `target`, dequantised into
// the component's plane.
void DecodeBlocks(TileComp& tc, int32_t first, int32_t target, JP2KTileCompResult& out,
                  JP2KT1Scratch& scratch) {
  // Must equal the row length of the output plane, which covers the target resolution.
  const int32_t stride = tc.res[target].rect.Width();
  JVec<int32_t> block;
  JVec<JP2KT1Segment> segs;
  JVec<uint8_t> bytes;
  for (int32_t r = first; r <= target; ++r) {
    Resolution& R = tc.res[r];
    // Size of the next lower resolution, which takes the top left of this one. HL goes to its
    // right, LH below it and HH diagonally, the layout the in-place inverse transform works on.
    const int32_t wl = r > 0 ? tc.res[r - 1].rect.Width() : 0;
    const int32_t hl = r > 0 ? tc.res[r - 1].rect.Height() : 0;
    for (Precinct& P : R.precincts) {
      for (int32_t b = 0; b < R.nbands; ++b) {
        const Band& B = R.bands[b];
        for (CodeBlock& cb : P.bands[b].blocks) {
          if (cb.segs.empty() || cb.rect.Empty()) continue;
          const int32_t w = cb.rect.Width(), h = cb.rect.Height();
          block.assign(static_cast<size_t>(w * h), 0);
          segs.clear();
          int64_t off = 0;
          for (const SegInfo& s : cb.segs) {
            segs.push_back({cb.data.data() + off, s.length, s.passes});
            off += s.length;
          }
          JP2KT1DecodeCodeBlock(*tc.cs, B.orient, w, h, cb.planes, segs.data(),
                                static_cast<int32_t>(segs.size()), block.data(), w, scratch);
          if (tc.roi > 0) {
            // Samples of the region of interest were scaled up by roi bits, so a magnitude at or
            // above the threshold marks them. The extra 1 accounts for tier-1's half steps: with
            // roi = 8 the threshold is 512, and 1536 becomes 6, a magnitude of 3.
            const int32_t thresh = 1 << std::min(tc.roi + 1, 30);
            for (int32_t& v : block) {
              int32_t m = v < 0 ? -v : v;
              if (m >= thresh) {
                m >>= tc.roi;
                v = v < 0 ? -m : m;
              }
            }
          }
          const int32_t ox = cb.rect.x0 - B.rect.x0 + ((B.orient & 1) ? wl : 0);
          const int32_t oy = cb.rect.y0 - B.rect.y0 + ((B.orient & 2) ? hl : 0);
          for (int32_t y = 0; y < h; ++y) {
            const int32_t* src = block.data() + y * w;
            const int64_t base = static_cast<int64_t>(oy + y) * stride + ox;
            if (out.irreversible) {
              float* dst = out.floats.data() + base;
              // Tier-1 values count half steps, so half of delta restores the scale and keeps the
              // midpoint.
              const float half = B.delta * 0.5f;
              for (int32_t x = 0; x < w; ++x) dst[x] = static_cast<float>(src[x]) * half;
            } else {
              int32_t* dst = out.ints.data() + base;
              // Division truncates towards zero, which drops the midpoint bit evenly for both
              // signs: 3 gives 1 and -3 gives -1.
              for (int32_t x = 0; x < w; ++x) dst[x] = src[x] / 2;
            }
          }
        }
      }
    }
  }
}

}  // namespace

// Returns 0, 14 from a packet header, or 15 when reduce is negative or exceeds some component's
// levels. On 14 the planes in out are allocated but still zero.
int32_t JP2KDecodeTile(const JP2KTileParams& params, const JP2KSizRecord& siz,
                       const JP2KRect& tileRect, const uint8_t* data, int64_t length,
                       int32_t reduce, JVec<JP2KTileCompResult>& out,
                       const JP2KKeptResolution* const* kept) {
  const int32_t nc = siz.Csiz;
  JVec<TileComp> comps(static_cast<size_t>(nc));
  // Every component drops the same number of levels (`reduce`).
  int32_t levels = 0;
  for (int32_t c = 0; c < nc; ++c) levels = std::max(levels, params.cs[c].levels);
  if (reduce < 0) return 15;
  for (int32_t c = 0; c < nc; ++c) {
    if (params.cs[c].levels < reduce) return 15;
  }
  out.clear();
  out.resize(static_cast<size_t>(nc));
  for (int32_t c = 0; c < nc; ++c) {
    TileComp& tc = comps[c];
    tc.cs = &params.cs[c];
    tc.qs = &params.qs[c];
    tc.roi = params.roi[c];
    tc.xr = siz.XRsiz[c];
    tc.yr = siz.YRsiz[c];
    tc.rect.x0 = JP2KCeilDiv(tileRect.x0, tc.xr);
    tc.rect.y0 = JP2KCeilDiv(tileRect.y0, tc.yr);
    tc.rect.x1 = JP2KCeilDiv(tileRect.x1, tc.xr);
    tc.rect.y1 = JP2KCeilDiv(tileRect.y1, tc.yr);
    // The working plane first: an impossible size fails before anything else.
    JP2KTileCompResult& res = out[c];
    res.rect = JP2KReduceRect(tc.rect, reduce);
    res.irreversible = tc.cs->irreversible != 0;
    const int64_t n = JP2KCheckedMul(std::max(res.rect.Width(), 0), std::max(res.rect.Height(), 0),
                                     kJP2KFileImageMap, 603);
    JP2KCheckedMul(n, 4, kJP2KFileImageMap, 604);
    if (res.irreversible) res.floats.assign(static_cast<size_t>(n), 0.0f);
    else res.ints.assign(static_cast<size_t>(n), 0);
  }
  for (int32_t c = 0; c < nc; ++c) BuildComponent(comps[c], siz.depth[c]);

  PacketDecoder pd(data, length, params.cod);
  int32_t status = 0;
  if (params.poc.empty()) {
    // The range spans all resolutions, including those that reduce drops: a packet's end is known
    // only from its header, so none can be passed over unread.
    status = RunProgression(comps, pd, tileRect, params.cod.progression, 0, levels + 1, 0, nc,
                            params.cod.layers);
  } else {
    for (const JP2KProgressionEntry& e : params.poc) {
      // The entries share one read position and the nextLayer counters, so each goes on where the
      // previous one stopped and must run in the listed order.
      status = RunProgression(comps, pd, tileRect, e.Ppoc, e.RSpoc, e.REpoc, e.CSpoc, e.CEpoc,
                              std::min(e.LYEpoc, params.cod.layers));
      if (status) break;
    }
  }
  if (status) return status;

  JP2KT1Scratch scratch;
  for (int32_t c = 0; c < nc; ++c) {
    TileComp& tc = comps[c];
    JP2KTileCompResult& res = out[c];
    const int32_t resolution = tc.levels - reduce;
    const int64_t n = static_cast<int64_t>(std::max(res.rect.Width(), 0)) * std::max(res.rect.Height(), 0);
    if (n == 0) continue;
    // A kept lower resolution of the same size and kind stands in for the
    // code-blocks and wavelet levels below it.
    int32_t start = 0;
    // The kept level must lie below the wanted one, and its rectangle and sample count must match
    // exactly. Otherwise start stays 0 and everything is decoded.
    if (kept && kept[c] && kept[c]->level >= 0 && kept[c]->level < resolution) {
      const JP2KKeptResolution& k = *kept[c];
      const JP2KRect& kr = tc.res[k.level].rect;
      const size_t kn = static_cast<size_t>(kr.Width()) * static_cast<size_t>(std::max(kr.Height(), 0));
      if (kr.x0 == k.rect.x0 && kr.y0 == k.rect.y0 && kr.x1 == k.rect.x1 && kr.y1 == k.rect.y1 &&
          (res.irreversible ? k.floats.size() : k.ints.size()) == kn) {
        // The kept rows are packed at their own width, whereas the plane uses the full stride, so
        // they are copied one at a time into the top left corner.
        const int32_t stride = res.rect.Width(), w = kr.Width();
        for (int32_t y = 0; y < kr.Height(); ++y) {
          if (res.irreversible)
            std::copy(k.floats.begin() + static_cast<int64_t>(y) * w, k.floats.begin() + static_cast<int64_t>(y + 1) * w,
                      res.floats.begin() + static_cast<int64_t>(y) * stride);
          else
            std::copy(k.ints.begin() + static_cast<int64_t>(y) * w, k.ints.begin() + static_cast<int64_t>(y + 1) * w,
                      res.ints.begin() + static_cast<int64_t>(y) * stride);
        }
        // Blocks up to k.level are now represented by the copy; decoding them too would overwrite
        // it with untransformed coefficients.
        start = k.level + 1;
      }
    }
    DecodeBlocks(tc, start, resolution, res, scratch);
    JP2KResolutionRects rects;
    for (int32_t r = 0; r <= resolution; ++r) rects.r[r] = tc.res[r].rect;
    // Resolution 0 is the LL band itself and needs no synthesis, so the transform begins at 1, or
    // at the first level above a kept one.
    const int32_t firstLevel = start > 0 ? start : 1;
    if (res.irreversible) JP2KInverseDWT97(res.floats.data(), rects, resolution, firstLevel);
    else JP2KInverseDWT53(res.ints.data(), rects, resolution, firstLevel);
  }
  return 0;
}

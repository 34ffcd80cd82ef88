/*
 * Prepares what the encoder needs to decide one macroblock: padded source samples, candidate
 * buffers, distortion metrics with their lambdas, and the neighbour data that prediction and
 * entropy coding read. AllocateBuffers must succeed before macroblocks are loaded; BeginPartition
 * then sets the picture-wide choices and BeginSlice the slice's QP, inverse weights and reference
 * ids. For a macroblock, LoadRecords saves the previous winner's bottom row to a per-row store,
 * then gathers the left, top and corner neighbours and copies them as rings into both candidate
 * records. The left neighbour comes straight from the last winning candidate, the upper ones from
 * the row store, so macroblocks have to be visited in raster order with bestIndex still naming the
 * previous winner.
 */
#include "codec/encoder/mb_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "codec/encoder/h264_encoder.h"
#include "codec/encoder/intra_mode_choice.h"
#include "codec/encoder/subpel_refine.h"

namespace TLXVC {

// Indexed by metric kind (0 SAD, 1 SATD, 2 squared error), then by QP 0 to 51. The first two rows
// are equal and roughly double every 6 QP (58 at 24, 115 at 30); the third grows about fourfold
// (218 to 870), because squared error scales with the square of the quantiser step.
const int32_t kLambda[3][52] = {
{4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 26, 29, 32, 36, 41, 46, 51, 58, 65, 73, 81, 91, 103, 115, 129, 145, 163, 183, 205, 230, 259, 290, 326, 366, 411, 461, 517, 581, 652, 731, 821, 922, 1034, 1161, 1303},
{4, 4, 5, 5, 6, 6, 7, 8, 9, 10, 11, 13, 14, 16, 18, 20, 23, 26, 29, 32, 36, 41, 46, 51, 58, 65, 73, 81, 91, 103, 115, 129, 145, 163, 183, 205, 230, 259, 290, 326, 366, 411, 461, 517, 581, 652, 731, 821, 922, 1034, 1161, 1303},
{1, 1, 1, 2, 2, 3, 3, 4, 5, 7, 9, 11, 14, 17, 22, 27, 34, 43, 54, 69, 86, 109, 137, 173, 218, 274, 345, 435, 548, 691, 870, 1097, 1382, 1741, 2193, 2763, 3482, 4387, 5527, 6963, 8773, 11053, 13926, 17546, 22107, 27853, 35092, 44214, 55706, 70185, 88427, 111411}};

namespace {

// Metric kinds and chroma use by SPEED: {search, candidate, decision}.
struct MetricRow {
  // Kind 2 in the decision column turns on full rate-distortion decisions; BeginPartition still
  // gives that entry the SAD functions, since just kind 1 selects SATD.
  int32_t kind[3];
  uint8_t chroma[3];
};

// Speed 4 is the one row whose candidate and decision kinds differ without full rate-distortion,
// so costs of those two stages cannot be compared there; BeginPartition records that as sameKind
// false.
MetricRow MetricsForSpeed(int32_t s) {
  if (s <= 0) return {{0, 1, 2}, {1, 1, 1}};
  if (s <= 2) return {{0, 1, 2}, {0, 1, 1}};
  if (s == 3) return {{0, 1, 1}, {0, 0, 1}};
  if (s == 4) return {{0, 0, 1}, {0, 0, 1}};
  if (s <= 8) return {{0, 0, 0}, {0, 0, 1}};
  return {{0, 0, 0}, {0, 0, 0}};
}

int8_t SaturateByte(float x) {
  const float r = x < 0.0f ? std::ceil(x - 0.5f) : std::floor(x + 0.5f);
  return static_cast<int8_t>(r <= -128.0f ? -128 : r >= 127.0f ? 127 : r);
}

// The array has a 17th byte for the terminator; Construct copies 16, so the member is not a C
// string.
const char kInteriorAvailability[17] = "ccccc#c#ccc#c#c#";
// Used by LoadNeighbours for positions outside the picture or when the row store is absent.
// Availability is then decided by comparing its sliceId with the current slice's, so that value
// must not be a slice id in use.
const MbInfo kUnavailable = {0, 0, 0, 255, 0, 15, 0, 7};

}  // namespace

// Copies the part of a block that exists and extends it by repeating its last column and then its
// last row. The destination stride is fixed at 32. With width 5 and blockWidth 8, columns 5 to 7
// repeat column 4.
void CopyBlockPadded(uint8_t* dst, const uint8_t* src, int32_t srcStride, int32_t width, int32_t rows,
                     int32_t blockWidth, int32_t blockHeight) {
  // At least one column and one row are taken even for a zero or negative size, since the padding
  // below reads d[width - 1] and row y - 1.
  if (width < 1) width = 1;
  if (rows < 1) rows = 1;
  if (width > blockWidth) width = blockWidth;
  if (rows > blockHeight) rows = blockHeight;
  for (int32_t y = 0; y < rows; ++y) {
    uint8_t* d = dst + y * 32;
    memcpy(d, src + static_cast<intptr_t>(y) * srcStride, static_cast<size_t>(width));
    memset(d + width, d[width - 1], static_cast<size_t>(blockWidth - width));
  }
  for (int32_t y = rows; y < blockHeight; ++y) memcpy(dst + y * 32, dst + (y - 1) * 32, static_cast<size_t>(blockWidth));
}

// Clears the whole object bytewise, so buffer pointers are dropped without being freed: call it
// before AllocateBuffers, or after ReleaseBuffers. The defaults are set even when a null codec
// context makes it return kErrArgument.
int32_t MacroblockContext::Construct(CodecContext* codecContext, int32_t partition) {
  memset(static_cast<void*>(this), 0, sizeof(*this));
  chromaQpKey_[0] = -1;  // no QP yet: the first ChromaQps call computes them
  lambdaQp_ = -1;
  refineRef_ = -1;
  speed = 7;
  searchLevel = SearchLevelForSpeed(speed);
  // Agrees with the zeroed metrics, whose kinds are all 0 until BeginPartition chooses them.
  sameKind = true;
  commonWindow = {1, 1, 0, 0};  // none until a partition begins
  if (!codecContext) return kErrArgument;
  codec = codecContext;
  partitionIndex = partition;
  neighbourRings = true;
  memcpy(availability, kInteriorAvailability, 16);
  bestIndex = 0;
  trialIndex = 1;
  chromaBestIndex = 0;
  chromaIndex = 1;
  return kOk;
}

// Stores the three inputs as the key of the cached results, so that a caller can tell when they
// must be recomputed. The chroma QPs go through ChromaQpOf, and the SAD lambdas clamp their index
// to 0..51 to stay inside the table.
void MacroblockContext::SetChromaQps(int32_t qp, int32_t cbOffset, int32_t crOffset) {
  chromaQpKey_[0] = qp;
  chromaQpKey_[1] = cbOffset;
  chromaQpKey_[2] = crOffset;
  chromaQp_[0] = ChromaQpOf(qp + cbOffset);
  chromaQp_[1] = ChromaQpOf(qp + crOffset);
  auto sad = [](int32_t q) { return kLambda[0][q < 0 ? 0 : q > 51 ? 51 : q]; };
  sadLambdas_[0] = sad(qp);
  sadLambdas_[1] = sad(chromaQp_[0]);
  sadLambdas_[2] = sad(chromaQp_[1]);
}

// May be called on a context that holds no buffers, and again after itself, because freed pointers
// are reset. Clearing the record pointers and srcY matters: WriteRowRecord, LoadRings and
// LoadSourcePadded test them and do nothing once they are null. The codec context's row stores are
// released as well.
int32_t MacroblockContext::ReleaseBuffers() {
  search.Release();
  if (block_) {
    void* mem = block_;
    AlignedFree(codec ? codec->logSinkRef : nullptr, &mem);
    block_ = nullptr;
  }
  if (recordBlock_) {
    void* mem = recordBlock_;
    AlignedFree(codec ? codec->logSinkRef : nullptr, &mem);
    recordBlock_ = nullptr;
  }
  for (ModeCandidate& c : candidates) c.record = nullptr;
  for (ChromaCandidate& c : chromaCandidates) c.record = nullptr;
  srcY = srcCb = srcCr = nullptr;
  refineRef_ = -1;
  if (codec) codec->FreeRows();
  return kOk;
}

// Carves the sample buffers out of one aligned block and the two records out of another. Earlier
// buffers are released first, so a repeated call does not leak. After a failure, whatever was
// already allocated stays owned by the object until ReleaseBuffers or the next call.
int32_t MacroblockContext::AllocateBuffers() {
  if (!codec) return kErrArgument;
  ReleaseBuffers();
  void* mem = nullptr;
  if (AlignedAlloc(codec->logSinkRef, &mem, kBlockBytes) != kOk) return kErrNoMemory;
  block_ = static_cast<uint8_t*>(mem);
  uint8_t* p = block_;
  srcY = p;
  p += 16 * 32;
  srcCb = p;
  srcCr = p + 8;  // each row of Cb and of Cr one aligned 16-byte block
  p += 8 * 32;
  for (ModeCandidate& c : candidates) {
    // 17 rows of 32 bytes per candidate: row 0 is the border above, and the samples start at
    // column 16, which keeps them 16 bytes from the row start and leaves column 15 for the left
    // border.
    c.recon = p + 32 + 16;  // border row above, border column at recon - 1
    p += 17 * 32;
  }
  for (ChromaCandidate& c : chromaCandidates) {
    // Cb and Cr share the rows: Cb fills columns 8 to 15 with its left border at 7, Cr columns 24
    // to 31 with its border at 23.
    c.reconCb = p + 32 + 8;
    c.reconCr = p + 32 + 24;
    p += 9 * 32;
  }
  // Sixteen 16x16 blocks lie in pairs side by side at stride 32, a pair taking 16 * 32 = 512
  // bytes. Block 5 starts at 2 * 512 + 16 = 1040.
  for (int32_t i = 0; i < 16; ++i) weightedSrc[i] = p + (i / 2) * 512 + (i & 1) * 16;
  p += 8 * 512;
  for (ModeCandidate& c : candidates)
    for (int32_t k = 0; k < 4; ++k, p += 256) c.pred[k] = p;
  for (ChromaCandidate& c : chromaCandidates)
    for (int32_t k = 0; k < 8; ++k, p += 64) c.pred[k] = p;
  // Has to mirror the pointer steps above; a buffer added there needs its size added here, or the
  // check no longer guards the block.
  static_assert(16 * 32 + 8 * 32 + 2 * 17 * 32 + 2 * 9 * 32 + 8 * 512 + 2 * 4 * 256 + 2 * 8 * 64 <= kBlockBytes,
                "buffers fit the block");
  const int32_t recordBytes = 2 * static_cast<int32_t>(sizeof(MacroblockRecord)) > kRecordBytes
                                  ? 2 * static_cast<int32_t>(sizeof(MacroblockRecord))
                                  : kRecordBytes;
  mem = nullptr;
  if (AlignedAlloc(codec->logSinkRef, &mem, recordBytes) != kOk) return kErrNoMemory;
  recordBlock_ = static_cast<uint8_t*>(mem);
  MacroblockRecord* records = reinterpret_cast<MacroblockRecord*>(recordBlock_);
  for (int32_t i = 0; i < 2; ++i) {
    candidates[i].record = &records[i];
    // Luma and chroma candidates with the same index share one record. The luma and chroma winners
    // may have different indices, so the previous macroblock's luma and chroma data can sit in
    // different records, and readers must pick each through its own best index.
    chromaCandidates[i].record = &records[i];
  }
  bestIndex = 0;
  trialIndex = 1;
  chromaBestIndex = 0;
  chromaIndex = 1;
  const int32_t r = search.Init(codec);
  if (r != kOk) return r;
  return codec->AllocateRows();
}

// Needs a codec context, which it dereferences unchecked, while settings, input and slice may be
// null: the speed is then 7 and the type 2 (I). It runs after search.Init, as the search ranges
// are read here.
int32_t MacroblockContext::BeginPartition(const EncoderSettings* settings, const EncoderPicture* in,
                                          FrameStore* pic, SliceRecord* sliceRecord) {
  params = settings;
  input = in;
  picture = pic;
  slice = sliceRecord;
  sps = codec->sps;
  pps = codec->pps;
  pictureWidth = codec->width;
  pictureHeight = codec->height;
  planeStride = codec->stride;
  // A window's bounds fall from the first macroblock column (row) to the
  // last: the common window takes the first's lower bounds and the last's
  // upper ones.
  commonWindow = {1, 1, 0, 0};
  // A picture narrower or lower than 16 samples keeps the empty window set just above. Otherwise
  // the result is the intersection of the windows at both picture ends, so a vector inside it is
  // valid for every macroblock without a per-position check.
  if (pictureWidth >= 16 && pictureHeight >= 16) {
    int32_t unused;
    MotionSearchState::WindowAxis(0, pictureWidth, search.rangeX, &commonWindow.minX, &unused);
    MotionSearchState::WindowAxis(pictureWidth - 16, pictureWidth, search.rangeX, &unused, &commonWindow.maxX);
    MotionSearchState::WindowAxis(0, pictureHeight, search.rangeY, &commonWindow.minY, &unused);
    MotionSearchState::WindowAxis(pictureHeight - 16, pictureHeight, search.rangeY, &unused, &commonWindow.maxY);
  }
  int32_t s = settings ? settings->speed : 7;
  s = s < 0 ? 0 : s > 15 ? 15 : s;
  // In H.264, slice types 5 to 9 repeat 0 to 4 with the promise that the whole picture uses that
  // type, so the remainder is enough.
  const int32_t type = slice ? static_cast<int32_t>(slice->slice_type % 5) : 2;
  modeFlags = kSpeedPresets[s][type];
  // With a stale reference the presets and metrics come from a setting two steps slower, never
  // below 0, and flag 0x02 is forced on. Speed 5 becomes 3, whose candidate and decision metrics
  // are SATD instead of SAD.
  if (in && in->refUseStale) {
    s = s <= 1 ? 0 : s - 2;
    modeFlags = kSpeedPresets[s][type] | 0x02;
  }
  // Applied after the stale-reference choice, which reloads modeFlags from the presets and would
  // bring these two bits back. Main profile is 77, High is 100.
  if (sps && sps->profile_idc <= 77) modeFlags &= ~(0x04 | 0x80);
  const MetricRow row = MetricsForSpeed(s);
  const DspTable& dsp = InitializedDsp();
  for (int32_t i = 0; i < 3; ++i) {
    MetricConfig& m = metrics[i];
    m.kind = row.kind[i];
    m.withChroma = static_cast<uint8_t>(row.chroma[i] && sps && sps->chroma_format_idc != 0);
    for (int32_t c = 0; c < 3; ++c) {
      m.dist[c] = m.kind == 1 ? dsp.satd[c] : dsp.sad[c];
      m.avgDist[c] = m.kind == 1 ? dsp.satdAvg[c] : dsp.sadAvg[c];
    }
  }
  // Taken from the settings again rather than from s, so neither the clamp nor the stale-reference
  // adjustment affects the search level or the sub-sample refinement.
  speed = settings ? settings->speed : 7;
  searchLevel = SearchLevelForSpeed(speed);
  fullRd = metrics[2].kind == 2;
  decisionChroma = metrics[2].withChroma != 0;
  sameKind = fullRd || metrics[2].kind == metrics[1].kind;
  headerBits = textureBits = 0;
  // Forces SetLambdas to run before the next use, since metrics[].lambda still belongs to the
  // previous kinds.
  lambdaQp_ = -1;  // the metric kinds may have changed
  refineRef_ = -1;
  // The last macroblock of an earlier partition must not be saved into, or read as left neighbour
  // in, this one.
  havePrev_ = false;
  fastInput_ = nullptr;
  fastColumns_ = fastRows_ = 0;
  if (in && in->inY && in->fourcc == kFourccI420 && in->inCb && in->inCr) {
    // The conditions of LoadMacroblock's unpadded copies, by column and row.
    const int32_t uw = in->usedWidth > 1 ? in->usedWidth : 1, uh = in->usedHeight > 1 ? in->usedHeight : 1;
    const int32_t cuw = uw / 2 > 1 ? uw / 2 : 1, cuh = uh / 2 > 1 ? uh / 2 : 1;
    fastInput_ = in;
    // Counts of leading columns and rows whose luma and chroma both lie wholly inside the used
    // area. A used width of 1918 gives 1918 / 16 = 119 and 959 / 8 = 119, so columns 0 to 118 need
    // no padding. For inputs other than planar I420 the counts stay 0 and fastInput_ null.
    fastColumns_ = std::min(uw / 16, cuw / 8);
    fastRows_ = std::min(uh / 16, cuh / 8);
    fastY_ = in->inY;
    fastCb_ = in->inCb;
    fastCr_ = in->inCr;
    fastLumaStride_ = in->lumaStride;
    fastChromaStride_ = in->chromaStride;
  }
  return kOk;
}

void MacroblockContext::BeginSlice(int32_t id) {
  refineRef_ = -1;  // the reference list may have changed
  sliceType = static_cast<int32_t>(slice->slice_type % 5);
  sliceId = id;
  qpPred = 26 + (pps ? pps->pic_init_qp_minus26 : 0) + slice->slice_qp_delta;
  memset(wpInverse, 0, sizeof(wpInverse));
  memset(invWeight, 0, sizeof(invWeight));
  memset(invOffset, 0, sizeof(invOffset));
  if (sliceType != 2 && sliceType != 4) {
    const int32_t lists = sliceType == 1 ? 2 : 1;
    for (int32_t l = 0; l < lists; ++l) {
      const uint32_t n = l == 0 ? slice->num_ref_idx_l0_active_minus1 : slice->num_ref_idx_l1_active_minus1;
      for (uint32_t i = 0; i <= n && i < 16; ++i) {
        // The slice record carries list-0 weights only.
        if (l != 0 || !slice->lumaWeightFlag[i]) continue;
        const float w = slice->lumaWeight[i], o = slice->lumaOffset[i];
        // A weight of 0 predicts a flat block: there is no inverse.
        if (w == 0.0f) continue;
        // Inverts prediction = reference * w / 64 + o, so the result is again in units of 1/64.
        // For w = 128 and o = 10 this yields weight 32 and offset -5: a doubled and shifted sample
        // is halved and shifted back. Small weights saturate, as w = 32 would need 128 and gets
        // 127.
        invWeight[l][i] = SaturateByte(4096.0f / w);
        invOffset[l][i] = SaturateByte(-(64.0f * o / w));
        // Stays 0 for the identity and for entries skipped above. Their invWeight may be 0, so
        // this flag has to be tested before the weight is used.
        wpInverse[l][i] = invWeight[l][i] != 64 || invOffset[l][i] != 0;
      }
    }
    for (int32_t l = 0; l < 2; ++l) {
      // The table is shifted by one so that reference index -1 is a valid lookup and yields 0xFF,
      // which read as a signed byte is the -1 that motion rings use for no picture. List 1 gets
      // 0xFF throughout.
      refPicId[l][0] = 0xFF;
      for (int32_t i = 0; i < 32; ++i)
        refPicId[l][1 + i] = l == 0 && i < slice->refCount0 && slice->refList0[i]
                                 ? static_cast<uint8_t>(slice->refList0[i]->index)
                                 : 0xFF;
    }
  }
}

// Rows are kept in a ring of four, 64 bytes per macroblock, with one spare entry in front of
// column 0. Column 2 therefore starts at byte 192. Returns null when the row store is not
// allocated.
uint8_t* MacroblockContext::RowRecord(int32_t slot, int32_t x) const {
  uint8_t* row = codec->rowBuffers[partitionIndex][slot & 3];
  return row ? row + static_cast<intptr_t>(x + 1) * 64 : nullptr;
}

// Saves what the macroblocks below will need from the previous macroblock's bottom row. The byte
// layout is shared with LoadRings: 0 intra modes, 4 luma counts, 8 and 12 Cb and Cr counts, 16
// reference indices, 24 picture ids, 32 vectors, 48 vector differences. A change in one needs the
// same change in the other.
void MacroblockContext::WriteRowRecord() {
  uint8_t* r = RowRecord(prevY_ & 3, prevX_);
  const ModeCandidate& b = candidates[bestIndex];
  if (!r || !b.record) return;
  const MacroblockRecord& rec = *b.record;
  const ChromaCandidate& cb = chromaCandidates[chromaBestIndex];
  const bool pcm = b.mode == kModeIPcm, nxn = b.mode == kModeINxN, intra = b.mode <= kModeIPcm;
  const bool wide = b.mode == kModeP16x16 || b.mode == kModeP16x8 || b.mode == kModePSkip;
  const MacroblockRecord& crec = cb.record ? *cb.record : rec;
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t at = MacroblockRecord::At(4, 4 + i);
    // Macroblocks not coded as NxN intra count as mode 2, DC, when H.264 predicts a neighbour's
    // intra mode.
    r[i] = nxn ? static_cast<uint8_t>(rec.intraModes[at]) : 2;
    // H.264 treats an I_PCM block as having 16 coefficients when it derives the context for
    // coefficient counts, whatever the record holds.
    r[4 + i] = pcm ? 16 : rec.lumaCount[at];
  }
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t at = MacroblockRecord::At(4, 4 + i);
    r[8 + i] = pcm ? 16 : crec.chromaCount[0][at];
    r[12 + i] = pcm ? 16 : crec.chromaCount[1][at];
  }
  if (sliceType == 2 || sliceType == 4) return;
  for (int32_t i = 0; i < 4; ++i) {
    // These shapes have a single motion across the macroblock's width, so the bottom row's first
    // entry serves all four columns.
    const int32_t at = MacroblockRecord::At(4, wide ? 4 : 4 + i);
    r[16 + i] = static_cast<uint8_t>(intra ? -1 : rec.refIdx[0][at]);
    r[24 + i] = static_cast<uint8_t>(intra ? -1 : rec.refPicId[0][at]);
    int16_t v[2] = {0, 0}, d[2] = {0, 0};
    if (!intra) {
      memcpy(v, rec.mv[0][at], sizeof(v));
      memcpy(d, rec.mv[0][at + 8], sizeof(d));
    }
    memcpy(r + 32 + 4 * i, v, 4);
    memcpy(r + 48 + 4 * i, d, 4);
  }
}

// The save has to come before the load. In a picture two macroblocks wide, the last macroblock of
// a row is the top-right neighbour of the next one loaded, so its entry must already be in the row
// store.
void MacroblockContext::LoadRecords(int32_t x, int32_t y, bool sliceStart) {
  if (!sliceStart && havePrev_) WriteRowRecord();
  LoadNeighbours(x, y);
}

// Copies the macroblock's source samples into the aligned buffers. With a used width of 20, column
// 1 takes 4 real samples and repeats the last one 12 times, while column 2 starts at min(32, 19) =
// 19 and repeats that single sample. A format that is neither I420, NV12 nor NV21 leaves the
// chroma buffers as they were.
void MacroblockContext::LoadSourcePadded(int32_t x, int32_t y) {
  if (!input || !input->inY || !srcY) return;
  const DspTable& dsp = InitializedDsp();
  // A macroblock wholly past the used area (a picture smaller than the
  // coded size) reads from the last used row and column, never beyond.
  const int32_t uw = input->usedWidth > 1 ? input->usedWidth : 1;
  const int32_t uh = input->usedHeight > 1 ? input->usedHeight : 1;
  const int32_t lx = std::min(16 * x, uw - 1), ly = std::min(16 * y, uh - 1);
  const uint8_t* luma = input->inY + static_cast<intptr_t>(ly) * input->lumaStride + lx;
  if (uw < 16 * (x + 1) || uh < 16 * (y + 1))
    CopyBlockPadded(srcY, luma, input->lumaStride, uw - lx, uh - ly, 16, 16);
  else
    dsp.copy[2](srcY, 32, luma, input->lumaStride, 16);
  const int32_t cuw = uw / 2 > 1 ? uw / 2 : 1, cuh = uh / 2 > 1 ? uh / 2 : 1;
  const int32_t cx = std::min(8 * x, cuw - 1), cy = std::min(8 * y, cuh - 1);
  const int32_t cw = cuw - cx, ch = cuh - cy;
  const bool edge = cuw - 8 * x < 8 || cuh - 8 * y < 8;
  const int32_t cs = input->chromaStride;
  if (input->fourcc == kFourccI420 && input->inCb && input->inCr) {
    const intptr_t at = static_cast<intptr_t>(cy) * cs + cx;
    if (edge) {
      CopyBlockPadded(srcCb, input->inCb + at, cs, cw, ch, 8, 8);
      CopyBlockPadded(srcCr, input->inCr + at, cs, cw, ch, 8, 8);
    } else {
      dsp.copy[1](srcCb, 32, input->inCb + at, cs, 8);
      dsp.copy[1](srcCr, 32, input->inCr + at, cs, 8);
    }
  } else if ((input->fourcc == kFourccNv12 || input->fourcc == kFourccNv21) && input->inCb) {
    const uint8_t* pairs = input->inCb + static_cast<intptr_t>(cy) * cs + 2 * cx;
    // NV12 stores Cb first in each pair and NV21 Cr first; swapping the destinations lets both
    // formats share the copy code below.
    uint8_t* first = input->fourcc == kFourccNv12 ? srcCb : srcCr;
    uint8_t* second = input->fourcc == kFourccNv12 ? srcCr : srcCb;
    if (edge) {
      const int32_t w = cw < 1 ? 1 : cw > 8 ? 8 : cw, h = ch < 1 ? 1 : ch > 8 ? 8 : ch;
      for (int32_t r = 0; r < 8; ++r) {
        const uint8_t* row = pairs + static_cast<intptr_t>(r < h ? r : h - 1) * cs;
        for (int32_t c = 0; c < 8; ++c) {
          const int32_t k = c < w ? c : w - 1;
          first[r * 32 + c] = row[2 * k];
          second[r * 32 + c] = row[2 * k + 1];
        }
      }
    } else {
      dsp.deinterleaveChroma8x8(first, second, 32, pairs, cs);
    }
  }
}

// Expects q within 0..51, as it indexes the table without clamping, and metric kinds already set
// by BeginPartition.
void MacroblockContext::SetLambdas(int32_t q) {
  lambdaQp_ = q;
  metrics[0].lambda = kLambda[metrics[0].kind][q];
  metrics[1].lambda = kLambda[metrics[1].kind][q];
  metrics[2].lambda = kLambda[metrics[2].kind][q];
  refine_.lambda = metrics[1].lambda;
  const int64_t lambda = metrics[1].lambda;
  const int64_t intra16 = (kShortestModeBits16x16 + (decisionChroma ? 1 : 0)) * lambda +
                          kIntraSurchargeP * static_cast<int64_t>(metrics[2].lambda);
  // The smallest cost the three intra types incur from mode bits (plus the surcharge for Intra
  // 16x16) before any distortion is added. It can only be set against other costs when the
  // candidate and decision stages use one metric without full rate-distortion; otherwise -1 marks
  // that there is no such bound.
  intraHopelessCost = fullRd || !sameKind ? -1 : std::min({intra16, kModeBits8x8 * lambda, kModeBits4x4 * lambda});
}

// Step 2 of loading (x, y), then the rings.
void MacroblockContext::LoadNeighbours(int32_t x, int32_t y) {
  const int32_t wMbs = codec->MbWidth();
  const uint8_t* curRow = codec->neighbourRows[partitionIndex][y & 1];
  const uint8_t* otherRow = codec->neighbourRows[partitionIndex][(y + 1) & 1];
  auto info = [](const uint8_t* row, int32_t entry) {
    MbInfo m;
    if (!row) return kUnavailable;
    memcpy(&m, row + static_cast<intptr_t>(entry) * 8, 8);
    return m;
  };
  left = info(curRow, x);
  if (y == 0) {
    top = topRight = topLeft = kUnavailable;
  } else {
    top = info(otherRow, x + 1);
    topRight = x + 1 < wMbs ? info(otherRow, x + 2) : kUnavailable;
    topLeft = info(otherRow, x);
  }
  // Entry 0 is the spare one before column 0 and its slice id proves nothing, hence the extra x >
  // 0 here and for the top-left. A neighbour in another slice is unavailable for prediction even
  // though its info stays loaded.
  leftAvailable = left.sliceId == sliceId && x > 0;
  topAvailable = top.sliceId == sliceId;
  topRightAvailable = topRight.sliceId == sliceId;
  topLeftAvailable = topLeft.sliceId == sliceId && x > 0;
  LoadRings(x, y);
}

// Steps 3-6 of loading (x, y): the previous macroblock is the best
// candidate of the last load.
void MacroblockContext::LoadRings(int32_t x, int32_t y) {
  const ModeCandidate& prev = candidates[bestIndex];
  // The best candidate is the left neighbour only if it was the macroblock directly before this
  // one in the same row; at a row start or after a jump its data must not be used.
  const bool prevValid = havePrev_ && prevX_ == x - 1 && prevY_ == y && prev.record;
  const int32_t wMbs = codec->MbWidth();
  const bool inter = sliceType != 2 && sliceType != 4;
  const bool leftWide = prev.mode == kModeP16x16 || prev.mode == kModeP16x8 || prev.mode == kModePSkip;
  const bool leftInter = prev.mode >= kModeP16x16;
  const uint8_t* above = y > 0 ? RowRecord((y - 1) & 3, x) : nullptr;
  // 3.-6. The rings are the same for both candidates: they are gathered
  // once into locals and then stored into each record (the records are
  // byte arrays, so a store into one would otherwise make the compiler read
  // every source again).
  const MacroblockRecord* pr = prev.record;
  // The chroma winner may lie in the other record, so its counts are read separately from the luma
  // ones.
  const MacroblockRecord* cr = chromaCandidates[chromaBestIndex].record;
  const bool leftCoded = leftAvailable && prevValid;
  const bool topCoded = topAvailable && above;
  // 3. Deblocking column: the left macroblock's right column even when it
  // belongs to another slice.
  const bool deblockColumn =
      x > 0 && !leftAvailable && slice && slice->disable_deblocking_filter_idc == 0 && prevValid;
  uint8_t columnCount[4] = {};
  int8_t columnRef[4] = {}, columnPic[4] = {};
  int16_t columnMv[4][2] = {};
  if (deblockColumn) {
    for (int32_t row = 1; row <= 4; ++row) {
      const int32_t from = MacroblockRecord::At(row, 7);
      const int32_t src = leftWide ? MacroblockRecord::At(1, 7) : from;
      columnCount[row - 1] = pr->lumaCount[from];
      columnRef[row - 1] = pr->refIdx[0][src];
      columnPic[row - 1] = pr->refPicId[0][src];
      memcpy(columnMv[row - 1], pr->mv[0][src], 4);
    }
  }
  // 4. Intra mode ring.
  const bool intraRing = (modeFlags & 0x06) != 0;
  // Gathered only when one of the two mode flags tested above is on; otherwise the old intra ring
  // stays in the records.
  int8_t leftModes[4] = {}, topModes[4] = {};
  if (intraRing) {
    const bool leftNxN = leftCoded && prev.mode == kModeINxN;
    for (int32_t row = 1; row <= 4; ++row)
      leftModes[row - 1] = leftNxN ? pr->intraModes[MacroblockRecord::At(row, 7)] : 2;
    for (int32_t i = 0; i < 4; ++i) topModes[i] = topCoded ? static_cast<int8_t>(above[i]) : static_cast<int8_t>(2);
  }
  // 5. Coefficient-count rings.
  uint8_t leftCounts[3][4], topCounts[3][4];
  for (int32_t row = 1; row <= 4; ++row) {
    const int32_t from = MacroblockRecord::At(row, 7);
    leftCounts[0][row - 1] = leftCoded ? pr->lumaCount[from] : 0;
    leftCounts[1][row - 1] = leftCoded && cr ? cr->chromaCount[0][from] : 0;
    leftCounts[2][row - 1] = leftCoded && cr ? cr->chromaCount[1][from] : 0;
  }
  for (int32_t i = 0; i < 4; ++i) {
    // A neighbour that is unavailable counts as zero coefficients here, so a reader that must tell
    // the two apart needs the availability flags.
    topCounts[0][i] = topCoded ? above[4 + i] : 0;
    topCounts[1][i] = topCoded && i < 2 ? above[8 + i] : 0;
    topCounts[2][i] = topCoded && i < 2 ? above[12 + i] : 0;
  }
  // 6. Motion rings: reference index, picture id, vector and vector
  // difference of each left and top entry, then the two corners.
  int8_t leftRef[4] = {}, leftPic[4] = {}, topRef[4] = {}, topPic[4] = {}, cornerRef[2] = {};
  int16_t leftMv[4][2][2] = {}, topMv[4][2][2] = {}, cornerMv[2][2] = {};
  if (inter) {
    const bool leftMotion = leftCoded && leftInter;
    for (int32_t row = 1; row <= 4; ++row) {
      const int32_t from = leftWide ? MacroblockRecord::At(1, 7) : MacroblockRecord::At(row, 7);
      if (leftMotion) {
        leftRef[row - 1] = pr->refIdx[0][from];
        leftPic[row - 1] = pr->refPicId[0][from];
        memcpy(leftMv[row - 1][0], pr->mv[0][from], 4);
        memcpy(leftMv[row - 1][1], pr->mv[0][from + 8], 4);
      } else {
        // -1 means the neighbour exists but has no inter motion, -2 that it is unavailable. H.264
        // vector prediction distinguishes them: an unavailable top-right block is replaced by the
        // top-left one, an intra one is not.
        leftRef[row - 1] = leftAvailable ? -1 : -2;
        leftPic[row - 1] = -1;
        memset(leftMv[row - 1], 0, 8);
      }
    }
    for (int32_t i = 0; i < 4; ++i) {
      if (topCoded) {
        topRef[i] = static_cast<int8_t>(above[16 + i]);
        topPic[i] = static_cast<int8_t>(above[24 + i]);
        memcpy(topMv[i][0], above + 32 + 4 * i, 4);
        memcpy(topMv[i][1], above + 48 + 4 * i, 4);
      } else {
        topRef[i] = -2;
        topPic[i] = -1;
        memset(topMv[i], 0, 8);
      }
    }
    const uint8_t* aboveLeft = y > 0 && x > 0 ? RowRecord((y - 1) & 3, x - 1) : nullptr;
    const uint8_t* aboveRight = y > 0 && x + 1 < wMbs ? RowRecord((y - 1) & 3, x + 1) : nullptr;
    const bool haveLeftCorner = topLeftAvailable && aboveLeft, haveRightCorner = topRightAvailable && aboveRight;
    // Byte 19 and the vector at 44 = 32 + 4 * 3 belong to the bottom-right block of the macroblock
    // above left; for the one above right the bottom-left block is needed, at bytes 16 and 32.
    cornerRef[0] = haveLeftCorner ? static_cast<int8_t>(aboveLeft[19]) : -2;
    if (haveLeftCorner)
      memcpy(cornerMv[0], aboveLeft + 44, 4);
    else
      memset(cornerMv[0], 0, 4);
    cornerRef[1] = haveRightCorner ? static_cast<int8_t>(aboveRight[16]) : -2;
    if (haveRightCorner)
      memcpy(cornerMv[1], aboveRight + 32, 4);
    else
      memset(cornerMv[1], 0, 4);
  }
  // Both records receive the rings, because either candidate may be the one tried next and become
  // the winner.
  for (int32_t c = 0; c < 2; ++c) {
    MacroblockRecord* r = candidates[c].record;
    if (!r) continue;
    if (deblockColumn) {
      for (int32_t row = 1; row <= 4; ++row) {
        // Column 8, just right of the macroblock's own columns 4 to 7, holds the deblocking copy.
        // The left ring in column 3 cannot serve, since it describes a left macroblock of another
        // slice as unavailable.
        const int32_t to = MacroblockRecord::At(row, 8);
        r->lumaCount[to] = columnCount[row - 1];
        if (inter) {
          r->refIdx[0][to] = columnRef[row - 1];
          r->refPicId[0][to] = columnPic[row - 1];
          memcpy(r->mv[0][to], columnMv[row - 1], 4);
        }
      }
    }
    if (intraRing) {
      for (int32_t row = 1; row <= 4; ++row) r->intraModes[MacroblockRecord::At(row, 3)] = leftModes[row - 1];
      memcpy(&r->intraModes[MacroblockRecord::At(0, 4)], topModes, 4);
    }
    for (int32_t row = 1; row <= 4; ++row) {
      const int32_t at = MacroblockRecord::At(row, 3);
      r->lumaCount[at] = leftCounts[0][row - 1];
      r->chromaCount[0][at] = leftCounts[1][row - 1];
      r->chromaCount[1][at] = leftCounts[2][row - 1];
    }
    memcpy(&r->lumaCount[MacroblockRecord::At(0, 4)], topCounts[0], 4);
    memcpy(&r->chromaCount[0][MacroblockRecord::At(0, 4)], topCounts[1], 4);
    memcpy(&r->chromaCount[1][MacroblockRecord::At(0, 4)], topCounts[2], 4);
    if (inter) {
      for (int32_t row = 1; row <= 4; ++row) {
        const int32_t at = MacroblockRecord::At(row, 3);
        r->refIdx[0][at] = leftRef[row - 1];
        r->refPicId[0][at] = leftPic[row - 1];
        memcpy(r->mv[0][at], leftMv[row - 1][0], 4);
        memcpy(r->mv[0][at + 8], leftMv[row - 1][1], 4);
      }
      const int32_t t = MacroblockRecord::At(0, 4);
      memcpy(&r->refIdx[0][t], topRef, 4);
      memcpy(&r->refPicId[0][t], topPic, 4);
      for (int32_t i = 0; i < 4; ++i) {
        memcpy(r->mv[0][t + i], topMv[i][0], 4);
        memcpy(r->mv[0][t + 8 + i], topMv[i][1], 4);
      }
      const int32_t d = MacroblockRecord::At(0, 3), c8 = MacroblockRecord::At(0, 8);
      r->refIdx[0][d] = cornerRef[0];
      memcpy(r->mv[0][d], cornerMv[0], 4);
      r->refIdx[0][c8] = cornerRef[1];
      memcpy(r->mv[0][c8], cornerMv[1], 4);
    }
  }
}

// Fills the shared refinement block for one list-0 reference and then refines the given partition.
// refineRef_ remembers which reference the block describes; BeginPartition, BeginSlice and
// ReleaseBuffers reset it to -1, so that pointers from an earlier list are not reused.
void MacroblockContext::RefineSubsampleFirst(int32_t refIdx, int32_t blockX, int32_t blockY, int32_t width,
                                             int32_t height, int32_t costSoFar) {
  // A reference without half-sample planes leaves refineRef_ as it is (its
  // full samples stand) and is checked again at every call.
  if (!slice || refIdx < 0 || refIdx >= slice->refCount0 || refIdx >= 32) return;
  const FrameStore* ref = slice->refList0[refIdx];
  if (!ref || !ref->luma || !ref->halfPel[0]) return;
  RefineBlock& b = refine_;
  b.speed = params ? params->speed : 7;
  b.tiles = halfPelTiles;
  b.ref = ref;
  b.search = &search;
  b.srcY = srcY;
  b.mbX = mbX;
  b.mbY = mbY;
  b.planeStride = planeStride;
  b.planes = {ref->luma, ref->halfPel[0], ref->halfPel[1], ref->halfPel[2]};
  b.metricKind = metrics[1].kind;
  b.lambda = metrics[1].lambda;
  // Set only after the checks and the plane pointers, so a reference that was turned away is never
  // recorded as prepared.
  refineRef_ = refIdx;
  TLXVC::RefineSubsample(b, blockX, blockY, width, height, costSoFar);
}

}  // namespace TLXVC

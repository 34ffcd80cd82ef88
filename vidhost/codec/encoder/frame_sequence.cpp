// The per-picture sequence: slice header and reference set-up, parameter
// sets before IDR pictures, the partitions' slices, output information,
// reference marking and the reference planes' borders.
#include <algorithm>
#include <cstring>

#include "codec/common/ref_lists.h"
#include "codec/encoder/border_extend.h"
#include "codec/encoder/cabac_writer.h"
#include "codec/encoder/h264_encoder.h"
#include "codec/encoder/header_writer.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

int32_t H264Encoder::PrepareFrame(CodingSlot* slot) {
  ResetOutputInfo();
  FrameStore* cur = slot->picture;
  context_.currentPicture = cur;
  cur->motionStats.Reset(settings_.motionStatistics != 0);
  const EncoderPicture* info = PictureInfo(cur);
  auto mark = [&](const int32_t* ids, int32_t count, int32_t state) {
    for (int32_t k = 0; k < count && k < FrameControl::kMax; ++k)
      if (FrameStore* e = dpb_.FindByDisplayNum(ids[k])) PictureInfo(e)->feedback = state;
  };
  mark(info->control.fdbkNoErr, info->control.fdbkNoErrCount, 3);
  mark(info->control.fdbkLost, info->control.fdbkLostCount, 2);
  mark(info->control.fdbkRcvd, info->control.fdbkRcvdCount, 1);
  SliceRecord& slice = partitions_[0].slice;
  InitEncoderSliceHeader(&slice, *slot);
  context_.BeginPicture(slice);
  context_.ComputePicOrderCnt(slice);
  dpb_.SetCurrentNumbers(cur);
  slice.ref_pic_list_modification_flag_l0 = 0;
  BuildRefList0(&dpb_, &context_, &slice);
  DecideSliceReferenceSyntax(&slice, *slot);
  slice.ref_pic_list_modification_flag_l0 = slice.modL0Count > 0 && slice.modL0[0].idc != 3;
  BuildRefList0(&dpb_, &context_, &slice);
  for (int32_t p = 1; p < partitionCount_; ++p) partitions_[p].slice = slice;
  slot->picture = nullptr;
  return 0;
}

namespace {

// Writer state after the last macroblock kept in the slice.
struct SliceCheckpoint {
  uint8_t* rawCur;
  uint32_t acc;
  int32_t freeBits;
  int32_t skipRun;
  uint8_t* outCur;
  const uint8_t* src;
  int32_t zeroRun;
  int32_t length;
  int64_t textureBits;
  int64_t macroblockBits;
  // The arithmetic coder's registers and the byte a carry may still change.
  uint8_t* last;
  uint32_t low;
  uint32_t range;
  int32_t bitsLeft;
  int32_t outstanding;
  uint8_t lastByte;
};

}  // namespace

int32_t H264Encoder::EncodePartition(int32_t index, int32_t qp) {
  EncoderPartition& part = partitions_[index];
  part.recordCount = 0;
  part.codedBits = 0;
  SliceRecord& slice = part.slice;
  slice.slice_qp_delta = qp - 26 - pps_->pic_init_qp_minus26;
  // Partitions are coded as independent stripes: no filtering across
  // their slice edges.
  if (slice.disable_deblocking_filter_idc == 0 && partitionCount_ > 1) slice.disable_deblocking_filter_idc = 2;
  part.mb.halfPelTiles = halfPelTiles_.Active() ? &halfPelTiles_ : nullptr;
  part.mb.BeginPartition(&settings_, PictureInfo(context_.currentPicture), context_.currentPicture, &slice);
  const int32_t firstId = partitionCount_ - 1 - index;
  const bool cabac = pps_->entropy_coding_mode_flag != 0;
  CabacWriter cw{};
  const int32_t wMbs = sps_->WidthMbs();
  const RowPicture rowPicture = {wMbs, sps_->HeightMbs(), wMbs * sps_->HeightMbs(), pps_->weighted_pred_flag != 0,
                                 slice.nal.nal_ref_idc != 0};
  const int64_t partitionBitsStart = sliceCoder_.MacroblockBits();
  int32_t qpAddr = -1, mbQp = qp;
  int32_t mbX = part.firstMb % wMbs, mbY = part.firstMb / wMbs;
  // A new slice starts before the macroblock that would take the unit to
  // MAX_NALU_SIZE; an output buffer below that size never needs a split.
  const int64_t limitBits = 8 * static_cast<int64_t>(settings_.maxNaluSize);
  const int32_t maxSlices =
      part.out.end - part.out.start >= settings_.maxNaluSize ? EncoderPartition::kMaxRecords : 1;
  bool overflow = false;
  bool open = false, sliceStart = false;
  int32_t slices = 0;
  NalRecord* record = nullptr;
  SliceCheckpoint cp{};
  auto save = [&] {
    cp = {part.raw.cur, part.raw.acc, part.raw.freeBits, sliceCoder_.SkipRun(), part.out.cur, part.nal.src,
          part.nal.zeroRun, record->length, sliceCoder_.TextureBits(), sliceCoder_.MacroblockBits(), cw.last, cw.low, cw.range, cw.bitsLeft,
          cw.outstanding, 0};
    if (cabac && cw.last >= cw.start) cp.lastByte = *cw.last;
  };
  auto endSlice = [&] {
    if (cabac) {
      cw.Finish(sliceCoder_.EndOfSliceState());
      part.raw.cur = cw.last + 1;
      overflow = overflow || cw.overflow;
    } else {
      sliceCoder_.EndSlice(&part.raw);
      part.raw.PutTrailingBits();
    }
    part.nal.Escape(part.raw.cur);
    part.codedBits += part.raw.BitCount();
    overflow = overflow || part.raw.overflow;
    open = false;
  };
  auto code = [&](int32_t addr) {
    // The row control decides the QP at a row's first macroblock and the
    // rest of the row keeps it, so it is asked there (and at the
    // partition's first) only; a macroblock coded again after a split
    // keeps its QP.
    if (addr != qpAddr) {
      if (mbX == 0 || qpAddr < 0)
        mbQp = rateControl_.RowQp(mbX, mbY, sliceCoder_.MacroblockBits() - partitionBitsStart, rowPicture);
      qpAddr = addr;
    }
    sliceCoder_.CodeMacroblockAt(&part.mb, context_, slice, addr, sliceStart, mbQp, &part.raw);
  };
  // The statistics of a macroblock kept in the slice; its type and vectors
  // count only with weighted prediction, so only then is its state read.
  const bool weighted = rowPicture.weightedPred;
  auto keep = [&](int32_t addr) {
    if (weighted) {
      const MbState& state = sliceCoder_.States()[addr];
      rateControl_.AccumulateMacroblock(sliceCoder_.LastCost(), state.type, state.mv, true);
    } else {
      rateControl_.AccumulateMacroblock(sliceCoder_.LastCost(), 0, nullptr, false);
    }
  };
  for (int32_t addr = part.firstMb; addr <= part.lastMb;) {
    if (!open) {
      part.raw.Reset();
      record = &part.records[part.recordCount++];
      part.nal.Begin(part.raw.start, &part.out, record);
      slice.first_mb_in_slice = static_cast<uint32_t>(addr);
      part.mb.BeginSlice(firstId + slices);
      WriteSliceHeader(slice, *sps_, *pps_, &part.raw);
      sliceCoder_.BeginSlice(slice, 26 + pps_->pic_init_qp_minus26 + slice.slice_qp_delta);
      if (cabac) {
        // The header ends byte-aligned (cabac_alignment_one_bit); the
        // arithmetic coder continues at the next byte.
        part.raw.AlignAndFlush(1);
        cw.Start(part.raw.cur, part.raw.end);
        sliceCoder_.BeginSliceCabac(slice, 26 + pps_->pic_init_qp_minus26 + slice.slice_qp_delta, &cw);
      }
      ++slices;
      open = sliceStart = true;
      save();
    }
    if (slices >= maxSlices) {
      // No split can follow: the partition's remaining macroblocks go into
      // this slice without the size estimates and checkpoints, a row (or
      // the rest of one) at a time, at the QP of the row's first.
      while (addr <= part.lastMb) {
        const int32_t rowLast = std::min(part.lastMb, addr + wMbs - 1 - mbX);
        code(addr);
        keep(addr);
        sliceStart = false;
        while (++addr <= rowLast) {
          sliceCoder_.CodeMacroblockAt(&part.mb, context_, slice, addr, false, mbQp, &part.raw);
          keep(addr);
        }
        mbX = 0;
        ++mbY;
      }
      break;
    }
    code(addr);
    int64_t estimate;
    if (cabac) {
      // The byte at last may still take a carry.
      part.nal.Escape(cw.last);
      estimate = 8 * (static_cast<int64_t>(record->length) + cw.outstanding + 4);
    } else {
      part.nal.Escape(part.raw.cur);
      int32_t log2Run = 0;
      while ((static_cast<int64_t>(sliceCoder_.SkipRun()) + 1) >> (log2Run + 1)) ++log2Run;
      estimate = 8 * static_cast<int64_t>(record->length) + 32 + 2 * log2Run + 1;
    }
    if (estimate >= limitBits && static_cast<int32_t>(slice.first_mb_in_slice) < addr) {
      // Take the macroblock out again and code it as the first of a new
      // slice.
      part.raw.cur = cp.rawCur;
      part.raw.acc = cp.acc;
      part.raw.freeBits = cp.freeBits;
      sliceCoder_.SetSkipRun(cp.skipRun);
      part.out.cur = cp.outCur;
      part.nal.src = cp.src;
      part.nal.zeroRun = cp.zeroRun;
      record->length = cp.length;
      sliceCoder_.SetTextureBits(cp.textureBits);
      sliceCoder_.SetMacroblockBits(cp.macroblockBits);
      if (cabac) {
        cw.last = cp.last;
        cw.low = cp.low;
        cw.range = cp.range;
        cw.bitsLeft = cp.bitsLeft;
        cw.outstanding = cp.outstanding;
        if (cw.last >= cw.start) *cw.last = cp.lastByte;
      }
      endSlice();
      continue;
    }
    save();
    keep(addr);
    sliceStart = false;
    ++addr;
    if (++mbX == wMbs) {
      mbX = 0;
      ++mbY;
    }
  }
  if (open) endSlice();
  return (overflow || part.out.overflow) ? kErrNoMemory : kOk;
}

int32_t H264Encoder::EncodeFrame(CodingSlot* slot) {
  RateFrame rateFrame;
  rateFrame.kind = slot->sliceType % 5;
  const EncoderPicture* info = PictureInfo(context_.currentPicture);
  rateFrame.timeMs = info ? info->captureTime : 0;
  rateFrame.analysisMad = analysisMad_;
  rateFrame.displayNum = context_.currentPicture ? context_.currentPicture->displayNum : 0;
  rateFrame.mbCount = sps_->WidthMbs() * sps_->HeightMbs();
  rateFrame.heightMbs = sps_->HeightMbs();
  const int32_t qp = rateControl_.StartFrame(rateFrame, &slot->dropFlag);
  if (slot->dropFlag) return 0;
  const int32_t wMbs = sps_->WidthMbs(), total = wMbs * sps_->HeightMbs();
  const int32_t perPartition = (sps_->HeightMbs() / partitionCount_) * wMbs;
  for (int32_t p = 0; p < partitionCount_; ++p) {
    EncoderPartition& part = partitions_[p];
    part.out.Reset();
    part.recordCount = 0;
    part.codedBits = 0;
    part.firstMb = p * perPartition;
    part.lastMb = p == partitionCount_ - 1 ? total - 1 : (p + 1) * perPartition - 1;
  }
  const SliceRecord& slice = partitions_[0].slice;
  spsNal_.length = ppsNal_.length = 0;
  int32_t result = kOk;
  if (slice.IdrPicFlag) {
    EncoderPartition& p0 = partitions_[0];
    if (WriteSps(*sps_, &p0.raw, &p0.out, &p0.nal, &spsNal_) != kOk) result = kErrNoMemory;
    if (WritePps(*pps_, *sps_, &p0.raw, &p0.out, &p0.nal, &ppsNal_) != kOk) result = kErrNoMemory;
  }
  deblockPicture_ = slice.disable_deblocking_filter_idc != 1 && slice.nal.nal_ref_idc != 0;
  if (sliceCoder_.BeginPicture(context_) != kOk) result = kErrNoMemory;
  LossModel* loss = nullptr;
  if (settings_.lardo) {
    const int32_t hMbs = sps_->HeightMbs();
    if (!lossModel_.Matches(wMbs, hMbs) && lossModel_.Init(settings_, wMbs, hMbs) != kOk) {
      result = kErrNoMemory;
    } else if (context_.currentPicture && info) {
      FrameStore* previous = lardoPrevious_ >= 0 ? dpb_.FindByDisplayNum(lardoPrevious_) : nullptr;
      lossModel_.StartFrame(context_.currentPicture, previous, info->control, slice.IdrPicFlag != 0);
      lardoPrevious_ = context_.currentPicture->displayNum;
      loss = &lossModel_;
    }
  }
  sliceCoder_.SetLossModel(loss);
  for (int32_t p = 0; p < partitionCount_; ++p) {
    // Fewer macroblock rows than partitions: the empty stripes are skipped
    // and the last one covers the picture.
    if (partitions_[p].lastMb < partitions_[p].firstMb) continue;
    if (EncodePartition(p, qp) != kOk) result = kErrNoMemory;
  }
  sliceCoder_.DeblockPicture(context_, context_.currentPicture);
  FillOutputInfo(qp);
  RateResult rateResult;
  rateResult.frameBytes = outputInfo_.GetInt(kOutFrameSize);
  rateResult.textureBytes = static_cast<int32_t>(sliceCoder_.TextureBits() >> 3);
  rateResult.qp = qp;
  rateResult.idr = slice.IdrPicFlag != 0;
  // A picture others depend on by its marking or a stale long-term
  // reference is never dropped.
  const FrameStore* first = slice.refCount0 > 0 ? slice.refList0[0] : nullptr;
  const bool staleLongTerm = first && first->refState == 2 && context_.currentPicture &&
                             first->displayNum < context_.currentPicture->displayNum - 1;
  rateResult.canDrop = !slice.adaptive_ref_pic_marking_mode_flag && !staleLongTerm;
  rateResult.reference = slice.nal.nal_ref_idc != 0;
  char rcInfo[256];
  rateControl_.EndFrame(rateFrame, rateResult, &slot->dropFlag, rcInfo, sizeof(rcInfo));
  if (rcInfo[0]) outputInfo_.SetString(kOutRcInfo, rcInfo);
  if (result != kOk) {
    // A unit that did not fit its buffer: the picture has no output.
    frameResult_ = result;
    slot->dropFlag = 1;
  }
  if (slot->dropFlag)
    outputInfo_.SetInt(kOutFrameSize, 0);
  else
    ++framesCoded_;
  outputInfo_.SetInt(kOutDisplayNum, framesCoded_ - 1);
  return 0;
}

int32_t H264Encoder::FillOutputInfo(int32_t qp) {
  int64_t bytes = spsNal_.length + ppsNal_.length;
  for (int32_t p = 0; p < partitionCount_; ++p)
    for (int32_t i = 0; i < partitions_[p].recordCount; ++i) bytes += partitions_[p].records[i].length;
  Options& o = outputInfo_;
  o.SetInt(kOutFrameSize, static_cast<int32_t>(bytes));
  o.SetInt(kOutQp, qp);
  o.SetBool(kOutIsIdrFrame, partitions_[0].slice.IdrPicFlag);
  o.SetInt(kOutRefIdxUsed, static_cast<int32_t>(refUseMask_));
  const SliceRecord& slice = partitions_[0].slice;
  int32_t n = 0;
  for (int32_t k = 0; k < static_cast<int32_t>(sps_->max_num_ref_frames) && k < 32; ++k)
    if ((refUseMask_ >> k) != 0) n = k + 1;
  o.SetArraySize(kOutRefFramesUsed, n);
  for (int32_t k = 0; k < n; ++k)
    o.SetArrayElement(kOutRefFramesUsed, k, slice.refList0[k] ? slice.refList0[k]->displayNum : -1);
  o.SetInt(kOutProfileIdc, sps_->profile_idc);
  o.SetInt(kOutLevelIdc, sps_->level_idc);
  o.SetInt(kOutConstraintSet0, sps_->constraintSet(0) ? 1 : 0);
  return 0;
}

void H264Encoder::PrepareReference() {
  FrameStore* cur = context_.currentPicture;
  const int32_t w = context_.width, h = context_.height, stride = context_.stride;
  constexpr int32_t kChromaPad = kReferencePad / 2;
  PadPlane(cur->cb, w / 2, h / 2, kChromaPad, kChromaPad, stride);
  PadPlane(cur->cr, w / 2, h / 2, kChromaPad, kChromaPad, stride);
  PadPlane(cur->luma, w, h, kReferencePad, kReferencePad, stride);
  if (cur->halfPel[0] && halfPelTiles_.Active()) {
    // Its half-sample planes are built where the refinement reads them.
    halfPelTiles_.Invalidate(cur->index);
  } else if (settings_.speed <= 14 && cur->halfPel[0]) {
    HalfPelPlaneSet planes = {cur->luma, cur->halfPel[0], cur->halfPel[1], cur->halfPel[2]};
    InitializedDsp().halfPelPlanes(&planes, w, h, stride);
    const intptr_t origin = -4 * static_cast<intptr_t>(stride) - 4;
    for (uint8_t* plane : cur->halfPel) PadPlane(plane + origin, w + 8, h + 8, 12, 12, stride);
  }
  // The pre-analysis' weighted plane: written and read only when the
  // picture parameter set has weighted prediction.
  if (settings_.runPreAnalysis && pps_->weighted_pred_flag && cur->extraPlane && w > 32 && h > 32)
    PadPlane(cur->extraPlane + 16 * static_cast<intptr_t>(stride) + 16, w - 32, h - 32, 16, 16, stride);
  previousReference_ = cur;
}

int32_t H264Encoder::FinishFrame() {
  FrameStore* cur = context_.currentPicture;
  const SliceRecord& slice = partitions_[0].slice;
  cur->neededForOutput = 1;
  cur->outputReady = 0;
  if (cur->motionStats.enabled) {
    FrameStore* before = dpb_.FindByDisplayNum(cur->displayNum - 1);
    cur->motionStats.sumMedianX = before && before != cur ? before->motionStats.sumMedianX : 0;
    cur->motionStats.sumMedianY = before && before != cur ? before->motionStats.sumMedianY : 0;
    cur->motionStats.Compute();
  }
  outputInfo_.SetInt(kStatFramesCoded, outputInfo_.GetInt(kStatFramesCoded) + 1);
  outputInfo_.SetFloat(kStatRateMad, rateControl_.Mad());
  dpb_.MarkReferences(slice);
  NotifyNalReady();
  NotifyFrameReady();
  EncoderPicture* done = PictureInfo(cur);
  done->lumaWeightFlag = done->chromaWeightFlag = 0;
  done->weightReference = nullptr;
  if (slice.nal.nal_ref_idc != 0 && settings_.gopMaxLength != 1) PrepareReference();
  context_.AfterMmco5();
  context_.EndPicture(slice);
  return 0;
}

}  // namespace TLXVC

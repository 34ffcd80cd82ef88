/*
 * Keeps the numbers and buffers that carry over from one picture to the next: frame size,
 * cropping, row buffers and the frame-number and picture-order state. Init clears it, then sps has
 * to be set before SetGeometry, which derives the size and allocates the rows from it. For each
 * picture BeginPicture runs before ComputePicOrderCnt, because order count types 1 and 2 need
 * frameNum and maxFrameNum. EndPicture then saves the results as the "prev" values for the next
 * picture. hadMmco5 is raised by reference marking and read by AfterMmco5, EndPicture and the next
 * ComputePicOrderCnt.
 */
#include "codec/common/codec_context.h"

#include <cstring>

#include "codec/common/dpb.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

CodecContext::CodecContext() {
  // The row pointers have to be null before Init, since Init calls FreeRows, which frees whatever
  // non-null pointer it finds.
  memset(neighbourRows, 0, sizeof(neighbourRows));
  memset(rowBuffers, 0, sizeof(rowBuffers));
  Init(0, 1, nullptr);
}

CodecContext::~CodecContext() { FreeRows(); }

void CodecContext::Init(int32_t logLevel, int32_t owns, LogCallback logCallback) {
  FreeRows();
  sps = nullptr;
  pps = nullptr;
  currentPicture = nullptr;
  activeSpsId = 255;
  activePpsId = 255;
  width = height = stride = 0;
  chromaFormat = 0;
  cropLeft = cropRight = cropTop = cropBottom = 0;
  maxFrameNum = 16;
  frameNum = frameNumOffset = prevFrameNumOffset = prevFrameNum = 0;
  prevPicOrderCnt = picOrderCntMsb = picOrderCnt = 0;
  prevPicOrderCntLsb = prevPicOrderCntMsb = 0;
  hadMmco5 = recoveryPointSeen = allowAnyProfile = 0;
  logSink.maxLevel = logLevel;
  logSink.indent = 0;
  logSink.callback = logCallback ? logCallback : DefaultLogCallback;
  logSinkRef = &logSink;
  ownsPlanes = static_cast<uint8_t>(owns);
  memset(deblockTable, 0, sizeof(deblockTable));
  // ComputeDpbSize returns a size of at least 1, so -1 cannot equal a real setup.
  dpbSize = dpbReorder = dpbMaxRef = -1;
  InitDspTable(&Dsp());
}

// Needs sps. stride is not set here, although the plane allocation depends on it.
int32_t CodecContext::SetGeometry() {
  if (!sps) return kErrArgument;
  width = sps->WidthMbs() * 16;
  height = sps->HeightMbs() * 16;
  chromaFormat = static_cast<uint8_t>(sps->chroma_format_idc);
  cropLeft = cropRight = cropTop = cropBottom = 0;
  if (sps->frame_cropping_flag) {
    const int32_t ux = sps->CropUnitX(), uy = sps->CropUnitY();
    const int64_t cx = static_cast<int64_t>(ux) * (sps->frame_crop_left_offset + sps->frame_crop_right_offset);
    const int64_t cy = static_cast<int64_t>(uy) * (sps->frame_crop_top_offset + sps->frame_crop_bottom_offset);
    // A crop larger than the picture is dropped for that axis alone, leaving its offsets 0. With
    // height 1088, uy 2 and a bottom offset of 4, cropBottom is 8 and 1080 rows remain.
    if (width >= cx) {
      cropLeft = ux * static_cast<int32_t>(sps->frame_crop_left_offset);
      cropRight = ux * static_cast<int32_t>(sps->frame_crop_right_offset);
    }
    if (height >= cy) {
      cropTop = uy * static_cast<int32_t>(sps->frame_crop_top_offset);
      cropBottom = uy * static_cast<int32_t>(sps->frame_crop_bottom_offset);
    }
  }
  return AllocateRows();
}

int32_t CodecContext::AllocateRows() {
  FreeRows();
  // One guard entry sits at each end, so the left and right neighbours of edge macroblocks can be
  // read without a bounds test. Width 1280 gives 82 entries, or 656 bytes, with guards at offsets
  // 0 and 648.
  const int32_t entries = MbWidth() + 2;
  static const uint8_t kGuard[8] = {0, 0, 0, 0xFF, 0, 0x0F, 0, 0x07};
  for (int p = 0; p < kPartitions; ++p)
    for (int k = 0; k < 2; ++k) {
      void* mem = nullptr;
      // On failure the rows obtained so far stay in place until the next FreeRows.
      if (AlignedAlloc(logSinkRef, &mem, entries * 8) != kOk) return kErrNoMemory;
      neighbourRows[p][k] = static_cast<uint8_t*>(mem);
      memcpy(neighbourRows[p][k], kGuard, 8);
      memcpy(neighbourRows[p][k] + (entries - 1) * 8, kGuard, 8);
    }
  for (int p = 0; p < kPartitions; ++p)
    for (int k = 0; k < 4; ++k) {
      void* mem = nullptr;
      if (AlignedAlloc(logSinkRef, &mem, entries * 64) != kOk) return kErrNoMemory;
      rowBuffers[p][k] = static_cast<uint8_t*>(mem);
    }
  return kOk;
}

void CodecContext::FreeRows() {
  for (int p = 0; p < kPartitions; ++p)
    for (int k = 0; k < 2; ++k) {
      // AllocateRows fills the slots in this same order, so the first null means that nothing
      // after it was allocated. Keep both orders alike.
      if (!neighbourRows[p][k]) return;
      void* mem = neighbourRows[p][k];
      AlignedFree(logSinkRef, &mem);
      neighbourRows[p][k] = nullptr;
    }
  for (int p = 0; p < kPartitions; ++p)
    for (int k = 0; k < 4; ++k) {
      if (!rowBuffers[p][k]) return;
      void* mem = rowBuffers[p][k];
      AlignedFree(logSinkRef, &mem);
      rowBuffers[p][k] = nullptr;
    }
}

void CodecContext::ClearRowBuffers(int32_t partition) {
  if (partition < 0 || partition >= kPartitions) return;
  // The length comes from the current width, so width must not grow without a new AllocateRows.
  for (int k = 0; k < 4; ++k)
    if (rowBuffers[partition][k]) memset(rowBuffers[partition][k], 0, static_cast<size_t>((MbWidth() + 2) * 64));
}

void CodecContext::MarkRowsUnavailable(int32_t partition) {
  if (partition < 0 || partition >= kPartitions) return;
  for (int k = 0; k < 2; ++k) {
    uint8_t* row = neighbourRows[partition][k];
    if (!row) continue;
    // Touches one byte per entry, guards included; the other seven keep their values.
    for (int32_t e = 0; e < MbWidth() + 2; ++e) row[e * 8 + 3] = 255;
  }
}

void CodecContext::BeginPicture(const SliceRecord& slice) {
  if (sps) maxFrameNum = 1 << (sps->log2_max_frame_num_minus4 + 4);
  frameNum = static_cast<int32_t>(slice.frame_num);
}

void CodecContext::ComputePicOrderCnt(const SliceRecord& slice) {
  if (!sps) return;
  const bool idr = slice.IdrPicFlag;
  const bool isRef = slice.nal.nal_ref_idc != 0;
  switch (sps->pic_order_cnt_type) {
    case 0: {
      if (idr) {
        prevPicOrderCntMsb = 0;
        prevPicOrderCntLsb = 0;
      } else if (hadMmco5) {
        prevPicOrderCntMsb = 0;
        prevPicOrderCntLsb = prevPicOrderCnt;
      }
      const int32_t maxLsb = 1 << (sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
      const int32_t lsb = static_cast<int32_t>(slice.pic_order_cnt_lsb);
      // The low bits wrapped if they jump by half their range. With maxLsb 16, previous msb 0 and
      // lsb 14, a new lsb of 2 gives msb 16 and count 18.
      if (lsb < prevPicOrderCntLsb && prevPicOrderCntLsb - lsb >= maxLsb / 2)
        picOrderCntMsb = prevPicOrderCntMsb + maxLsb;
      else if (lsb > prevPicOrderCntLsb && lsb - prevPicOrderCntLsb > maxLsb / 2)
        picOrderCntMsb = prevPicOrderCntMsb - maxLsb;
      else
        picOrderCntMsb = prevPicOrderCntMsb;
      picOrderCnt = picOrderCntMsb + lsb;
      break;
    }
    case 1: {
      if (idr)
        frameNumOffset = 0;
      else
        frameNumOffset = (hadMmco5 ? 0 : prevFrameNumOffset) + (prevFrameNum > frameNum ? maxFrameNum : 0);
      const int32_t cycle = static_cast<int32_t>(sps->num_ref_frames_in_pic_order_cnt_cycle);
      // A cycle of 0 forces absFrameNum to 0, which also keeps the division below from being
      // reached.
      int64_t absFrameNum = cycle != 0 ? static_cast<int64_t>(frameNumOffset) + frameNum : 0;
      if (!isRef && absFrameNum > 0) --absFrameNum;
      int64_t expected = 0;
      if (absFrameNum > 0) {
        int64_t delta = 0;
        for (int32_t i = 0; i < cycle; ++i) delta += sps->offset_for_ref_frame[i];
        int64_t cycleCnt = (absFrameNum - 1) / cycle;
        int64_t inCycle = (absFrameNum - 1) % cycle;
        // Whole cycles first, then the part of the current one. With offsets 2 and 4 and
        // absFrameNum 3, that is 1 * 6 + 2 = 8.
        expected = cycleCnt * delta;
        for (int64_t i = 0; i <= inCycle; ++i) expected += sps->offset_for_ref_frame[i];
      }
      if (!isRef) expected += sps->offset_for_non_ref_pic;
      int64_t poc = expected + slice.delta_pic_order_cnt[0];
      // Clamping to half the int32_t range lets two counts be subtracted without overflow.
      picOrderCnt = static_cast<int32_t>(poc < INT32_MIN / 2 ? INT32_MIN / 2 : poc > INT32_MAX / 2 ? INT32_MAX / 2 : poc);
      break;
    }
    default: {
      if (idr)
        frameNumOffset = 0;
      else
        frameNumOffset = prevFrameNumOffset + (prevFrameNum > frameNum ? maxFrameNum : 0);
      int64_t t = static_cast<int64_t>(frameNumOffset) + frameNum;
      // Output order equals decoding order here. At t = 3 a reference picture gets 6 and a
      // non-reference picture 5.
      int64_t poc = idr ? 0 : (isRef ? 2 * t : 2 * t - 1);
      picOrderCnt = static_cast<int32_t>(poc > INT32_MAX / 2 ? INT32_MAX / 2 : poc);
      break;
    }
  }
}

// Does nothing unless MarkReferences has already set hadMmco5 for this picture.
void CodecContext::AfterMmco5() {
  if (!currentPicture || !hadMmco5) return;
  currentPicture->frameNum = 0;
  currentPicture->frameNumWrap = 0;
  // The picture order count becomes relative to this picture (8.2.1).
  currentPicture->poc = 0;
  frameNum = 0;
  prevFrameNum = 0;
  prevFrameNumOffset = 0;
}

void CodecContext::EndPicture(const SliceRecord& slice) {
  prevFrameNumOffset = frameNumOffset;
  prevFrameNum = frameNum;
  prevPicOrderCnt = picOrderCnt;
  // Only reference pictures become the base for the next lsb comparison.
  if (sps && sps->pic_order_cnt_type == 0 && slice.nal.nal_ref_idc != 0) {
    prevPicOrderCntLsb = static_cast<int32_t>(slice.pic_order_cnt_lsb);
    prevPicOrderCntMsb = picOrderCntMsb;
  }
  // hadMmco5 itself stays set, so that the next ComputePicOrderCnt still sees it; the next
  // MarkReferences clears it.
  if (hadMmco5) {
    // tempPicOrderCnt of the frame is 0 after operation 5.
    prevPicOrderCnt = 0;
    prevPicOrderCntMsb = 0;
    prevPicOrderCntLsb = 0;
  }
}

}  // namespace TLXVC

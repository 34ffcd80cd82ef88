// Input stage and frame typing: pictures are queued in DPB entries, faded
// in, cropped to the coded window, typed as IDR or P and numbered.
#include <cstdlib>
#include <cstring>

#include "codec/encoder/h264_encoder.h"
#include "codec/kernels/dsp_table.h"

namespace TLXVC {

// Takes input pictures into the DPB and the coding slots, decides their slice types and drives
// their coding. QueueInputPicture fills one entry and one slot, with fade, window and analysis on
// the way. EncodePending then types the filled slots, codes non-B pictures before B pictures, and
// advances the numbering after a picture that was not dropped. The slots, previousReference_ and
// the frame_num, POC and IDR counters carry state between these calls; without slots_, queueing
// and typing fail.
void H264Encoder::FadeIn(const InputPicture& in) {
  const int64_t n = settings_.fadeIn;
  if (n <= 0) {
    fadeFramesLeft_ = 0;
    return;
  }
  // Grows as the frames left run down: with FADE_IN 4 and 4 frames left p is 0 and luma turns
  // black; with 3 left p is 1 and luma 200 becomes 50.
  const int64_t p = n - fadeFramesLeft_ < 0 ? 0 : n - fadeFramesLeft_;
  // Counted before the check of the planes, so a picture that cannot be faded still uses up a
  // step.
  --fadeFramesLeft_;
  if (!in.y || in.width <= 0 || in.height <= 0 || in.stride < in.width) return;
  // Samples are scaled in place, so analysis and coding, which read through pointers into this
  // buffer, see the faded picture.
  uint8_t* y = const_cast<uint8_t*>(in.y);
  for (int32_t r = 0; r < in.height; ++r) {
    uint8_t* row = y + static_cast<intptr_t>(r) * in.stride;
    for (int32_t x = 0; x < in.width; ++x) row[x] = static_cast<uint8_t>(row[x] * p / n);
  }
  // Chroma rows are taken with their real stride (half the luma stride for
  // I420, the luma stride for an interleaved plane).
  auto fade = [&](const uint8_t* plane, int32_t w, int32_t h, int32_t stride) {
    if (!plane) return;
    uint8_t* c = const_cast<uint8_t*>(plane);
    for (int32_t r = 0; r < h; ++r) {
      uint8_t* row = c + static_cast<intptr_t>(r) * stride;
      // Chroma shrinks towards 127, near its neutral middle, since scaling towards 0 would tint
      // the picture: 200 at p = 1 of 4 gives 73 / 4 + 127 = 145.
      for (int32_t x = 0; x < w; ++x) row[x] = static_cast<uint8_t>((row[x] - 127) * p / n + 127);
    }
  };
  if (in.fourcc == kFourccI420) {
    fade(in.u, in.width / 2, in.height / 2, in.stride / 2);
    fade(in.v, in.width / 2, in.height / 2, in.stride / 2);
  } else {
    fade(in.u, in.width, in.height / 2, in.stride);
  }
}

// Starts from the planes of the input each time, so a second call with a shifted window replaces
// the first origin instead of adding to it. With stride 640, (6, 4) puts luma at 4 * 640 + 6 =
// 2566 and I420 chroma at 3 + 640 * 2 / 2 = 643.
void H264Encoder::SetWindowOrigin(EncoderPicture* info, const InputPicture& in, int64_t x, int64_t y) {
  const bool i420 = in.fourcc == kFourccI420;
  info->inY = in.y;
  info->inCb = in.u;
  info->inCr = in.v;
  if (i420) {
    if (in.y) info->inY = in.y + y * in.stride + x;
    const int64_t chroma = x / 2 + (static_cast<int64_t>(in.stride) * (y / 2)) / 2;
    if (in.u) info->inCb = in.u + chroma;
    if (in.v) info->inCr = in.v + chroma;
  } else if (in.fourcc == kFourccNv12 || in.fourcc == kFourccNv21) {
    if (in.y) info->inY = in.y + y * in.stride + x;
    // Clearing the low bit of x keeps the pointer on the first byte of a chroma pair; an odd
    // offset would swap Cb and Cr.
    if (in.u) info->inCb = in.u + (x & ~int64_t{1}) + static_cast<int64_t>(in.stride) * (y / 2);
    info->inCr = info->inCb;
  }
}

int32_t H264Encoder::QueueInputPicture(const InputPicture& in) {
  if (!slots_) return kErrArgument;
  FrameStore* entry = dpb_.AcquireEntry();
  while (!entry) {
    // Hand finished pictures to the caller until an entry frees up; a DPB
    // whose pictures are all still needed is an error.
    if (dpb_.Bump() != 0) return kErrNoMemory;
    NotifyFrameReady();
    entry = dpb_.AcquireEntry();
  }
  EncoderPicture* info = PictureInfo(entry);
  // Has to come before ApplyFrameControl, whose copy of the controls it would wipe.
  memset(static_cast<void*>(info), 0, sizeof(*info));
  entry->displayNum = framesCoded_;
  info->captureTime = in.timeMs;
  // Flags a picture whose newest named reference is more than 4 back: at framesCoded_ 10, {3, 5}
  // gives 5 and sets it, {3, 6} gives 4 and does not. All entries are searched because
  // frameControl_ is not sorted.
  if (frameControl_.refUseCount > 0) {
    int64_t nearest = INT64_MAX;
    for (int32_t i = 0; i < frameControl_.refUseCount; ++i) {
      const int64_t d = static_cast<int64_t>(framesCoded_) - frameControl_.refUse[i];
      if (d < nearest) nearest = d;
    }
    info->refUseStale = nearest > 4 ? 1 : 0;
  }
  if (fadeFramesLeft_ != 0) FadeIn(in);
  ApplyFrameControl(info);
  CodingSlot* slot = nullptr;
  for (int32_t i = 0; i <= BFrames(); ++i)
    if (!slots_[i].picture) {
      slot = &slots_[i];
      break;
    }
  if (!slot) {
    entry->hasPicture = 0;
    return kErrNoMemory;
  }
  slot->picture = entry;
  const bool i420 = in.fourcc == kFourccI420;
  info->lumaStride = in.stride;
  info->chromaStride = i420 ? in.stride / 2 : in.stride;
  const int64_t dw = static_cast<int64_t>(in.width) - settings_.width;
  const int64_t dh = static_cast<int64_t>(in.height) - settings_.height;
  // Half the surplus centres the window: 21 spare columns give a margin of 10. An input no larger
  // than the coded size gets 0.
  info->marginX = dw > 1 ? static_cast<int32_t>(dw / 2) : 0;
  info->marginY = dh > 1 ? static_cast<int32_t>(dh / 2) : 0;
  entry->motionStats.Reset(settings_.motionStatistics != 0);
  info->usedWidth = in.width < settings_.width ? in.width : settings_.width;
  info->usedHeight = in.height < settings_.height ? in.height : settings_.height;
  for (int32_t c = 0; c < 3; ++c) {
    info->weight[c] = 1.0f;
    info->offset[c] = 0.0f;
  }
  info->fourcc = in.fourcc;
  const bool planar = i420 || in.fourcc == kFourccNv12 || in.fourcc == kFourccNv21;
  // The picture's coded window before stabilization: the centre of a larger
  // input.
  SetWindowOrigin(info, in, info->marginX, info->marginY);
  if (settings_.runPreAnalysis && planar) {
    // The transform leaves out 16 samples on each side, so both dimensions must exceed 32:
    // 1280x720 is transformed as 1248x688.
    const int32_t w = context_.width, h = context_.height;
    if (pps_->weighted_pred_flag && entry->extraPlane && info->inY && w > 32 && h > 32 &&
        info->usedWidth >= w && info->usedHeight >= h)
      InitializedDsp().planeTransform(info->inY + 16 * static_cast<intptr_t>(info->lumaStride) + 16,
                                      entry->extraPlane + 16 * static_cast<intptr_t>(context_.stride) + 16, w - 32,
                                      h - 32, info->lumaStride, context_.stride, 6);
    if (info->control.refUseCount > 0) {
      // The newest named reference replaces previousReference_; if it has left the DPB or is no
      // longer a reference, the analysis runs without one.
      FrameStore* named = dpb_.FindByDisplayNum(info->control.refUse[0]);
      previousReference_ = named && named->refState != 0 ? named : nullptr;
    }
    // The analysis reads whole coded pictures only.
    if (info->usedWidth >= context_.width && info->usedHeight >= context_.height)
      AnalyzeFrame(entry, previousReference_);
    MotionStats& ms = entry->motionStats;
    ms.sumMedianX = previousReference_ ? previousReference_->motionStats.sumMedianX : 0;
    ms.sumMedianY = previousReference_ ? previousReference_->motionStats.sumMedianY : 0;
    if (ms.enabled) ms.Compute();
    if (options_.GetArraySize(kEncStabilization) == 2) {
      float mx = static_cast<float>(ms.medianX), my = static_cast<float>(ms.medianY);
      // The reference's own window was moved by its stabDx and stabDy, so that shift is added to
      // the motion measured: a median of 3 and a shift of 2 give 5.
      if (previousReference_) {
        const EncoderPicture* prev = PictureInfo(previousReference_);
        mx += static_cast<float>(prev->stabDx);
        my += static_cast<float>(prev->stabDy);
      }
      stabilizer_.SetMargins(2 * info->marginX, 2 * info->marginY);
      int32_t dx = 0, dy = 0;
      stabilizer_.Update(mx, my, in.timeMs, &dx, &dy);
      // The window stays inside the input picture.
      dx = dx < -info->marginX ? -info->marginX : dx > info->marginX ? info->marginX : dx;
      dy = dy < -info->marginY ? -info->marginY : dy > info->marginY ? info->marginY : dy;
      // Kept for a later picture that uses this one as its reference.
      info->stabDx = dx;
      info->stabDy = dy;
      SetWindowOrigin(info, in, info->marginX + dx, info->marginY + dy);
    }
  }
  outputInfo_.SetInt(kStatFramesAdded, outputInfo_.GetInt(kStatFramesAdded) + 1);
  return 0;
}

// Returns kErrNothing while the last filled slot is a B picture and flush is off, as its following
// non-B picture is still to come. With two B pictures in a row, n = 1 and 2 wait, and n = 3, a P
// picture, releases all three.
int32_t H264Encoder::AssignFrameTypes(bool flush) {
  if (!slots_) return kErrArgument;
  const int32_t coded = outputInfo_.GetInt(kStatFramesCoded);
  int32_t last = -1;
  for (int32_t i = 0; i <= BFrames() && slots_[i].picture; ++i) {
    CodingSlot& s = slots_[i];
    const EncoderPicture* info = PictureInfo(s.picture);
    const int64_t n = static_cast<int64_t>(coded) + i;
    s.idrFlag = 0;
    const bool gopStart = settings_.gopMaxLength > 0 ? n % settings_.gopMaxLength == 0 : n == 0;
    // Without any reference (first picture after Init) only an IDR picture
    // can be coded.
    if (gopStart || info->control.forceIdr || dpb_.CountReferences() == 0) {
      s.sliceType = 7;
      s.nalRefIdc = 3;
      s.idrFlag = 1;
    } else if (n % (BFrames() + 1) == 0) {
      s.sliceType = 5;
      s.nalRefIdc = 2;
    } else {
      s.sliceType = 6;
      s.nalRefIdc = 0;
    }
    // A picture named in its own REF_REMOVE is coded as a non-reference. IDR pictures are exempt,
    // since H.264 requires a nonzero nal_ref_idc for them.
    if (!s.idrFlag)
      for (int32_t k = 0; k < info->control.refRemoveCount; ++k)
        if (info->control.refRemove[k] == s.picture->displayNum) s.nalRefIdc = 0;
    last = i;
  }
  if (last < 0) return kErrNothing;
  CodingSlot& l = slots_[last];
  // With flush no later picture closes the group, so the trailing B picture becomes a P reference.
  if (l.sliceType == 6 && flush) {
    l.sliceType = 5;
    l.nalRefIdc = 2;
  }
  if (l.sliceType == 6) return kErrNothing;
  const int32_t maxLsb = 1 << (sps_->log2_max_pic_order_cnt_lsb_minus4 + 4);
  if (l.idrFlag) pocLsbCounter_ = maxLsb / 2 + 1;
  for (int32_t i = 0; i <= last; ++i) {
    if (slots_[i].idrFlag) pocLsbCounter_ = 0;
    slots_[i].pocLsb = static_cast<uint32_t>(pocLsbCounter_);
  }
  return 0;
}

// A non-B picture goes first, since B pictures before it in display order may predict from it; the
// B pictures then follow in slot order.
CodingSlot* H264Encoder::NextSlotToCode() {
  if (!slots_) return nullptr;
  CodingSlot* found = nullptr;
  CodingSlot* firstB = nullptr;
  for (int32_t i = 0; i <= BFrames(); ++i) {
    CodingSlot& s = slots_[i];
    if (!s.picture) continue;
    if (s.sliceType != 6)
      found = &s;
    else if (!firstB)
      firstB = &s;
  }
  if (!found) found = firstB;
  if (found) {
    found->idrPicId = static_cast<uint32_t>(idrPicIdCounter_);
    found->frameNum = found->idrFlag ? 0 : frameNumCounter_;
    found->dropFlag = 0;
  }
  return found;
}

// Counts on from the slot's frame_num, so an IDR picture (0) leaves 1 for the next. Only reference
// pictures advance it, and it wraps: with a 4-bit frame_num, 15 is followed by 0.
void H264Encoder::AdvanceCounters(const CodingSlot& slot) {
  if (slot.idrFlag) idrPicIdCounter_ = (idrPicIdCounter_ + 1) % 65536;
  const int32_t maxFrameNum = 1 << (sps_->log2_max_frame_num_minus4 + 4);
  const int32_t maxLsb = 1 << (sps_->log2_max_pic_order_cnt_lsb_minus4 + 4);
  frameNumCounter_ = slot.frameNum;
  if (slot.nalRefIdc != 0) frameNumCounter_ = (slot.frameNum + 1) % maxFrameNum;
  pocLsbCounter_ = (pocLsbCounter_ + 1) % maxLsb;
}

int32_t H264Encoder::EncodePending(bool flush) {
  const int32_t r = AssignFrameTypes(flush);
  if (r != 0) return r;
  // Ends once no slot holds a picture, so the calls inside have to empty the slot they were given,
  // whether it was dropped or finished.
  while (CodingSlot* slot = NextSlotToCode()) {
    PrepareFrame(slot);
    EncodeFrame(slot);
    if (slot->dropFlag) {
      DiscardOutput();
    } else {
      FinishFrame();
      // Reads idrFlag, nalRefIdc and frameNum after FinishFrame, which must leave them intact. A
      // dropped picture skips this step, so the next one takes over its numbers.
      AdvanceCounters(*slot);
    }
  }
  return 0;
}

}  // namespace TLXVC

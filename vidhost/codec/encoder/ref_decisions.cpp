// The encoder's reference decisions per picture: active references, the
// list-0 reordering that puts the host's preferred pictures first, explicit
// weights from the pre-analysis and the reference marking commands.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "codec/encoder/h264_encoder.h"

namespace TLXVC {

namespace {

// Indexed by speed & 15: speed 0 allows six active references, speeds 5 and 6 two, and speeds from
// 7 up a single one.
const int32_t kMaxActiveBySpeed[16] = {6, 5, 4, 3, 3, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Nearest integer, halves away from zero, within a signed byte.
int16_t RoundWeight(float x) {
  // -2.5 becomes ceil(-3.0) = -3 and 2.5 becomes floor(3.0) = 3.
  const float r = x < 0.0f ? std::ceil(x - 0.5f) : std::floor(x + 0.5f);
  // A weight of 2.0 arrives here as 128 and is stored as 127, the largest weight the syntax can
  // carry.
  return static_cast<int16_t>(r < -128.0f ? -128 : r > 127.0f ? 127 : r);
}

// Accepts null, so the result of a DPB look-up can be passed straight in.
bool IsReference(const FrameStore* e) { return e && e->refState != 0; }

}  // namespace

// Runs before DecideSliceReferenceSyntax, which reads frame_num, the NAL fields and the active
// reference count set here, and which may find c.refUse filled in by this method. The result is 0
// on every path.
int32_t H264Encoder::InitEncoderSliceHeader(SliceRecord* s, const CodingSlot& slot) {
  // Fields not assigned below rely on this: an intra slice returns early with its active count
  // still 0.
  memset(s, 0, sizeof(*s));
  s->slice_type = static_cast<uint32_t>(slot.sliceType % 5);
  s->pic_parameter_set_id = pps_->pic_parameter_set_id;
  s->frame_num = static_cast<uint32_t>(slot.frameNum);
  s->IdrPicFlag = slot.idrFlag;
  s->nal.nal_ref_idc = slot.nalRefIdc;
  s->nal.nal_unit_type = slot.idrFlag ? 5 : 1;
  s->idr_pic_id = slot.idrPicId;
  s->pic_order_cnt_lsb = slot.pocLsb;
  s->direct_spatial_mv_pred_flag = 1;
  // A denominator of 6 makes 64 stand for a weight of 1.0. The 64s in DecideSliceReferenceSyntax
  // depend on it and must change with it.
  s->luma_log2_weight_denom = 6;
  s->chroma_log2_weight_denom = 6;
  s->disable_deblocking_filter_idc = settings_.speed > 14 ? 1 : 0;
  // idc 3 ends a modification list, so a list holding just this entry leaves the default order.
  s->modL0[0].idc = 3;
  s->modL0Count = 1;
  s->modL1[0].idc = 3;
  s->modL1Count = 1;
  const int32_t refs = dpb_.CountReferences();
  int32_t maxActive = kMaxActiveBySpeed[settings_.speed & 15];
  if (refs < maxActive) maxActive = refs;
  if (s->slice_type == 2 || s->slice_type == 4) return 0;
  EncoderPicture* info = PictureInfo(context_.currentPicture);
  FrameControl& c = info->control;
  int32_t count;
  // With requested pictures, the ones that are no longer references do not count towards the
  // active entries.
  if (c.refUseCount > 0) {
    count = 0;
    for (int32_t i = 0; i < c.refUseCount; ++i)
      if (IsReference(dpb_.FindByDisplayNum(c.refUse[i]))) ++count;
  } else if (settings_.lossProb > 0.0f) {
    int32_t longTerm = 0;
    for (int32_t i = 0; i < dpb_.entryCount; ++i)
      if (dpb_.entries[i].refState == 2) ++longTerm;
    // The places left to short-term pictures. With max_num_ref_frames 4 and one long-term picture
    // the window is 3, so picture 10 may use 7, 8 and 9.
    const int32_t window = static_cast<int32_t>(sps_->max_num_ref_frames) - longTerm;
    const int32_t id = context_.currentPicture->displayNum;
    c.refUseCount = 0;
    for (int32_t i = 0; i < dpb_.entryCount && c.refUseCount < FrameControl::kMax; ++i) {
      const FrameStore& e = dpb_.entries[i];
      if (&e == context_.currentPicture || e.refState == 0) continue;
      // A long-term picture with feedback 3 qualifies at any age; other references must lie within
      // the window.
      const bool confirmedLong = e.refState == 2 && PictureInfo(&e)->feedback == 3;
      if (confirmedLong || id - e.displayNum <= window) c.refUse[c.refUseCount++] = e.displayNum;
    }
    // The choice is stored in the picture's control record, so DecideSliceReferenceSyntax later
    // reorders list 0 to this order as if it had been requested.
    qsort(c.refUse, static_cast<size_t>(c.refUseCount), sizeof(int32_t), CompareIntDescending);
    count = c.refUseCount;
  } else {
    count = maxActive;
  }
  // Coded as the count minus 1: three usable references under a limit of two give 2, then 1. With
  // no references the limit is 0, the next line yields -1, and the last test restores 0.
  int32_t active = count <= 1 ? 0 : count - 1;
  if (active > maxActive - 1) active = maxActive - 1;
  if (active < 0) active = 0;
  s->num_ref_idx_l0_active_minus1 = static_cast<uint32_t>(active);
  return 0;
}

// Needs s->refList0 already built in its default order, since both the reordering and the weights
// compare against it.
int32_t H264Encoder::DecideSliceReferenceSyntax(SliceRecord* s, const CodingSlot& slot) {
  (void)slot;
  FrameStore* cur = context_.currentPicture;
  EncoderPicture* info = PictureInfo(cur);
  const FrameControl& c = info->control;
  const int32_t frameNum = static_cast<int32_t>(s->frame_num);
  const int32_t maxFrameNum = 1 << (sps_->log2_max_frame_num_minus4 + 4);
  const bool inter = s->slice_type == 0 || s->slice_type == 1 || s->slice_type == 3;
  const int32_t refs = dpb_.CountReferences();
  s->modL0[0].idc = 3;
  s->modL0Count = 1;
  s->modL1[0].idc = 3;
  s->modL1Count = 1;
  if (inter && c.refUseCount > 0) {
    // A working copy that follows the reordering as a decoder would apply it; s->refList0 itself
    // is not changed.
    FrameStore* w[33];
    int32_t n = 0;
    for (int32_t i = 0; i < refs && i < 32; ++i) w[n++] = s->refList0[i];
    // Picture number prediction starts at the current frame_num. last stays -1 while the list
    // already has the wanted order, and then no command is sent.
    int32_t picNumPred = frameNum, cmds = 0, last = -1;
    const int32_t limit = static_cast<int32_t>(s->num_ref_idx_l0_active_minus1) + 1;
    for (int32_t i = 0; i < c.refUseCount && i < refs && i < 32 && cmds < limit; ++i) {
      const int32_t d = c.refUse[i];
      if (!w[i] || w[i]->displayNum != d) {
        last = i;
        for (int32_t j = i + 1; j < n; ++j)
          if (w[j] && w[j]->displayNum == d && (w[j]->refState != 0)) {
            // The wanted picture moves up to i and those between shift down by one, keeping their
            // relative order.
            FrameStore* moved = w[j];
            for (int32_t k = j; k > i; --k) w[k] = w[k - 1];
            w[i] = moved;
            break;
          }
      }
      FrameStore* e = dpb_.FindByDisplayNum(d);
      if (e && e == cur) e = nullptr;
      if (e && e->refState == 1) {
        const int32_t f = e->frameNum;
        // Frame numbers above the current one date from before the wrap: with maxFrameNum 16 and
        // frameNum 2, a stored 15 counts as -1.
        const int32_t picNum = f > frameNum ? f - maxFrameNum : f;
        const int32_t diff = picNumPred - picNum;
        s->modL0[cmds].idc = picNumPred < picNum ? 1 : 0;
        // From 10 to 8 the difference 2 is coded as 1 with idc 0. A difference of 0 becomes
        // maxFrameNum - 1, a full turn that lands on the same picture.
        s->modL0[cmds].value = static_cast<uint32_t>((diff < 0 ? -diff : diff) - 1) & static_cast<uint32_t>(maxFrameNum - 1);
        // Only short-term commands move the prediction; long-term ones leave it alone.
        picNumPred = picNum;
        ++cmds;
      } else if (e && e->refState == 2) {
        s->modL0[cmds].idc = 2;
        s->modL0[cmds].value = static_cast<uint32_t>(e->longTermFrameIdx);
        ++cmds;
      }
    }
    if (last >= 0) {
      // Commands past the last misplaced position are cut, as the rest is in order by then.
      // Default 9 8 7 with 9 7 wanted differs at position 1, so two commands stay and the end
      // marker goes third.
      int32_t end = last + 1 < cmds ? last + 1 : cmds;
      s->modL0[end].idc = 3;
      s->modL0[end].value = 0;
      s->modL0Count = end + 1;
    }
  }
  if (inter) {
    const uint32_t n = s->slice_type == 1 ? 1 : 0;
    for (uint32_t list = 0; list <= n; ++list) {
      const uint32_t count = list == 0 ? s->num_ref_idx_l0_active_minus1 : s->num_ref_idx_l1_active_minus1;
      for (uint32_t j = 0; j <= count && j < 32; ++j) {
        if (list != 0) continue;  // the record keeps list-0 weights only
        // The weights were estimated against one picture: they apply when
        // that picture is entry 0 of the list.
        const bool estimated = j == 0 && s->refList0[0] && info->weightReference == s->refList0[0];
        s->lumaWeightFlag[j] = estimated ? info->lumaWeightFlag : 0;
        s->chromaWeightFlag[j] = estimated && sps_->ChromaArrayType() != 0 ? info->chromaWeightFlag : 0;
        // Neutral values first, so an entry without its flag still holds weight 1.0 and offset 0.
        s->lumaWeight[j] = 64;
        s->lumaOffset[j] = 0;
        s->chromaWeight[j][0] = s->chromaWeight[j][1] = 64;
        s->chromaOffset[j][0] = s->chromaOffset[j][1] = 0;
        if (s->lumaWeightFlag[j]) {
          // An estimated gain of 1.25 is stored as 80.
          s->lumaWeight[j] = RoundWeight(64.0f * info->weight[0]);
          s->lumaOffset[j] = RoundWeight(info->offset[0]);
        }
        if (s->chromaWeightFlag[j])
          for (int32_t k = 0; k < 2; ++k) {
            s->chromaWeight[j][k] = RoundWeight(64.0f * info->weight[1 + k]);
            s->chromaOffset[j][k] = RoundWeight(info->offset[1 + k]);
          }
      }
    }
  }
  // Cleared ahead of the early returns, so a non-reference or IDR picture carries no marking
  // commands.
  s->mmcoCount = 0;
  s->adaptive_ref_pic_marking_mode_flag = 0;
  s->long_term_reference_flag = 0;
  if (s->nal.nal_ref_idc == 0) return 0;
  // Every long-term picture takes one of max_num_ref_frames places; marking
  // must leave one for the short-term picture that follows, or the next
  // reference picture has nowhere to go (an invalid stream, and the DPB runs
  // out of entries). An index that max_long_term_frame_idx_plus1 cannot code
  // is not marked either.
  const int32_t places = static_cast<int32_t>(sps_->max_num_ref_frames);
  if (s->IdrPicFlag) {
    s->long_term_reference_flag = (settings_.idrUpdateLongterm || c.ltrefUpdate >= 0) && places >= 2 ? 1 : 0;
    return 0;
  }
  int32_t t = c.ltrefUpdate;
  bool haveT = false;
  int32_t maxIdx = -1, longTerm = 0;
  for (int32_t i = 0; i < dpb_.entryCount; ++i)
    if (dpb_.entries[i].refState == 2) {
      ++longTerm;
      if (dpb_.entries[i].longTermFrameIdx == t) haveT = true;
      if (dpb_.entries[i].longTermFrameIdx > maxIdx) maxIdx = dpb_.entries[i].longTermFrameIdx;
    }
  for (int32_t k = 0; k < c.refRemoveCount && k < FrameControl::kMax; ++k) {
    const FrameStore* e = dpb_.FindByDisplayNum(c.refRemove[k]);
    if (e && e != cur && e->refState == 2 && e->longTermFrameIdx != t) --longTerm;
  }
  // With four places and three long-term pictures, a new index would make four and is refused,
  // while reusing a held index keeps three and passes.
  if (t >= places || (haveT ? longTerm : longTerm + 1) >= places) t = -1;
  // A short-term picture still holding the next frame_num would share it with the picture to come,
  // so it has to be unmarked now.
  const int32_t next = (frameNum + 1) % maxFrameNum;
  FrameStore* wrapping = nullptr;
  for (int32_t i = 0; i < dpb_.entryCount; ++i)
    if (dpb_.entries[i].refState == 1 && &dpb_.entries[i] != cur && dpb_.entries[i].frameNum == next)
      wrapping = &dpb_.entries[i];
  const bool adaptive = t >= 0 || c.refRemoveCount > 0 || wrapping;
  // Without commands the flag stays 0 and the sliding window does the marking.
  if (!adaptive) return 0;
  auto add = [&](uint32_t op) -> MmcoCommand* {
    // Callers test for null before filling in a command's operand.
    if (s->mmcoCount >= 31) return nullptr;
    MmcoCommand* m = &s->mmco[s->mmcoCount++];
    memset(m, 0, sizeof(*m));
    m->op = op;
    return m;
  };
  auto diffOf = [&](const FrameStore* e) {
    const int32_t picNum = e->frameNum > frameNum ? e->frameNum - maxFrameNum : e->frameNum;
    // At frameNum 10, a picture with number 7 gives 2.
    return static_cast<uint32_t>(frameNum - 1 - picNum);
  };
  if (t >= 0) {
    if (refs == static_cast<int32_t>(pps_->num_ref_idx_l0_default_active_minus1) + 1 && !haveT) {
      const FrameStore* oldest = nullptr;
      for (int32_t i = 0; i < dpb_.entryCount; ++i) {
        const FrameStore& e = dpb_.entries[i];
        if (e.refState == 1 && &e != cur && (!oldest || e.frameNum < oldest->frameNum)) oldest = &e;
      }
      if (oldest)
        if (MmcoCommand* m = add(1)) m->difference_of_pic_nums_minus1 = diffOf(oldest);
    }
    // Goes before command 6, because an index must be within the permitted maximum when it is
    // assigned. With no long-term picture maxIdx is -1, so even index 0 sends it, with the value
    // 1.
    if (t > maxIdx)
      if (MmcoCommand* m = add(4)) m->max_long_term_frame_idx_plus1 = static_cast<uint32_t>(t + 1);
    if (MmcoCommand* m = add(6)) m->long_term_frame_idx = static_cast<uint32_t>(t);
  }
  bool removesWrapping = false;
  for (int32_t k = 0; k < c.refRemoveCount && k < FrameControl::kMax; ++k) {
    FrameStore* e = dpb_.FindByDisplayNum(c.refRemove[k]);
    if (!e || e == cur) continue;
    if (e->refState == 2) {
      if (MmcoCommand* m = add(2)) m->long_term_pic_num = static_cast<uint32_t>(e->longTermFrameIdx);
    } else if (e->refState == 1) {
      if (e == wrapping) removesWrapping = true;
      if (MmcoCommand* m = add(1)) m->difference_of_pic_nums_minus1 = diffOf(e);
    }
  }
  if (wrapping) {
    if (removesWrapping) {
      s->mmcoCount = 0;
      return 0;
    }
    if (MmcoCommand* m = add(1)) m->difference_of_pic_nums_minus1 = diffOf(wrapping);
  }
  s->adaptive_ref_pic_marking_mode_flag = 1;
  // Operation 0 ends the command list, so it must be added last.
  add(0);
  return 0;
}

}  // namespace TLXVC

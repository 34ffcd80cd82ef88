/*
 * Builds reference list 0 for a slice: the buffer's short-term pictures, then its long-term ones,
 * are sorted into a default order, which the slice's modification commands then rearrange. The
 * result is pointers into the buffer, so marking, frameNumWrap and the context's frame numbers
 * must be current before the call.
 */
#include "codec/common/ref_lists.h"

#include <algorithm>
#include <cstring>

namespace TLXVC {

int32_t BuildRefList0(DecodedPictureBuffer* dpb, CodecContext* ctx, SliceRecord* slice) {
  memset(slice->refList0, 0, sizeof(slice->refList0));
  slice->refCount0 = 0;
  if (slice->slice_type == 2 || slice->slice_type == 4) return kOk;
  FrameStore* shortTerm[32];
  FrameStore* longTerm[32];
  int32_t ns = 0, nl = 0;
  for (int32_t i = 0; i < dpb->entryCount; ++i) {
    FrameStore* e = &dpb->entries[i];
    if (e == ctx->currentPicture) continue;
    if (e->refState == 1 && ns < 32) shortTerm[ns++] = e;
    if (e->refState == 2 && nl < 32) longTerm[nl++] = e;
  }
  std::stable_sort(shortTerm, shortTerm + ns,
                   [](const FrameStore* a, const FrameStore* b) { return a->frameNumWrap > b->frameNumWrap; });
  std::stable_sort(longTerm, longTerm + nl,
                   [](const FrameStore* a, const FrameStore* b) { return a->longTermFrameIdx < b->longTermFrameIdx; });
  const int32_t active = static_cast<int32_t>(slice->num_ref_idx_l0_active_minus1) + 1;
  // One slot more than the 32 references, as an insertion briefly makes the list active + 1 long.
  FrameStore* list[33];
  memset(list, 0, sizeof(list));
  int32_t n = 0;
  for (int32_t i = 0; i < ns && n < 32; ++i) list[n++] = shortTerm[i];
  for (int32_t i = 0; i < nl && n < 32; ++i) list[n++] = longTerm[i];
  int32_t result = kOk;
  if (slice->ref_pic_list_modification_flag_l0) {
    int32_t picNumPred = ctx->frameNum;
    int32_t refIdx = 0;
    for (int32_t k = 0; k < slice->modL0Count && refIdx < active; ++k) {
      const RefListModification& m = slice->modL0[k];
      FrameStore* pic = nullptr;
      bool isLong = false;
      int32_t picNum = 0;
      if (m.idc < 2) {
        const int32_t absDiff = static_cast<int32_t>(m.value) + 1;
        int32_t noWrap;
        if (m.idc == 0) {
          noWrap = picNumPred - absDiff;
          if (noWrap < 0) noWrap += ctx->maxFrameNum;
        } else {
          noWrap = picNumPred + absDiff;
          if (noWrap >= ctx->maxFrameNum) noWrap -= ctx->maxFrameNum;
        }
        // Updated before the lookup, so a picture that is not found still moves the base for the
        // next command.
        picNumPred = noWrap;
        // Numbers above the current one belong to the previous wrap: frameNum 2, maxFrameNum 16
        // and absDiff 5 give noWrap 13 and picNum -3.
        picNum = noWrap > ctx->frameNum ? noWrap - ctx->maxFrameNum : noWrap;
        for (int32_t i = 0; i < ns; ++i)
          if (shortTerm[i]->frameNumWrap == picNum) pic = shortTerm[i];
      } else if (m.idc == 2) {
        isLong = true;
        picNum = static_cast<int32_t>(m.value);
        for (int32_t i = 0; i < nl; ++i)
          if (longTerm[i]->longTermFrameIdx == picNum) pic = longTerm[i];
      } else {
        continue;
      }
      if (!pic) {
        // The error is remembered while the remaining commands still run, so the caller gets a
        // list as well as the code.
        result = kErrBitstream;
        continue;
      }
      for (int32_t c = active; c > refIdx; --c) list[c] = list[c - 1];
      list[refIdx++] = pic;
      int32_t nIdx = refIdx;
      // Closes the gap left by the moved picture: A B C with C inserted first is C A B C, and
      // dropping the later C leaves C A B.
      for (int32_t c = refIdx; c <= active; ++c) {
        FrameStore* e = list[c];
        bool same = e && (isLong ? (e->refState == 2 && e->longTermFrameIdx == picNum)
                                 : (e->refState == 1 && e->frameNumWrap == picNum));
        if (!same) list[nIdx++] = e;
      }
      list[active] = nullptr;
    }
    // After modification the count is the full active size, empty slots included.
    n = active;
  }
  if (n > active) n = active;
  for (int32_t i = 0; i < active && i < 32; ++i) slice->refList0[i] = list[i];
  slice->refCount0 = n;
  return result;
}

}  // namespace TLXVC

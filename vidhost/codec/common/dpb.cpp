/*
 * Stores decoded frames in a fixed array, decides which of them stay usable as references and
 * picks the order in which they leave. Two independent holds keep an entry busy: refState for
 * prediction and hasPicture for output; AcquireEntry reuses an entry only when both are clear. A
 * picture is acquired, numbered by SetCurrentNumbers and then passed through MarkReferences, which
 * relies on those numbers and finishes by bumping. Bumping only sets outputReady; TakeOutput hands
 * the picture over and drops the output hold. Marking treats context->currentPicture apart from
 * the stored references, so that pointer must be set first.
 */
#include "codec/common/dpb.h"

#include <climits>
#include <cstring>
#include <new>

namespace TLXVC {

// Carves all planes out of one block in the order half-pel planes, extra plane, luma, chroma.
// ctx->stride and ctx->height must be set, and without an sps the layout is 4:2:0.
int32_t FrameStore::AllocatePlanes(CodecContext* ctx, bool halfPelPlanes, bool extra, int32_t hpad, int32_t vpad) {
  FreePlanes(ctx);
  const int64_t lumaSize = static_cast<int64_t>(ctx->stride) * (ctx->height + 2 * vpad);
  // The 16 extra bytes keep consecutive planes from starting at the same offset within a 4096-byte
  // page.
  int64_t planeSize = lumaSize + ((lumaSize % 4096) == 0 ? 16 : 0);
  int64_t pictureSize;
  switch (ctx->sps ? ctx->sps->ChromaArrayType() : 1) {
    case 0: pictureSize = planeSize; break;
    case 1: pictureSize = 3 * planeSize / 2; break;
    case 2: pictureSize = 2 * planeSize; break;
    case 3: pictureSize = 3 * planeSize; break;
    default: pictureSize = 0; break;
  }
  int64_t total = pictureSize + (halfPelPlanes ? 3 * planeSize : 0) + (extra ? planeSize : 0);
  // Room for the chroma rows that lie one margin row past the luma area.
  total += ctx->stride;
  // AlignedAlloc is given an int32_t size, so an oversized total has to be refused before the
  // cast.
  if (total <= 0 || total > 0x7FFFFFC0) return kErrNoMemory;
  void* mem = nullptr;
  if (AlignedAlloc(ctx->logSinkRef, &mem, static_cast<int32_t>(total)) != kOk) return kErrNoMemory;
  planeBlock = static_cast<uint8_t*>(mem);
  planeBytes = static_cast<int32_t>(total);
  // Plane pointers address the first picture sample, past the top and left margins, so negative
  // offsets reach the padding.
  uint8_t* origin = planeBlock + hpad + static_cast<int64_t>(vpad) * ctx->stride;
  if (halfPelPlanes) {
    for (int i = 0; i < 3; ++i) halfPel[i] = origin + i * planeSize;
    origin += 3 * planeSize;
  }
  if (extra) {
    extraPlane = origin;
    origin += planeSize;
  }
  luma = origin;
  cb = cr = nullptr;
  switch (ctx->sps ? ctx->sps->ChromaArrayType() : 1) {
    case 1:
      // Chroma margins are half the luma ones, and cb and cr share each row, half a stride apart.
      // With stride 704, height 480 and both pads 32, luma starts at byte 22560 of its area and cb
      // at 394256, which is 16 rows and 16 bytes past the luma area's 382976 bytes.
      cb = luma + lumaSize - hpad / 2 - static_cast<int64_t>(vpad) * ctx->stride / 2;
      cr = cb + ctx->stride / 2;
      break;
    case 2:
      cb = luma + lumaSize - hpad / 2;
      cr = cb + ctx->stride / 2;
      break;
    case 3:
      cb = luma + lumaSize;
      cr = cb + lumaSize;
      break;
    default:
      break;
  }
  return kOk;
}

void FrameStore::FreePlanes(CodecContext* ctx) {
  if (planeBlock) {
    void* mem = planeBlock;
    AlignedFree(ctx ? ctx->logSinkRef : nullptr, &mem);
  }
  // The other pointers lead into planeBlock, so they are cleared but not freed. A second call
  // frees nothing.
  planeBlock = luma = extraPlane = cb = cr = nullptr;
  halfPel[0] = halfPel[1] = halfPel[2] = nullptr;
  planeBytes = 0;
}

DpbSizes ComputeDpbSize(const SeqParamSet* sps, bool forceNoReorder) {
  DpbSizes r = {1, 0, 0};
  if (!sps) return r;
  r.maxRefFrames = static_cast<int32_t>(sps->max_num_ref_frames);
  int32_t n;
  if (sps->vui_parameters_present_flag && sps->vui.bitstream_restriction_flag) {
    const uint8_t p = sps->profile_idc;
    if (sps->constraintSet(3) && (p == 44 || p == 86 || p == 100 || p == 110 || p == 122 || p == 244)) {
      r.numReorder = 0;
      n = 0;
    } else {
      r.numReorder = static_cast<int32_t>(sps->vui.max_num_reorder_frames);
      n = static_cast<int32_t>(sps->vui.max_dec_frame_buffering);
    }
  } else {
    int32_t maxDpbMbs;
    switch (sps->level_idc) {
      case 9: maxDpbMbs = 396; break;
      case 10: maxDpbMbs = 396; break;
      // In H.264, level 11 with constraint set 3 outside the High profile denotes level 1b, which
      // has the smaller limit.
      case 11: maxDpbMbs = (sps->constraintSet(3) && sps->profile_idc != 100) ? 396 : 900; break;
      case 12: case 13: case 20: maxDpbMbs = 2376; break;
      case 21: maxDpbMbs = 4752; break;
      case 22: case 30: maxDpbMbs = 8100; break;
      case 31: maxDpbMbs = 18000; break;
      case 32: maxDpbMbs = 20480; break;
      case 40: case 41: maxDpbMbs = 32768; break;
      case 42: maxDpbMbs = 34816; break;
      case 50: maxDpbMbs = 110400; break;
      case 51: case 52: maxDpbMbs = 184320; break;
      default: maxDpbMbs = 0; break;
    }
    // Level 31 at 1280x720 gives 18000 / (80 * 45) = 5 frames. An unlisted level gives 0, leaving
    // maxRefFrames to decide the size.
    n = maxDpbMbs / (sps->WidthMbs() * sps->HeightMapUnits());
    if (n > 16) n = 16;
    r.numReorder = n;
  }
  if (n < 0) n = 0;
  // The stream's references must fit whatever the level says.
  if (n < r.maxRefFrames) n = r.maxRefFrames > 16 ? 16 : r.maxRefFrames;
  // One entry more than the stream needs, for the picture being decoded, up to 16 in total: n = 5
  // gives 6, n = 16 stays 16.
  r.size = n > 15 ? 16 : n + 1;
  // Pictures waiting for output must not be allowed to fill every entry before NeedsBump reports
  // true.
  if (r.numReorder > r.size - 1) r.numReorder = r.size - 1;
  if (forceNoReorder) r.numReorder = 0;
  return r;
}

DecodedPictureBuffer::DecodedPictureBuffer(CodecContext* ctx)
    : context(ctx), maxRefFrames(0), numReorder(0), entryCount(0), entries(nullptr) {}

DecodedPictureBuffer::~DecodedPictureBuffer() { FreeAll(); }

// Reads the context, so the context must outlive this buffer, whose destructor also comes through
// here. Planes are freed only when the context owns them, mbInfo blocks in either case.
void DecodedPictureBuffer::FreeAll() {
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    if (context && context->ownsPlanes) e.FreePlanes(context);
    for (auto*& p : e.mbInfo)
      if (p) {
        void* mem = p;
        AlignedFree(context ? context->logSinkRef : nullptr, &mem);
        p = nullptr;
      }
  }
  delete[] entries;
  entries = nullptr;
  entryCount = 0;
  maxRefFrames = 0;
  numReorder = 0;
}

// Discards all stored pictures. The context needs its sps, stride and height beforehand.
int32_t DecodedPictureBuffer::Allocate(bool forceNoReorder, bool halfPel, bool extraPlane, int32_t extraEntries,
                                       int32_t hpad, int32_t vpad) {
  FreeAll();
  DpbSizes sz = ComputeDpbSize(context->sps, forceNoReorder);
  int32_t count = sz.size + (extraEntries > 0 ? extraEntries : 0);
  entries = new (std::nothrow) FrameStore[count];
  if (!entries) return kErrNoMemory;
  // FreeAll tests the pointers in each entry, so they must be null before the first plane
  // allocation can fail. entryCount is set early for the same reason: a partial setup is then
  // still released in full.
  memset(static_cast<void*>(entries), 0, sizeof(FrameStore) * static_cast<size_t>(count));
  entryCount = count;
  maxRefFrames = sz.maxRefFrames;
  numReorder = sz.numReorder;
  for (int32_t i = 0; i < count; ++i) {
    entries[i].index = i;
    entries[i].frameNum = -1;
    entries[i].poc = INT32_MAX;
    if (context->ownsPlanes) {
      int32_t r = entries[i].AllocatePlanes(context, halfPel, extraPlane, hpad, vpad);
      if (r != kOk) return r;
    }
  }
  return kOk;
}

// Returns null when each entry is still a reference or awaits output. displayNum and the plane
// contents keep their old values. neededForOutput starts at 0, and Bump passes the entry over
// until it is set.
FrameStore* DecodedPictureBuffer::AcquireEntry() {
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    if (e.refState == 0 && !e.hasPicture) {
      e.hasPicture = 1;
      e.neededForOutput = 0;
      e.outputReady = 0;
      e.nonExisting = 0;
      e.poc = INT32_MAX;
      e.frameId = 0;
      e.concealedFrom = 0;
      e.lostPicture = 0;
      e.tainted = 0;
      return &e;
    }
  }
  return nullptr;
}

int32_t DecodedPictureBuffer::SetCurrentNumbers(FrameStore* p) {
  if (!p) return kErrArgument;
  p->frameNum = p->frameNumWrap = context->frameNum;
  p->poc = context->picOrderCnt;
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    // Frame numbers above the current one date from before the wrap. With maxFrameNum 16 and
    // current frame 2, a stored 14 becomes -2, so smaller always means older.
    if (e.refState == 1 && &e != p)
      e.frameNumWrap = e.frameNum > context->frameNum ? e.frameNum - context->maxFrameNum : e.frameNum;
  }
  return kOk;
}

int32_t DecodedPictureBuffer::CountReferences() const {
  int32_t n = 0;
  for (int32_t i = 0; i < entryCount; ++i)
    if (entries[i].refState != 0) ++n;
  return n;
}

// Leaves hasPicture alone: a picture dropped as a reference can still be waiting for output.
void DecodedPictureBuffer::Unmark(FrameStore* e) {
  e->refState = 0;
  e->frameNum = -1;
}

void DecodedPictureBuffer::UnmarkAll() {
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    if (&e == context->currentPicture) continue;
    if (e.refState) Unmark(&e);
  }
  // The order count restarts after an IDR picture or operation 5, so older pictures are released
  // now rather than compared with the new counts.
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    if (&e == context->currentPicture) continue;
    if (e.neededForOutput && e.hasPicture) e.outputReady = 1;
  }
}

void DecodedPictureBuffer::SlidingWindow() {
  int32_t limit = maxRefFrames < 1 ? 1 : maxRefFrames;
  // Uses >= to leave a slot for the current picture, which is not marked yet. With a limit of 4
  // and wrapped numbers -2, 0, 1 and 3, the entry with -2 goes.
  while (CountReferences() >= limit) {
    FrameStore* oldest = nullptr;
    for (int32_t i = 0; i < entryCount; ++i) {
      FrameStore& e = entries[i];
      if (e.refState == 1 && &e != context->currentPicture && (!oldest || e.frameNumWrap < oldest->frameNumWrap))
        oldest = &e;
    }
    // Only long-term references are left, which the window never removes; without this exit the
    // loop would not end.
    if (!oldest) break;
    Unmark(oldest);
  }
}

void DecodedPictureBuffer::MakeLongTerm(FrameStore* e, int32_t idx) {
  // A long-term index belongs to one frame at a time, so an earlier holder loses its marking.
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& o = entries[i];
    if (&o != e && o.refState == 2 && o.longTermFrameIdx == idx) Unmark(&o);
  }
  e->longTermFrameIdx = static_cast<int8_t>(idx);
  if (e->refState == 1) e->frameNum = -1;
  e->refState = 2;
}

int32_t DecodedPictureBuffer::MarkReferences(const SliceRecord& slice) {
  // Cleared for each picture, even a non-reference one, so the flag describes the latest picture
  // only.
  context->hadMmco5 = 0;
  context->recoveryPointSeen = 0;
  FrameStore* cur = context->currentPicture;
  if (slice.nal.nal_ref_idc != 0 && cur) {
    bool currentLong = false;
    if (slice.IdrPicFlag) {
      UnmarkAll();
    } else if (slice.adaptive_ref_pic_marking_mode_flag) {
      for (int32_t k = 0; k < slice.mmcoCount && k < 32; ++k) {
        const MmcoCommand& c = slice.mmco[k];
        if (c.op == 0) break;
        // frameNum 5 with difference_of_pic_nums_minus1 = 1 selects the short-term frame whose
        // frameNumWrap is 3.
        const int32_t picNumX = context->frameNum - static_cast<int32_t>(c.difference_of_pic_nums_minus1 + 1);
        switch (c.op) {
          case 1:
          case 3: {
            FrameStore* target = nullptr;
            for (int32_t i = 0; i < entryCount; ++i)
              if (entries[i].refState == 1 && &entries[i] != cur && entries[i].frameNumWrap == picNumX)
                target = &entries[i];
            // A command naming an absent picture is skipped, and the remaining commands still run.
            if (!target) break;
            if (c.op == 1)
              Unmark(target);
            else
              MakeLongTerm(target, static_cast<int32_t>(c.long_term_frame_idx));
            break;
          }
          case 2:
            for (int32_t i = 0; i < entryCount; ++i)
              if (entries[i].refState == 2 && &entries[i] != cur &&
                  entries[i].longTermFrameIdx == static_cast<int32_t>(c.long_term_pic_num)) {
                Unmark(&entries[i]);
                break;
              }
            break;
          case 4:
            for (int32_t i = 0; i < entryCount; ++i)
              if (entries[i].refState == 2 && &entries[i] != cur &&
                  entries[i].longTermFrameIdx > static_cast<int32_t>(c.max_long_term_frame_idx_plus1) - 1)
                Unmark(&entries[i]);
            break;
          case 5:
            UnmarkAll();
            context->hadMmco5 = 1;
            break;
          case 6:
            MakeLongTerm(cur, static_cast<int32_t>(c.long_term_frame_idx));
            // Stops the code below from turning the current picture back into a short-term
            // reference.
            currentLong = true;
            break;
          default:
            break;
        }
      }
    } else {
      SlidingWindow();
    }
    if (!currentLong) {
      if (slice.IdrPicFlag && slice.long_term_reference_flag) {
        MakeLongTerm(cur, 0);
      } else {
        cur->refState = 1;
      }
    }
    // More references than the sequence allows (damaged marking commands):
    // drop the oldest short-term ones so the buffer cannot fill up.
    int32_t limit = maxRefFrames < 1 ? 1 : maxRefFrames;
    // The current picture is already counted here, hence > where SlidingWindow has >=.
    while (CountReferences() > limit) {
      FrameStore* oldest = nullptr;
      for (int32_t i = 0; i < entryCount; ++i) {
        FrameStore& e = entries[i];
        if (e.refState == 1 && &e != cur && (!oldest || e.frameNumWrap < oldest->frameNumWrap)) oldest = &e;
      }
      if (!oldest) break;
      Unmark(oldest);
    }
  }
  // Runs for non-reference pictures too. Each Bump takes one picture out of the waiting count, so
  // the loop ends.
  while (NeedsBump()) {
    int32_t r = Bump();
    if (r != kOk) return r;
  }
  return kOk;
}

int32_t DecodedPictureBuffer::Bump() {
  FrameStore* best = nullptr;
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    // The lowest count goes first, and on a tie the later entry wins. With numReorder 2 and counts
    // 0, 8 and 4 waiting, the picture with 0 is released.
    if (e.hasPicture && e.neededForOutput && !e.outputReady && (!best || e.poc <= best->poc)) best = &e;
  }
  if (!best) return kErrNothing;
  best->outputReady = 1;
  return kOk;
}

bool DecodedPictureBuffer::NeedsBump() const {
  int32_t n = 0;
  for (int32_t i = 0; i < entryCount; ++i) {
    const FrameStore& e = entries[i];
    if (e.hasPicture && e.neededForOutput && !e.outputReady) ++n;
  }
  return n > numReorder;
}

// Returns null when nothing is ready. The entry stays in the array, and if it is no longer a
// reference the next AcquireEntry may hand it out again, so the caller must finish with its planes
// before then.
FrameStore* DecodedPictureBuffer::TakeOutput() {
  FrameStore* best = nullptr;
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    if (e.hasPicture && e.outputReady && (!best || e.poc <= best->poc)) best = &e;
  }
  if (!best) return nullptr;
  best->hasPicture = 0;
  best->outputReady = 0;
  return best;
}

// Judges age by displayNum, not by frameNumWrap, and turns to long-term frames only when no
// short-term one exists. The entry becomes reusable only if it is not also waiting for output.
void DecodedPictureBuffer::RemoveOldestReference() {
  FrameStore* best = nullptr;
  for (int32_t i = 0; i < entryCount; ++i) {
    FrameStore& e = entries[i];
    if (e.refState == 1 && (!best || e.displayNum <= best->displayNum)) best = &e;
  }
  if (!best)
    for (int32_t i = 0; i < entryCount; ++i) {
      FrameStore& e = entries[i];
      if (e.refState == 2 && (!best || e.displayNum <= best->displayNum)) best = &e;
    }
  if (best) Unmark(best);
}

// With hasPicture 0 the entry is free for AcquireEntry, and Bump and TakeOutput ignore it although
// neededForOutput is 1. Unlike Unmark, this keeps frameNum.
void DecodedPictureBuffer::ReleaseKeepingOutput(FrameStore* e) {
  if (!e) return;
  e->refState = 0;
  e->hasPicture = 0;
  e->outputReady = 0;
  e->neededForOutput = 1;
}

bool DecodedPictureBuffer::HasShortTerm(int32_t frameNum) const {
  for (int32_t i = 0; i < entryCount; ++i)
    if (entries[i].refState == 1 && entries[i].frameNum == frameNum && &entries[i] != context->currentPicture)
      return true;
  return false;
}

bool DecodedPictureBuffer::HasLongTerm(int32_t idx) const {
  for (int32_t i = 0; i < entryCount; ++i)
    if (entries[i].refState == 2 && entries[i].longTermFrameIdx == idx) return true;
  return false;
}

FrameStore* DecodedPictureBuffer::FindByDisplayNum(int32_t n) {
  for (int32_t i = 0; i < entryCount; ++i)
    if (entries[i].displayNum == n && (entries[i].hasPicture || entries[i].refState)) return &entries[i];
  return nullptr;
}

// Marking commands find short-term frames by number, so two with the same frameNum would make the
// target ambiguous.
int32_t DecodedPictureBuffer::CheckUniqueFrameNums() const {
  for (int32_t i = 0; i < entryCount; ++i)
    for (int32_t j = i + 1; j < entryCount; ++j)
      if (entries[i].refState == 1 && entries[j].refState == 1 && entries[i].frameNum == entries[j].frameNum)
        return kErrDupFrameNum;
  return kOk;
}

}  // namespace TLXVC

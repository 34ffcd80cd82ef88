/*
 * Turns an H.264 byte stream, fed in pieces of any size, into output pictures. ConsumeBytes cuts
 * the stream into NAL units, ProcessNalUnits gathers slices until one starts a new picture, and
 * DecodeAccessUnit then decodes, conceals, rates and stores the gathered picture. Slice data stays
 * in buffer_ until then, addressed by offsets. context_ and dpb_ point to the state of the layer
 * selected last, and are switched when a picture starts. Finished pictures are announced through
 * the listener and fetched with GetFrame. When pictures are lost, InsertFrame puts substitutes
 * into the same buffer so that later prediction finds its references.
 */
#include "codec/decoder/h264_decoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "codec/common/ref_lists.h"

namespace TLXVC {

namespace {

// Charges block idx of a picture filled from a stand-in as concealed, on top
// of the error the stand-in already carries there.
void ChargeConcealedBlock(FrameStore* picture, int32_t* map, const int32_t* sourceMap, int32_t idx) {
  // The sum is formed in 64 bits and saturated, so errors that build up over many concealed
  // pictures cannot wrap to negative.
  const int64_t e = static_cast<int64_t>(SliceDecoder::kConcealedBlockError) + (sourceMap ? sourceMap[idx] : 0);
  map[idx] = static_cast<int32_t>(e > INT32_MAX ? INT32_MAX : e);
  picture->interErrorSum += static_cast<uint64_t>(map[idx]);
}

}  // namespace

// startCodeWindow_ begins with nonzero history, so a stream whose first byte is 01 is not mistaken
// for the end of a start code. Layer 0 is created here and other layers when SelectLayer first
// meets them. The allocations in the body report failure as null pointers.
H264Decoder::H264Decoder(DecoderListener* listener, LogCallback log)
    : logCallback_(log),
      listener_(listener),
      context_(nullptr),
      dpb_(nullptr),
      sliceRecords_(64),
      sliceOffsets_(64),
      sliceCount_(0),
      buffer_(nullptr),
      readPos_(0),
      writePos_(0),
      bufferCapacity_(0),
      startCodeWindow_(0xFFFFFF00u),
      insideNal_(false),
      dropping_(false),
      lastPictureIndex_(-1),
      lastPictureId_(-1),
      pictureDamaged_(false) {
  // ConsumeBytes already removes the 03 byte of 00 00 03 before the parser sees the data.
  parser_.dropEmulation = 0;
  // REF_USE and RESIDUAL_LOSS hold for one picture, since FinishPicture clears them; the other
  // options are left as the host set them.
  options_.RegisterIntArray(kOptRefUse, "REF_USE", 16, nullptr);
  options_.RegisterBool(kOptDecLowDelay, "DEC_LOW_DELAY", nullptr, 1);
  options_.RegisterInt(kOptDisplayNum, "DISPLAY_NUM", nullptr, 0);
  options_.RegisterIntArray(kOptDecStabilization, "DEC_STABILIZATION", 2, nullptr);
  options_.RegisterInt(kOptConcealmentMode, "CONCEALMENT_MODE", nullptr, 0);
  options_.RegisterInt(kOptConcealmentGranularity, "CONCEALMENT_GRANULARITY", nullptr, 16);
  options_.RegisterBool(kOptConcealmentFilterMv, "CONCEALMENT_FILTER_MV", nullptr, 0);
  options_.RegisterBool(kOptResidualLoss, "RESIDUAL_LOSS", nullptr, 0);
  outputInfo_.RegisterString(kOptOutDecFrameInfo, "OUT_DEC_FRAME_INFO", 4096, nullptr, "");
  outputInfo_.RegisterFloat(kOptOutDecQuality, "OUT_DEC_QUALITY", nullptr, 0.0f);
  outputInfo_.RegisterInt(kOptOutH264ProfileIdc, "OUT_H264_PROFILE_IDC", nullptr, 0);
  outputInfo_.RegisterInt(kOptOutH264LevelIdc, "OUT_H264_LEVEL_IDC", nullptr, 0);
  layerContexts_[0].reset(new (std::nothrow) CodecContext());
  if (layerContexts_[0]) {
    layerContexts_[0]->Init(0, 1, log);
    layerDpbs_[0].reset(new (std::nothrow) DecodedPictureBuffer(layerContexts_[0].get()));
  }
  context_ = layerContexts_[0].get();
  dpb_ = layerDpbs_[0].get();
  buffer_ = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(kInitialCapacity) + kGuardBytes));
  if (buffer_) {
    bufferCapacity_ = kInitialCapacity;
    // The guard bytes lie beyond bufferCapacity_, the limit MakeRoom enforces for writing, so
    // stream data does not overwrite them. They must be refilled after each growth, because the
    // old ones then become ordinary space.
    memset(buffer_ + bufferCapacity_, 0xFF, kGuardBytes);
  }
}

H264Decoder::~H264Decoder() {
  free(buffer_);
  for (int32_t i = 0; i < kLayers; ++i) {
    // The picture buffer was constructed with a pointer to its context, so it goes first.
    layerDpbs_[i].reset();
    layerContexts_[i].reset();
  }
}

// Ensures space for chunk more bytes at writePos_, first by sliding the live data to the front and
// otherwise by growing. Both may move the data, so positions are kept as offsets and stay valid.
bool H264Decoder::MakeRoom(int32_t chunk) {
  if (!buffer_) return false;
  if (writePos_ + chunk <= bufferCapacity_) return true;
  // Bytes of gathered slices are needed until their picture is decoded, so the live data starts at
  // the first slice rather than at the unit being collected.
  const int32_t oldest = sliceCount_ > 0 ? sliceOffsets_[0] : readPos_;
  // Sliding by at least chunk bytes is sure to make enough room; a smaller gain would not be, so
  // the buffer grows instead.
  if (oldest >= chunk) {
    memmove(buffer_, buffer_ + oldest, static_cast<size_t>(writePos_ - oldest));
    readPos_ -= oldest;
    writePos_ -= oldest;
    for (int32_t i = 0; i < sliceCount_; ++i) sliceOffsets_[i] -= oldest;
    return true;
  }
  if (bufferCapacity_ + kGrowStep > kMaxCapacity) return false;
  uint8_t* grown =
      static_cast<uint8_t*>(realloc(buffer_, static_cast<size_t>(bufferCapacity_) + kGrowStep + kGuardBytes));
  // When realloc fails the old block stays valid and owned by buffer_.
  if (!grown) return false;
  buffer_ = grown;
  bufferCapacity_ += kGrowStep;
  memset(buffer_ + bufferCapacity_, 0xFF, kGuardBytes);
  return writePos_ + chunk <= bufferCapacity_;
}

// The start-code window, positions and flags survive between calls, so a unit or even a start code
// may be split across them. The result is kOk for damaged data and lack of memory too.
int32_t H264Decoder::ConsumeBytes(const uint8_t* data, uint32_t length, int32_t endOfFrame) {
  if (!data && length) return kOk;
  uint32_t pos = 0;
  while (pos < length) {
    // A byte adds at most one to writePos_, so one room check per chunk covers the loop below.
    const int32_t chunk = static_cast<int32_t>(length - pos < static_cast<uint32_t>(kChunk) ? length - pos : kChunk);
    if (!MakeRoom(chunk)) {
      // No room: decode what is pending, then give up the NAL unit being
      // collected rather than growing without bound.
      if (sliceCount_ > 0) DecodeAccessUnit();
      if (!MakeRoom(chunk)) {
        // Discards the partial unit. dropping_ then suppresses storage until the next start code
        // or the end of the frame, so its tail is not parsed as a unit of its own.
        writePos_ = readPos_;
        dropping_ = true;
        if (!MakeRoom(chunk)) return kOk;
      }
    }
    for (int32_t i = 0; i < chunk; ++i) {
      const uint8_t b = data[pos + static_cast<uint32_t>(i)];
      // The upper three bytes are the last three bytes read: 00 00 01 leaves 0x100 and 00 00 03
      // leaves 0x300.
      startCodeWindow_ = (startCodeWindow_ | b) << 8;
      // Skips the emulation prevention byte but leaves it in the window, so 00 00 03 01 is stored
      // as 00 00 01 without being taken for a start code.
      if (startCodeWindow_ == 0x300) continue;
      if (!dropping_) buffer_[writePos_++] = b;
      if (startCodeWindow_ != 0x100) continue;
      if (dropping_) {
        readPos_ = writePos_;
        dropping_ = false;
      } else if (insideNal_) {
        // Removes the 01, then the loop removes the start code's zeros and any padding before
        // them. A NAL unit does not end in a zero byte, so no payload is lost.
        --writePos_;
        while (writePos_ > readPos_ && buffer_[writePos_ - 1] == 0) --writePos_;
        ProcessNalUnits(false);
      } else {
        // Bytes ahead of the first start code belong to no unit and are passed over.
        readPos_ = writePos_;
      }
      readPos_ = writePos_;
      insideNal_ = true;
    }
    pos += static_cast<uint32_t>(chunk);
  }
  // If the last three bytes were a start code, its unit has no bytes yet; collection stays open
  // for the next call.
  if (endOfFrame && insideNal_ && (startCodeWindow_ >> 8) != 1) {
    if (dropping_) {
      writePos_ = readPos_;
      dropping_ = false;
    }
    ProcessNalUnits(true);
    insideNal_ = false;
  }
  return kOk;
}

// Finishes the open unit and picture, then bumps the remaining pictures out, with a notification
// after each so the host can take them.
int32_t H264Decoder::Flush() {
  if (dropping_) {
    writePos_ = readPos_;
    dropping_ = false;
  }
  ProcessNalUnits(true);
  insideNal_ = false;
  if (dpb_)
    while (dpb_->Bump() == kOk) NotifyFrameReady();
  return kOk;
}

// Compares the last gathered slice with the new one. nal_ref_idc counts only as zero or nonzero,
// and the order-count fields depend on the SPS type: at type 0, equal frame_num with lsb 8 and 10
// means a new picture. Without an SPS the slice is treated as part of the current picture.
bool H264Decoder::IsFirstSliceOfNewPicture(const SliceRecord& a, const SliceRecord& b) const {
  const SeqParamSet* sps = parser_.GetSpsForSlice(&a);
  if (!sps) return false;
  if (a.pic_parameter_set_id != b.pic_parameter_set_id || a.field_pic_flag != b.field_pic_flag ||
      a.bottom_field_flag != b.bottom_field_flag || a.IdrPicFlag != b.IdrPicFlag ||
      (a.nal.nal_ref_idc == 0) != (b.nal.nal_ref_idc == 0) || a.idr_pic_id != b.idr_pic_id ||
      a.frame_num != b.frame_num)
    return true;
  if (sps->pic_order_cnt_type == 0 &&
      (a.pic_order_cnt_lsb != b.pic_order_cnt_lsb || a.delta_pic_order_cnt_bottom != b.delta_pic_order_cnt_bottom))
    return true;
  if (sps->pic_order_cnt_type == 1 &&
      (a.delta_pic_order_cnt[0] != b.delta_pic_order_cnt[0] || a.delta_pic_order_cnt[1] != b.delta_pic_order_cnt[1]))
    return true;
  return false;
}

// Handles the unit between readPos_ and writePos_, if any, and with final set also decodes the
// gathered slices. The result is that of the last step that set one.
int32_t H264Decoder::ProcessNalUnits(bool final) {
  int32_t result = kOk;
  const int32_t length = writePos_ - readPos_;
  if (length > 0) {
    uint8_t* nal = buffer_ + readPos_;
    int32_t refIdc = 0, type = 0, eff = 0;
    bool noNewNal = false;
    if (parser_.ParseNalHeaderOnly(nal, length, &refIdc, &type, &eff) != kOk) {
      result = kErrBitstream;
      noNewNal = true;
      // -1 matches no branch below, so a unit with an unreadable header is skipped and the
      // gathered slices stay.
      eff = -1;
    }
    // A type-20 unit without the scalable extension belongs to another view
    // of a multiview stream: only the base view is decoded.
    const bool otherView = eff == 20 && (length < 2 || !(nal[1] & 0x80));
    if (eff == 1 || eff == 2 || eff == 5 || (eff == 20 && !otherView)) {
      bool parsed = false;
      if (!noNewNal) {
        result = parser_.ParseNalUnit(nal, length, &refIdc, &type, &eff);
        parsed = result == kOk;
      }
      if (sliceCount_ > 0) {
        // The new slice header waits in parser_.slice while the previous picture is decoded. It is
        // appended afterwards, as the first slice of the emptied list.
        if (noNewNal || (parsed && IsFirstSliceOfNewPicture(sliceRecords_[sliceCount_ - 1], parser_.slice)))
          result = DecodeAccessUnit();
      }
      // A picture has at most one slice per macroblock: a further slice of
      // the same picture is damaged data and is dropped.
      if (parsed && sliceCount_ >= SliceLimit())
        result = kErrBitstream;
      else if (parsed && !AppendSlice(parser_.slice, readPos_, length))
        result = kErrNoMemory;
    } else if (eff == 3 || eff == 4 || eff == 14 || otherView) {
      // partitions B and C, prefix units, other views: not used
    } else if (eff == 6) {
      // SEI units are parsed without ending the gathered picture. Payload 4, registered user data,
      // lifts the profile check in StartPicture; payload 6, a recovery point, makes it skip the
      // frame number gap check.
      if (!noNewNal) parser_.ParseNalUnit(nal, length, &refIdc, &type, &eff);
      for (int32_t i = 0; i < parser_.seiCount; ++i) {
        const SeiRecord* rec = parser_.GetSeiRecord(i);
        if (rec->payloadType == 4) context_->allowAnyProfile = 1;
        if (rec->payloadType == 6) context_->recoveryPointSeen = 1;
      }
    } else if (eff >= 0) {
      // A parameter set may replace the one the gathered slices refer to, so their picture is
      // decoded before the unit is parsed.
      if (sliceCount_ > 0) DecodeAccessUnit();
      if (!noNewNal) {
        result = parser_.ParseNalUnit(nal, length, &refIdc, &type, &eff);
        // A new SPS withdraws the profile permission until another SEI message grants it.
        if (type == 7) context_->allowAnyProfile = 0;
      }
    }
  }
  // Marks the unit as consumed, but the bytes of an appended slice remain in place, since MakeRoom
  // keeps everything from sliceOffsets_[0] on.
  readPos_ = writePos_;
  if (final && sliceCount_ > 0) result = DecodeAccessUnit();
  return result;
}

int32_t H264Decoder::SliceLimit() const {
  if (sliceCount_ == 0) return 1;  // room for the first slice
  const SeqParamSet* sps = parser_.GetSpsForSlice(&sliceRecords_[0]);
  return sps ? std::min(sps->WidthMbs() * sps->HeightMbs(), kMaxSlices) : 1;
}

// Stores the offset instead of a pointer because the buffer can still move before the picture is
// decoded. Capacity doubles when full, 64 to 128, and a failed allocation drops this slice.
bool H264Decoder::AppendSlice(const SliceRecord& record, int32_t offset, int32_t length) {
  if (static_cast<size_t>(sliceCount_) >= sliceRecords_.size()) {
    try {
      const size_t grown = sliceRecords_.size() < 64 ? 64 : sliceRecords_.size() * 2;
      sliceRecords_.resize(grown);
      sliceOffsets_.resize(grown);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  sliceRecords_[static_cast<size_t>(sliceCount_)] = record;
  sliceRecords_[static_cast<size_t>(sliceCount_)].nalLength = length;
  sliceOffsets_[static_cast<size_t>(sliceCount_)] = offset;
  ++sliceCount_;
  return true;
}

// Sorts by first macroblock without moving the records. Of slices that start at the same
// macroblock, the one received last is kept, which relies on the stable sort: starts 0, 40, 20, 40
// give the order 0, 2, 1, 3 and then 0, 2, 3.
void H264Decoder::OrderSlices() {
  sliceOrder_.resize(static_cast<size_t>(sliceCount_));
  for (int32_t i = 0; i < sliceCount_; ++i) sliceOrder_[static_cast<size_t>(i)] = i;
  auto first = [this](int32_t i) { return sliceRecords_[static_cast<size_t>(i)].first_mb_in_slice; };
  std::stable_sort(sliceOrder_.begin(), sliceOrder_.end(),
                   [&](int32_t a, int32_t b) { return first(a) < first(b); });
  size_t kept = 0;
  for (size_t i = 0; i < sliceOrder_.size(); ++i)
    if (i + 1 == sliceOrder_.size() || first(sliceOrder_[i + 1]) != first(sliceOrder_[i]))
      sliceOrder_[kept++] = sliceOrder_[i];
  sliceOrder_.resize(kept);
}

int32_t H264Decoder::SelectLayer(const SeqParamSet** sps, const PicParamSet** pps) {
  const SliceRecord& s0 = sliceRecords_[0];
  *pps = parser_.GetPpsForSlice(&s0);
  *sps = parser_.GetSpsForSlice(&s0);
  if (!*sps || !*pps) return kErrBitstream;
  // Dependency 1 with quality 2 gives layer 18; the first slice decides for the whole picture.
  const int32_t layer = s0.nal.dependency_id * 16 + s0.nal.quality_id;
  if (layer < 0 || layer >= kLayers) return kErrBitstream;
  if (!layerContexts_[layer]) {
    layerContexts_[layer].reset(new (std::nothrow) CodecContext());
    if (!layerContexts_[layer]) return kErrNoMemory;
    layerContexts_[layer]->Init(0, 1, logCallback_);
    layerDpbs_[layer].reset(new (std::nothrow) DecodedPictureBuffer(layerContexts_[layer].get()));
    if (!layerDpbs_[layer]) {
      // Context and picture buffer exist together or not at all, since the test above looks at the
      // context alone.
      layerContexts_[layer].reset();
      return kErrNoMemory;
    }
  }
  context_ = layerContexts_[layer].get();
  dpb_ = layerDpbs_[layer].get();
  return kOk;
}

// Gets a free entry, making room if needed in order of rising harm: output a picture, give up the
// oldest reference, discard a picture the host has not taken. The guard bounds the attempts, so
// failure ends in null.
FrameStore* H264Decoder::AcquireFrameStore() {
  if (!dpb_ || dpb_->entryCount == 0) return nullptr;
  FrameStore* e = nullptr;
  for (int32_t guard = 0; guard < 4 * dpb_->entryCount + 4 && !(e = dpb_->AcquireEntry()); ++guard) {
    if (dpb_->Bump() == kOk) {
      NotifyFrameReady();
    } else if (dpb_->CountReferences() > 0) {
      dpb_->RemoveOldestReference();
    } else {
      // Every entry waits for a host that does not take its pictures: drop
      // the oldest so decoding can go on.
      dpb_->TakeOutput();
    }
  }
  if (!e) return nullptr;
  dpb_->SetCurrentNumbers(e);
  const int32_t stab = options_.GetArraySize(kOptDecStabilization);
  // Motion statistics are gathered when DEC_STABILIZATION holds its two margins, the case in which
  // GetFrame uses them.
  e->motionStats.Reset(stab == 2);
  e->quality = 0.0f;
  e->lossPixels = 0.0f;
  e->intraErrorSum = e->interErrorSum = 0;
  // An entry is reused with its maps, so errors of its former picture are wiped: 64 bytes per
  // macroblock, one int32 for each of 16 blocks.
  if (e->mbInfo[SliceDecoder::kErrorMap])
    memset(e->mbInfo[SliceDecoder::kErrorMap], 0, static_cast<size_t>(context_->width / 16) * (context_->height / 16) * 64);
  return e;
}

// Activates the first slice's parameter sets, fills frame number gaps and acquires the picture. An
// error before the acquisition leaves currentPicture null and nothing is stored; a refusal after
// it leaves a picture that DecodeAccessUnit fills from the previous one.
int32_t H264Decoder::StartPicture() {
  const SeqParamSet* sps = nullptr;
  const PicParamSet* pps = nullptr;
  int32_t r = SelectLayer(&sps, &pps);
  if (r != kOk) return r;
  CodecContext* ctx = context_;
  ctx->currentPicture = nullptr;
  if (pps->picSizeInMapUnits != sps->WidthMbs() * sps->HeightMapUnits()) return kErrBitstream;
  const SliceRecord& s0 = sliceRecords_[0];
  // Read before the size comparison below, which may itself set activeSpsId to 255 to force a new
  // setup.
  const bool firstPicture = ctx->activeSpsId == 255 || ctx->activePpsId == 255;
  const bool idrOrRecovery = s0.IdrPicFlag || ctx->recoveryPointSeen;
  const bool lowDelay = !listener_ || options_.GetBool(kOptDecLowDelay);
  const DpbSizes sizes = ComputeDpbSize(sps, lowDelay);
  const int32_t w = sps->WidthMbs() * 16, h = sps->HeightMbs() * 16;
  // The same SPS id can return with other content. The value 255 matches no valid id, so any
  // difference in size or buffering leads to the setup branch.
  if (w != ctx->width || h != ctx->height || sps->chroma_format_idc != ctx->chromaFormat || sizes.size != ctx->dpbSize ||
      sizes.numReorder != ctx->dpbReorder || sizes.maxRefFrames != ctx->dpbMaxRef)
    ctx->activeSpsId = 255;
  // Unsupported streams are refused before anything is set up for them.
  if (sps->chroma_format_idc != 1 || sps->frame_mbs_only_flag != 1 || sps->bit_depth_luma_minus8 ||
      sps->bit_depth_chroma_minus8 || sps->separate_colour_plane_flag)
    return kErrNotHandled;
  // The context works on its own copies, so parameter sets parsed later do not change the settings
  // of this picture.
  ctx->activeSps = *sps;
  ctx->activePps = *pps;
  ctx->sps = &ctx->activeSps;
  ctx->pps = &ctx->activePps;
  // Pictures of the old format are handed out before the buffers are laid out anew.
  if (ctx->activeSpsId != sps->seq_parameter_set_id) {
    while (dpb_->Bump() == kOk) NotifyFrameReady();
    r = ctx->SetGeometry();
    if (r != kOk) return r;
    // Rounds up to a multiple of 64: a width of 720 gives a stride of 768.
    ctx->stride = (ctx->width + 63) & ~63;
    r = dpb_->Allocate(lowDelay, false, false, 0, 0, 2);
    if (r != kOk) {
      dpb_->FreeAll();
      ctx->activeSpsId = 255;
      return r;
    }
    ctx->dpbSize = sizes.size;
    ctx->dpbReorder = sizes.numReorder;
    ctx->dpbMaxRef = sizes.maxRefFrames;
    // The index named an entry of the previous allocation and must not serve as a concealment
    // source.
    lastPictureIndex_ = -1;
  }
  ctx->BeginPicture(s0);
  if (!firstPicture && !idrOrRecovery) {
    // A gap exists when the frame number neither repeats nor follows the previous one. The
    // successor wraps: with maxFrameNum 16, 15 is followed by 0.
    const int32_t next = (ctx->prevFrameNum + 1) % ctx->maxFrameNum;
    if (ctx->frameNum != ctx->prevFrameNum && ctx->frameNum != next) {
      FillFrameNumGap();
      // The inserted frames ran through BeginPicture on the same context, so the real slice's
      // state is set up again.
      ctx->BeginPicture(s0);
    }
  }
  ctx->ComputePicOrderCnt(s0);
  FrameStore* pic = AcquireFrameStore();
  if (!pic) return kErrNoMemory;
  ctx->currentPicture = pic;
  pic->displayNum = options_.GetInt(kOptDisplayNum);
  // FillFrameInfo unpacks this: dependency 1, quality 2 and temporal 3 give 128 + 16 + 3 = 147,
  // where 147 >> 7 is 1 and (147 >> 3) & 7 is 2.
  pic->layerInfo = static_cast<uint32_t>(s0.nal.dependency_id) * 128 + s0.nal.quality_id * 8u + s0.nal.temporal_id;
  ctx->ClearRowBuffers(0);
  ctx->activeSpsId = static_cast<uint8_t>(sps->seq_parameter_set_id);
  ctx->activePpsId = static_cast<uint8_t>(pps->pic_parameter_set_id);
  // Support checks.
  static const uint8_t kProfiles[] = {66, 77, 83, 86, 100, 110, 122, 244};
  bool knownProfile = false;
  for (uint8_t p : kProfiles) knownProfile |= sps->profile_idc == p;
  if (!knownProfile && !sps->constraintSet(1) && !ctx->allowAnyProfile) return kErrNotHandled;
  if (pps->num_slice_groups_minus1 != 0 || sps->qpprime_y_zero_transform_bypass_flag) return kErrNotHandled;
  for (int32_t i = 0; i < sliceCount_; ++i) {
    const uint32_t t = sliceRecords_[i].slice_type;
    if (t != 0 && t != 2) return kErrNotHandled;
    if (!sliceRecords_[i].nal.no_inter_layer_pred_flag) return kErrNotHandled;
  }
  // 16 is the flat scaling value; other 4x4 lists are refused.
  for (int i = 0; i < 6; ++i)
    for (int k = 0; k < 16; ++k)
      if (pps->scalingList4x4[i][k] != 16) return kErrNotHandled;
  return kOk;
}

void H264Decoder::FillFrameNumGap() {
  CodecContext* ctx = context_;
  const int32_t target = ctx->frameNum;
  // Counts the missing frames modulo maxFrameNum: previous 14 and target 2 with a maximum of 16
  // give 3, namely 15, 0 and 1.
  int32_t gap = (target - ctx->prevFrameNum - 1 + ctx->maxFrameNum) % ctx->maxFrameNum;
  // Only the last frames of a long gap can still be references: inserting
  // more would cost time without changing the buffer's final state.
  const int32_t keep = dpb_ ? dpb_->entryCount + 1 : 1;
  int32_t n = (ctx->prevFrameNum + 1) % ctx->maxFrameNum;
  // With 4 entries keep is 5, so a gap of 10 starts five frames before the target.
  if (gap > keep) n = (target - keep + ctx->maxFrameNum) % ctx->maxFrameNum;
  for (int32_t guard = 0; n != target && guard <= keep; ++guard) {
    InsertFrame(n, false);
    n = (n + 1) % ctx->maxFrameNum;
  }
  ctx->frameNum = target;
}

void H264Decoder::CopyPicture(const FrameStore* from, FrameStore* to) {
  if (!to || !to->luma) return;
  CodecContext* ctx = context_;
  if (from && from->luma) {
    MotionFieldEstimator(ctx).CopyPicture(to, from);
    return;
  }
  // No picture to repeat: mid grey.
  const int32_t s = ctx->stride;
  // The chroma planes use the luma stride and have half the width and height.
  for (int32_t y = 0; y < ctx->height; ++y) memset(to->luma + y * s, 128, static_cast<size_t>(ctx->width));
  for (int32_t y = 0; y < ctx->height / 2; ++y) {
    memset(to->cb + y * s, 128, static_cast<size_t>(ctx->width / 2));
    memset(to->cr + y * s, 128, static_cast<size_t>(ctx->width / 2));
  }
}

// Inserts a substitute for a missing frame, either for a frame number gap or, with conceal set,
// for a loss the host reported. It passes through the same storing, notifying and ending steps as
// a decoded picture.
int32_t H264Decoder::InsertFrame(int32_t frameNum, bool conceal) {
  CodecContext* ctx = context_;
  if (!ctx->sps || !dpb_ || dpb_->entryCount == 0) return kErrArgument;
  SliceRecord rec;
  // Apart from the numbers set below the header is zero: a non-IDR reference frame without
  // explicit marking commands.
  memset(&rec, 0, sizeof(rec));
  rec.frame_num = static_cast<uint32_t>(frameNum);
  rec.nal.nal_ref_idc = 1;
  if (ctx->sps->pic_order_cnt_type == 0) {
    // Moves the order count one step past the previous picture with wrap-around: at 4 bits, 15 is
    // followed by 0.
    const int32_t maxLsb = 1 << (ctx->sps->log2_max_pic_order_cnt_lsb_minus4 + 4);
    rec.pic_order_cnt_lsb = static_cast<uint32_t>((ctx->prevPicOrderCntLsb + 1) % maxLsb);
  }
  ctx->BeginPicture(rec);
  ctx->ComputePicOrderCnt(rec);
  FrameStore* pic = AcquireFrameStore();
  if (!pic) return kErrNoMemory;
  ctx->currentPicture = pic;
  FrameStore* last = dpb_->GetEntry(lastPictureIndex_);
  // The acquired entry can be the one that held the last picture; it cannot be its own source.
  if (last == pic) last = nullptr;
  pic->hasPicture = 0;
  pic->neededForOutput = 1;
  pic->nonExisting = 1;
  pic->lostPicture = 1;
  // The substitute takes the display number after the last one, and the counter moves on so that
  // consecutive losses get distinct numbers.
  pic->displayNum = ++lastPictureId_;
  // The samples of a missing picture repeat the last one, so that pictures
  // predicted from it stay close to the truth.
  CopyPicture(last, pic);
  int32_t r = kOk;
  if (conceal && options_.GetInt(kOptConcealmentMode) != 0) {
    r = ConcealLostPicture(pic, ctx);
    if (r >= 0) {
      // The substitute becomes a picture of its own when concealment succeeds. Otherwise it stays
      // marked as non-existing and keeps the repeated samples for prediction.
      pic->hasPicture = 1;
      pic->nonExisting = 0;
    }
  }
  StoreDecodedPicture(rec);
  lastPictureIndex_ = pic->index;
  NotifyFrameReady();
  ctx->EndPicture(rec);
  ctx->currentPicture = nullptr;
  return r;
}

// Without explicit marking commands, another entry in refState 1 with the same frame number is
// released first, so the new reference does not share its number with an old one.
int32_t H264Decoder::StoreDecodedPicture(const SliceRecord& record) {
  CodecContext* ctx = context_;
  if (record.nal.nal_ref_idc != 0 && !record.IdrPicFlag && !record.adaptive_ref_pic_marking_mode_flag) {
    for (int32_t i = 0; i < dpb_->entryCount; ++i) {
      FrameStore& e = dpb_->entries[i];
      if (&e != ctx->currentPicture && e.refState == 1 && e.frameNum == ctx->frameNum) dpb_->Unmark(&e);
    }
  }
  return dpb_->MarkReferences(record);
}

// Matches the display number among entries that are still referenced or hold a picture, so a
// leftover number in a free entry is not found.
FrameStore* H264Decoder::FindFrameById(int32_t id) {
  if (!dpb_) return nullptr;
  for (int32_t i = 0; i < dpb_->entryCount; ++i)
    if (dpb_->entries[i].displayNum == id && (dpb_->entries[i].refState || dpb_->entries[i].hasPicture))
      return &dpb_->entries[i];
  return nullptr;
}

// Fills macroblocks that no slice decoded with the co-located samples of another picture and
// charges their error. The source is the first reference of the first slice that has one, else the
// last finished picture, else mid grey.
void H264Decoder::ConcealMissingMacroblocks(FrameStore* picture) {
  const SliceDecoder& sd = *sliceDecoder_;
  CodecContext* ctx = context_;
  FrameStore* source = nullptr;
  for (int32_t i = 0; i < sliceCount_ && !source; ++i)
    if (sliceRecords_[i].refCount0 > 0) source = sliceRecords_[i].refList0[0];
  if (source == picture || (source && !source->luma)) source = nullptr;
  if (!source) source = ConcealmentSource(picture);
  const int32_t s = ctx->stride;
  int32_t* map = sliceDecoder_->EnsureErrorMap(picture);
  const int32_t* srcMap = source ? SliceDecoder::ErrorMap(source) : nullptr;
  const int32_t w4 = sd.MbWidth() * 4;
  for (int32_t a = 0; a < sd.MbCount(); ++a) {
    // A negative slice number means that no slice decoded this macroblock.
    if (sd.Mbs()[a].slice >= 0) continue;
    const int32_t x = (a % sd.MbWidth()) * 16, y = (a / sd.MbWidth()) * 16;
    for (int32_t b = 0; b < 16 && map; ++b)
      ChargeConcealedBlock(picture, map, srcMap, (y / 4 + (b >> 2)) * w4 + x / 4 + (b & 3));
    for (int32_t r = 0; r < 16; ++r) {
      uint8_t* d = picture->luma + (y + r) * s + x;
      if (source)
        memcpy(d, source->luma + (y + r) * s + x, 16);
      else
        memset(d, 128, 16);
    }
    // Each chroma plane has an 8x8 block at half the luma position.
    for (int32_t r = 0; r < 8; ++r) {
      const int32_t off = (y / 2 + r) * s + x / 2;
      if (source) {
        memcpy(picture->cb + off, source->cb + off, 8);
        memcpy(picture->cr + off, source->cr + off, 8);
      } else {
        memset(picture->cb + off, 128, 8);
        memset(picture->cr + off, 128, 8);
      }
    }
  }
}

FrameStore* H264Decoder::ConcealmentSource(const FrameStore* picture) {
  FrameStore* source = dpb_ ? dpb_->GetEntry(lastPictureIndex_) : nullptr;
  return (source == picture || (source && !source->luma)) ? nullptr : source;
}

// Gives a picture that was refused or could not be decoded the content of its predecessor, so
// later prediction does not read what its entry held before.
void H264Decoder::ConcealUndecodedPicture(FrameStore* picture) {
  if (!picture->luma || context_->width < 16 || context_->height < 16) return;
  FrameStore* source = ConcealmentSource(picture);
  CopyPicture(source, picture);
  const int32_t blocks = (context_->width / 4) * (context_->height / 4);
  int32_t* map = reinterpret_cast<int32_t*>(EnsureMap(picture, SliceDecoder::kErrorMap, blocks * 4));
  const int32_t* srcMap = source ? SliceDecoder::ErrorMap(source) : nullptr;
  // The loop below charges every block of the picture anew, so earlier partial sums must not count
  // twice.
  picture->interErrorSum = 0;
  for (int32_t i = 0; map && i < blocks; ++i) ChargeConcealedBlock(picture, map, srcMap, i);
  picture->tainted = 1;
  picture->frameId = 2;
}

namespace {

// Metric of an untouched picture: 10 log10(255^2 W H).
float CleanMetric(int32_t w, int32_t h) {
  // This is EstimateQuality's formula at error 0, where the ratio is 1 / (W H). A 320 x 240
  // picture gives 48.13 + 48.85 = 96.98.
  const float inv = 1.0f / (static_cast<float>(w) * static_cast<float>(h));
  return static_cast<float>(48.1308036086791 - 10.0 * log10(static_cast<double>(inv)));
}

}  // namespace

void H264Decoder::EstimateQuality(FrameStore* picture, int32_t lostMbs, int32_t totalMbs) {
  (void)totalMbs;
  const int32_t w = context_->width, h = context_->height;
  float metric = CleanMetric(w, h);
  const bool mode = options_.GetInt(kOptConcealmentMode) != 0;
  // Pictures with areas that no slice decoded are estimated whatever the
  // concealment mode: reporting them as untouched would be wrong.
  if ((picture->tainted && mode) || lostMbs > 0 || pictureDamaged_) {
    // Doubtful concealment vectors: boundary-matching errors.
    if (picture->tainted && mode && sliceDecoder_) sliceDecoder_->AddConcealmentErrors();
    const uint64_t e = picture->intraErrorSum + picture->interErrorSum;
    // The added 1 keeps the logarithm finite when no error was recorded.
    const float ratio = (static_cast<float>(e) + 1.0f) / (static_cast<float>(w) * static_cast<float>(h));
    metric = static_cast<float>(48.1308036086791 - 10.0 * log10(static_cast<double>(ratio)));
    // 30 corresponds to a mean squared error of about 65, as 48.13 - 10 log10(65) is 30. Milder
    // damage gets 1 and does not lower an index of 2 set earlier.
    if (metric < 30.0f)
      picture->frameId = 2;
    else if (picture->frameId <= 0 && (picture->tainted || lostMbs > 0))
      picture->frameId = 1;
  }
  picture->quality = metric;
}

// Decodes the gathered slices as one picture. Whatever fails on the way, FinishPicture runs at the
// end, so the slice list is empty for the next picture.
int32_t H264Decoder::DecodeAccessUnit() {
  int32_t r = StartPicture();
  // Read after StartPicture, which may have switched context_ to another layer.
  CodecContext* ctx = context_;
  FrameStore* pic = ctx->currentPicture;
  pictureDamaged_ = false;
  if (r == kOk && pic) {
    if (!sliceDecoder_) sliceDecoder_.reset(new (std::nothrow) SliceDecoder());
    if (sliceDecoder_) {
      sliceDecoder_->SetConcealment(options_.GetInt(kOptConcealmentMode), options_.GetInt(kOptConcealmentGranularity));
      sliceDecoder_->SetMissingReferenceSource(ConcealmentSource(pic));
    }
    if (!sliceDecoder_ || sliceDecoder_->BeginPicture(ctx, pic, options_.GetBool(kOptResidualLoss)) != kOk) {
      r = kErrNoMemory;
    } else {
      int32_t sliceNum = 0;
      bool taint = false;
      OrderSlices();
      for (const int32_t pick : sliceOrder_) {
        SliceRecord& rec = sliceRecords_[static_cast<size_t>(pick)];
        // The address is formed just now, since the buffer does not move while slices are decoded.
        rec.nalStart = buffer_ + sliceOffsets_[pick];
        if (BuildRefList0(dpb_, ctx, &rec) != kOk) pictureDamaged_ = true;
        const int32_t refUse = options_.GetArraySize(kOptRefUse);
        // Entry k of REF_USE replaces reference k by the picture with that display number; an
        // unknown number leaves the normal reference in place.
        for (int32_t k = 0; k < refUse && k < 16 && k < 32; ++k) {
          FrameStore* f = FindFrameById(options_.GetArrayElement(kOptRefUse, k));
          if (f && rec.refList0[k] != f) rec.refList0[k] = f;
        }
        // One lost or tainted picture in the list marks the whole picture, even if no block refers
        // to it.
        for (int32_t k = 0; k < rec.refCount0; ++k)
          if (rec.refList0[k] && (rec.refList0[k]->lostPicture || rec.refList0[k]->tainted)) taint = true;
        const int32_t sr = sliceDecoder_->DecodeSlice(rec, sliceNum++, ctx);
        // A damaged slice does not stop the others; macroblocks it did not reach are counted as
        // lost below.
        if (sr == kErrBitstream) {
          pic->frameId = 2;
          pictureDamaged_ = true;
        }
      }
      const int32_t lost = sliceDecoder_->CountUndecoded();
      // Predicting from a missing reference damages the picture in every mode.
      if (sliceDecoder_->MissingReferencePartitions() > 0) pictureDamaged_ = true;
      pic->tainted = (taint || lost > 0 || sliceDecoder_->MissingReferencePartitions() > 0) ? 1 : 0;
      // Runs before the missing macroblocks are filled, so the filter works on decoded data and
      // the copied samples stay unfiltered.
      sliceDecoder_->DeblockPicture();
      if (lost > 0) ConcealMissingMacroblocks(pic);
      EstimateQuality(pic, lost, sliceDecoder_->MbCount());
      if (pic->motionStats.enabled) pic->motionStats.Compute();
      if (options_.GetInt(kOptConcealmentMode) != 0) SaveMotion(pic);
    }
  }
  if (pic) {
    pic->neededForOutput = 1;
    // The picture still enters the buffer with hasPicture cleared, and its substitute samples
    // serve later references.
    if (r != kOk) {
      pic->hasPicture = 0;
      ConcealUndecodedPicture(pic);
    }
  }
  FinishPicture();
  return r;
}

int32_t H264Decoder::FinishPicture() {
  CodecContext* ctx = context_;
  FrameStore* pic = ctx->currentPicture;
  if (pic) {
    // Uses the first slice's marking commands, so it must come before sliceCount_ is cleared. The
    // host is notified before EndPicture closes the numbering state.
    StoreDecodedPicture(sliceRecords_[0]);
    NotifyFrameReady();
    ctx->AfterMmco5();
    ctx->EndPicture(sliceRecords_[0]);
    lastPictureIndex_ = pic->index;
    lastPictureId_ = pic->displayNum;
    ctx->currentPicture = nullptr;
  }
  // Also reached when no picture was started, so refused slices and the per-picture options do not
  // carry over.
  sliceCount_ = 0;
  parser_.ClearSeiRecords();
  options_.SetBool(kOptResidualLoss, 0);
  options_.SetArraySize(kOptRefUse, 0);
  return kOk;
}

// The map stays with the frame store and bytes matters for the first allocation alone; later calls
// return the existing map with its content.
uint8_t* H264Decoder::EnsureMap(FrameStore* f, int32_t which, int32_t bytes) {
  if (!f->mbInfo[which]) {
    void* mem = nullptr;
    if (bytes <= 0 || AlignedAlloc(context_->logSinkRef, &mem, bytes) != kOk) return nullptr;
    f->mbInfo[which] = static_cast<uint8_t*>(mem);
  }
  return f->mbInfo[which];
}

// Keeps the picture's macroblock types, vectors and reference ids for the
// motion-based concealment of a later lost picture.
void H264Decoder::SaveMotion(FrameStore* picture) {
  const SliceDecoder& sd = *sliceDecoder_;
  const int32_t n = sd.MbCount(), w4 = sd.MbWidth() * 4;
  uint8_t* types = EnsureMap(picture, kMapTypes, n);
  int16_t* mvs = reinterpret_cast<int16_t*>(EnsureMap(picture, kMapVectors, n * 64));
  int32_t* refs = reinterpret_cast<int32_t*>(EnsureMap(picture, kMapRefIds, n * 64));
  if (!types || !mvs || !refs) return;
  const int16_t* used = sd.PredictionVectors();
  for (int32_t a = 0; a < n; ++a) {
    const MbState& m = sd.Mbs()[a];
    // 0 marks undecoded macroblocks. Readers take types above 25 as inter, so such a macroblock
    // offers no motion.
    types[a] = m.slice < 0 ? 0 : m.type;
    const int32_t mx4 = (a % sd.MbWidth()) * 4, my4 = (a / sd.MbWidth()) * 4;
    for (int i = 0; i < 16; ++i) {
      const int32_t idx = (my4 + (i >> 2)) * w4 + mx4 + (i & 3);
      const bool inter = m.slice >= 0 && !m.intra;
      // The vectors that predicted the blocks (after concealment correction).
      mvs[2 * idx] = inter ? used[2 * idx] : 0;
      mvs[2 * idx + 1] = inter ? used[2 * idx + 1] : 0;
      // Reduces the 4x4 index to its 8x8 quarter: i = 11 is row 2, column 3 and gives 1 * 2 + 1 =
      // 3.
      const int32_t rp = m.refPic[((i >> 2) >> 1) * 2 + ((i & 3) >> 1)];
      const FrameStore* f = inter ? dpb_->GetEntry(rp) : nullptr;
      // The display number outlives the reuse of the entry, which an index would not. INT32_MIN
      // means no reference.
      refs[idx] = f ? f->displayNum : INT32_MIN;
    }
  }
}

// Builds a motion field for the lost picture by extending the motion stored with source, then
// predicts the picture from it. Without stored maps it returns kErrNothing and the caller repeats
// the source instead.
int32_t H264Decoder::ConcealByMotion(FrameStore* lost, FrameStore* source) {
  CodecContext* ctx = context_;
  if (!source->mbInfo[kMapTypes] || !source->mbInfo[kMapVectors] || !source->mbInfo[kMapRefIds]) return kErrNothing;
  if (!sliceDecoder_) sliceDecoder_.reset(new (std::nothrow) SliceDecoder());
  if (!sliceDecoder_) return kErrNoMemory;
  const int32_t mbw = ctx->width / 16, mbh = ctx->height / 16, n = mbw * mbh, w4 = mbw * 4, h4 = mbh * 4;
  const int32_t g = concealer_->Granularity(), s = g / 4;
  const uint8_t* types = source->mbInfo[kMapTypes];
  const int32_t* refs = reinterpret_cast<const int32_t*>(source->mbInfo[kMapRefIds]);
  // The newest picture referred to by an inter block of source defines the time span of its
  // motion. INT32_MIN remains if there is none, which leads to den 0 below.
  int32_t newest = INT32_MIN;
  for (int32_t y = 0; y < h4; y += s)
    for (int32_t x = 0; x < w4; x += s)
      if (types[(y / 4) * mbw + x / 4] > 25 && refs[y * w4 + x] > newest) newest = refs[y * w4 + x];
  // Vectors spanning den pictures are stretched to num: lost 12, source 10 and newest 9 give 2 /
  // 1, so a component of 6 becomes 12.
  const int64_t num = static_cast<int64_t>(lost->displayNum) - source->displayNum;
  const int64_t den = newest == INT32_MIN ? 0 : static_cast<int64_t>(source->displayNum) - newest;
  std::vector<int16_t> mvs(static_cast<size_t>(2 * w4 * h4), 0);
  for (int32_t by = 0; by * s < h4; ++by)
    for (int32_t bx = 0; bx * s < w4; ++bx) {
      int16_t v[2];
      concealer_->EstimateVector(v, bx, by, source, newest);
      for (int c = 0; c < 2; ++c) {
        // An undefined scale (equal display numbers) keeps the vector.
        int64_t scaled = den != 0 ? v[c] * num / den : v[c];
        v[c] = static_cast<int16_t>(scaled < -32768 ? -32768 : scaled > 32767 ? 32767 : scaled);
      }
      // One vector covers s x s blocks of 4x4, cut off at the picture's edge; granularity 16 gives
      // s = 4.
      for (int32_t y = by * s; y < by * s + s && y < h4; ++y)
        for (int32_t x = bx * s; x < bx * s + s && x < w4; ++x) {
          mvs[2 * (y * w4 + x)] = v[0];
          mvs[2 * (y * w4 + x) + 1] = v[1];
        }
    }
  if (concealer_->FilterVectors()) concealer_->MedianFilter(mvs.data(), w4, h4, g == 16 ? 3 : g == 8 ? 5 : 7);
  int32_t r = sliceDecoder_->ConcealByMotion(ctx, lost, source, mvs.data(), g);
  if (r != kOk) return r;
  uint8_t* lt = EnsureMap(lost, kMapTypes, n);
  int16_t* lv = reinterpret_cast<int16_t*>(EnsureMap(lost, kMapVectors, n * 64));
  int32_t* lr = reinterpret_cast<int32_t*>(EnsureMap(lost, kMapRefIds, n * 64));
  if (lt && lv && lr) {
    // 31 lies above 25, so the macroblocks count as inter when a later check or a further loss
    // reads this motion.
    memset(lt, 31, static_cast<size_t>(n));
    memcpy(lv, mvs.data(), mvs.size() * sizeof(int16_t));
    for (int32_t i = 0; i < w4 * h4; ++i) lr[i] = source->displayNum;
  }
  return kOk;
}

// Produces the content of a lost picture from the last finished one, by extended motion in mode 2
// or by repetition. Without a usable source it returns kErrNothing and leaves the picture to
// InsertFrame.
int32_t H264Decoder::ConcealLostPicture(FrameStore* picture, CodecContext* context) {
  if (!picture || !context || !dpb_) return kErrArgument;
  FrameStore* source = dpb_->GetEntry(lastPictureIndex_);
  if (source == picture || (source && !source->luma)) source = nullptr;
  if (!source) return kErrNothing;
  const int32_t mode = options_.GetInt(kOptConcealmentMode);
  if (!concealer_) concealer_.reset(new (std::nothrow) MotionFieldEstimator(context));
  if (concealer_)
    concealer_->Configure(mode, options_.GetInt(kOptConcealmentGranularity), options_.GetBool(kOptConcealmentFilterMv), 4);
  if (mode == 2 && concealer_ && ConcealByMotion(picture, source) == kOk) {
    picture->concealedFrom = source->displayNum;
    picture->frameId = source->frameId <= 0 ? source->frameId : 1;
    picture->quality = source->quality;
    picture->tainted = 1;
    return kOk;
  }
  // Repetition (mode 2 without a stored motion field falls back to it);
  // mode 3 also carries the source's maps: later pictures inherit its
  // errors and check their vectors against its motion.
  CopyPicture(source, picture);
  // The slice decoder's size must equal the current one, because EnsureErrorMap takes no size here
  // and the copy spans the whole picture.
  if (mode == 3 && sliceDecoder_ && sliceDecoder_->MbWidth() == context->width / 16 &&
      sliceDecoder_->MbHeight() == context->height / 16) {
    const int32_t n = (context->width / 16) * (context->height / 16);
    if (SliceDecoder::ErrorMap(source)) {
      int32_t* map = sliceDecoder_->EnsureErrorMap(picture);
      if (map) memcpy(map, SliceDecoder::ErrorMap(source), static_cast<size_t>(n) * 64);
    }
    // A macroblock needs 1 byte for its type and 64 for its 16 blocks, as two int16 vector
    // components or one int32 id.
    const int32_t sizes[3] = {n, n * 64, n * 64};
    const int32_t which[3] = {kMapTypes, kMapVectors, kMapRefIds};
    for (int k = 0; k < 3; ++k) {
      if (!source->mbInfo[which[k]]) continue;
      uint8_t* dst = EnsureMap(picture, which[k], sizes[k]);
      if (dst) memcpy(dst, source->mbInfo[which[k]], static_cast<size_t>(sizes[k]));
    }
  }
  // In a row of losses this names the first repeated picture: if 11 and 12 both repeat 10, both
  // store 10, and the vector check scales over the true distance.
  picture->concealedFrom = source->lostPicture ? source->concealedFrom : source->displayNum;
  picture->frameId = source->frameId <= 0 ? source->frameId : 1;
  picture->quality = source->quality;
  picture->tainted = 1;
  return kOk;
}

int32_t H264Decoder::ConcealNextFrame() {
  if (!context_ || context_->activeSpsId == 255 || !context_->sps) return kErrArgument;
  // The gathered slices precede the loss, so they are decoded first and the new frame number
  // follows theirs.
  if (sliceCount_ > 0) DecodeAccessUnit();
  const int32_t n = (context_->prevFrameNum + 1) % context_->maxFrameNum;
  return InsertFrame(n, true);
}

// Without a listener, or when it declines, pictures waiting for output are fetched and thrown
// away, so their entries do not stay blocked.
int32_t H264Decoder::NotifyFrameReady() {
  int32_t r = listener_ ? listener_->OnFrameReady() : kErrNotHandled;
  if (r == kErrNotHandled) {
    OutputPicture scratch;
    memset(&scratch, 0, sizeof(scratch));
    for (int32_t guard = 0; guard < 64 && GetFrame(&scratch, 0) == kOk; ++guard) {
    }
  }
  return kOk;
}

void H264Decoder::FillFrameInfo(FrameStore* picture, OutputPicture* out) {
  CodecContext* ctx = context_;
  out->bufferType = 0;
  // The output starts two rows above the picture and ends two below it. The crop values grow by 2
  // to hide them: height 240 is reported as 244 with 2 rows cropped at each end. The samples are
  // not copied; data points into the frame store.
  out->data = picture->luma - 2 * ctx->stride;
  out->frameId = picture->frameId;
  out->width = ctx->width;
  out->height = ctx->height + 4;
  out->stride = ctx->stride;
  out->cropLeft = ctx->cropLeft;
  out->cropRight = ctx->cropRight;
  out->cropTop = ctx->cropTop + 2;
  out->cropBottom = ctx->cropBottom + 2;
  out->layerInfo = picture->layerInfo;
  char line[160];
  snprintf(line, sizeof(line), "DId %d QId %d qualitymetric %.2f qualityindex %d pixelsnonlm %.0f",
           static_cast<int>(picture->layerInfo >> 7), static_cast<int>((picture->layerInfo >> 3) & 7),
           static_cast<double>(picture->quality), picture->frameId, static_cast<double>(picture->lossPixels));
  outputInfo_.SetString(kOptOutDecFrameInfo, line);
  outputInfo_.SetFloat(kOptOutDecQuality, picture->quality);
  outputInfo_.SetInt(kOptOutH264ProfileIdc, ctx->sps ? ctx->sps->profile_idc : 0);
  outputInfo_.SetInt(kOptOutH264LevelIdc, ctx->sps ? ctx->sps->level_idc : 0);
}

// Takes the next picture due for output, or returns kErrNothing. With both stabilization margins
// set, the crop window follows the smoothed motion.
int32_t H264Decoder::GetFrame(OutputPicture* out, int64_t timeMs) {
  if (!out) return kErrArgument;
  if (!dpb_) return kErrNothing;
  FrameStore* pic = dpb_->TakeOutput();
  if (!pic) return kErrNothing;
  FillFrameInfo(pic, out);
  if (options_.GetArraySize(kOptDecStabilization) == 2) {
    const int32_t mx = options_.GetArrayElement(kOptDecStabilization, 0);
    const int32_t my = options_.GetArrayElement(kOptDecStabilization, 1);
    stabilizer_.SetMargins(mx, my);
    int32_t dx = 0, dy = 0;
    stabilizer_.Update(static_cast<float>(pic->motionStats.medianX), static_cast<float>(pic->motionStats.medianY),
                       timeMs, &dx, &dy);
    // The shift moves the window without changing its size: margin 16 and dx 3 crop 19 more on the
    // left and 13 on the right, 32 in total.
    out->cropLeft += mx + dx;
    out->cropRight += mx - dx;
    out->cropTop += my + dy;
    out->cropBottom += my - dy;
  }
  return kOk;
}

}  // namespace TLXVC

// The encoder object's lifecycle (construction, Init, Uninit, FlushFrames,
// AddFrame) and its output queue (GetNalu, GetFrame, notifications).
#include "codec/encoder/h264_encoder.h"

#include <cstring>
#include <new>

#include "codec/common/shared_quant.h"
#include "codec/encoder/param_builder.h"

namespace TLXVC {

// The encoder's states run from construction through Init to AddFrame and back through Uninit. The
// constructor leaves the parameter sets, slots and picture records null, and Init makes only the
// slots and, if enabled, the loss model. The first AddFrame finds no parameter sets, so it builds
// them with the picture and bitstream buffers, then queues and codes. Coded units wait in NAL
// records for GetNalu and finished pictures in the DPB for GetFrame. A notification that nobody
// handles drains its queue.
H264Encoder::H264Encoder(EncoderListener* listener, LogCallback log)
    : listener_(listener),
      dpb_(&context_),
      sps_(nullptr),
      pps_(nullptr),
      slots_(nullptr),
      previousReference_(nullptr),
      analysisMad_(0),
      fadeFramesLeft_(0),
      idrPicIdCounter_(0),
      frameNumCounter_(0),
      pocLsbCounter_(0),
      framesCoded_(0),
      refUseMask_(0),
      deblockPicture_(false),
      partitionCount_(1),
      builtPartitions_(0),
      frameResult_(0),
      pictures_(nullptr),
      pictureCount_(0) {
  memset(&frameControl_, 0, sizeof(frameControl_));
  memset(&analysis_, 0, sizeof(analysis_));
  context_.Init(0, 1, log);
  RegisterOptions();
  RegisterOutputInfo();
  ResetFrameControl();
  // This clears the whole partition array, so it has to come before the loop that sets freeBits
  // and constructs each macroblock context.
  memset(static_cast<void*>(partitions_), 0, sizeof(partitions_));
  for (int32_t i = 0; i < kPartitions; ++i) {
    partitions_[i].raw.freeBits = 32;
    partitions_[i].out.freeBits = 32;
    partitions_[i].mb.Construct(&context_, i);
    // The slice coder predicts from its own macroblock states: the
    // context's neighbour records, rings and row records would be read by
    // nothing.
    partitions_[i].mb.neighbourRings = false;
  }
  memset(&spsNal_, 0, sizeof(spsNal_));
  memset(&ppsNal_, 0, sizeof(ppsNal_));
  rateControl_.Reset(&settings_);
  BuildQuantOffsets();
}

// Uninit only empties the macroblock contexts; they are released here alone, because Init calls
// Uninit and goes on using them.
H264Encoder::~H264Encoder() {
  Uninit();
  for (EncoderPartition& p : partitions_) p.mb.Release();
}

// Also runs at the start of Init and from the destructor. Owned pointers are nulled after
// deletion, so a repeated call deletes only null.
int32_t H264Encoder::Uninit() {
  for (EncoderPartition& p : partitions_) {
    p.mb.ReleaseBuffers();
    p.raw.Release(context_.logSinkRef);
    p.out.Release(context_.logSinkRef);
    p.recordCount = 0;
  }
  builtPartitions_ = 0;
  spsNal_.length = ppsNal_.length = 0;
  dpb_.FreeAll();
  delete[] pictures_;
  pictures_ = nullptr;
  halfPelTiles_.Release();
  pictureCount_ = 0;
  delete[] slots_;
  slots_ = nullptr;
  previousReference_ = nullptr;
  lossModel_.Release();
  // EncodeFrame takes a negative number as no previous picture for the loss model.
  lardoPrevious_ = -1;
  analysis_.Release();
  context_.currentPicture = nullptr;
  context_.sps = nullptr;
  context_.pps = nullptr;
  // AddFrame compares these with the parameter sets' ids. 255 is outside the SPS range of 0 to 31
  // but is a valid PPS id, so the null pps_ is what guarantees the PPS rebuild.
  context_.activeSpsId = context_.activePpsId = 255;
  delete pps_;
  pps_ = nullptr;
  delete sps_;
  sps_ = nullptr;
  return 0;
}

// Uninit comes first, so a failed validation still leaves the encoder torn down. Width and height
// round up to whole macroblocks for the loss model: 1080 rows give (1080 + 15) / 16 = 68.
int32_t H264Encoder::Init() {
  Uninit();
  if (ValidateSettings() < 0) return kErrUnknownOption;
  idrPicIdCounter_ = frameNumCounter_ = pocLsbCounter_ = 0;
  slots_ = new (std::nothrow) CodingSlot[BFrames() + 1];
  if (!slots_) return kErrNoMemory;
  memset(static_cast<void*>(slots_), 0, sizeof(CodingSlot) * static_cast<size_t>(BFrames() + 1));
  rateControl_.Reset(&settings_);
  fadeFramesLeft_ = settings_.fadeIn > 0 ? settings_.fadeIn : 0;
  // The loss-aware model's maps are made now, so that a picture size they
  // cannot be held for fails here.
  if (settings_.lardo &&
      lossModel_.Init(settings_, (settings_.width + 15) / 16, (settings_.height + 15) / 16) != kOk)
    return kErrNoMemory;
  return 0;
}

// Each successful bump is followed at once by a notification, so the listener, or the draining
// loop in its place, can take that picture before the next bump.
int32_t H264Encoder::FlushFrames() {
  EncodePending(true);
  while (dpb_.entries && dpb_.Bump() == 0) NotifyFrameReady();
  return 0;
}

// Every used partition gets buffers for the whole picture rather than its share, since the last
// one covers the picture when there are fewer macroblock rows than partitions.
int32_t H264Encoder::AllocatePartitionBuffers(int32_t count) {
  // Raw payload: twice the picture's samples. Output: the payload with room
  // for an escape byte per two bytes and the start codes of 64 units.
  const int64_t mbs = static_cast<int64_t>(sps_->WidthMbs()) * sps_->HeightMbs();
  // At 1920x1088 there are 8160 macroblocks of 384 samples, so this is 768 * 8160 + 64 = 6266944
  // bytes.
  const int64_t rawSize = 12 * mbs * 64 + 64;
  const int64_t outSize = rawSize + rawSize / 2 + 4 * (EncoderPartition::kMaxRecords + 2) + 64;
  // The sums are 64-bit and the buffers take int32_t sizes. outSize exceeds rawSize, so one test
  // covers both casts.
  if (outSize > 0x7FFFFFF0) return kErrNoMemory;
  // The analysis contexts share the codec context's row buffers: release
  // them all before the used ones allocate again.
  for (EncoderPartition& p : partitions_) p.mb.ReleaseBuffers();
  for (int32_t i = 0; i < count; ++i) {
    EncoderPartition& p = partitions_[i];
    if (p.mb.AllocateBuffers() != kOk) {
      builtPartitions_ = 0;
      return kErrNoMemory;
    }
    if (p.raw.Allocate(static_cast<int32_t>(rawSize), context_.logSinkRef) != kOk ||
        p.out.Allocate(static_cast<int32_t>(outSize), context_.logSinkRef) != kOk) {
      builtPartitions_ = 0;
      return kErrNoMemory;
    }
  }
  for (int32_t i = count; i < kPartitions; ++i) {
    partitions_[i].raw.Release(context_.logSinkRef);
    partitions_[i].out.Release(context_.logSinkRef);
    partitions_[i].recordCount = 0;
  }
  builtPartitions_ = count;
  return kOk;
}

// A new SPS replaces the geometry, DPB and picture records as well; the PPS and partition buffers
// are rebuilt on either path. An allocation or analysis error takes precedence over the PPS
// builder's result.
int32_t H264Encoder::BuildParameterSets(bool spsNeeded) {
  if (spsNeeded) {
    // Pending pictures have to be coded and output while the old SPS and DPB still exist.
    FlushFrames();
    delete sps_;
    sps_ = new (std::nothrow) SeqParamSet;
    if (!sps_) return kErrNoMemory;
    context_.sps = sps_;
    const ProfileLevel pl = ChooseProfileAndLevel(settings_);
    BuildEncoderSps(sps_, settings_, pl.profileRow, pl.levelRow);
    context_.sps = sps_;
    if (context_.SetGeometry() != kOk) return kErrNoMemory;
    // Adds at least 32 samples and rounds up to a multiple of 64: 1920 gives 2015 & ~63 = 1984.
    // GetFrame relies on this, as it reports rows of width + 32.
    context_.stride = (context_.width + 95) & ~63;
    // A DPB with room for the references plus the picture being coded.
    const int32_t extra = BFrames() + (settings_.refCount == 0 ? 1 : 0);
    int32_t r = dpb_.Allocate(false, settings_.gopMaxLength != 1, settings_.runPreAnalysis != 0, extra, 16, 16);
    if (r != kOk) return r;
    delete[] pictures_;
    pictures_ = new (std::nothrow) EncoderPicture[dpb_.entryCount];
    if (!pictures_) return kErrNoMemory;
    pictureCount_ = dpb_.entryCount;
    // With a gopMaxLength of 1, FinishFrame never calls PrepareReference, so no half-sample tiles
    // are needed.
    if (settings_.gopMaxLength != 1)
      halfPelTiles_.Init(dpb_.entryCount, context_.width, context_.height, context_.stride);
    else
      halfPelTiles_.Release();
    memset(static_cast<void*>(pictures_), 0, sizeof(EncoderPicture) * static_cast<size_t>(pictureCount_));
    // The old pointer referred to a frame store of the DPB just replaced.
    previousReference_ = nullptr;
  }
  delete pps_;
  pps_ = new (std::nothrow) PicParamSet;
  if (!pps_) return kErrNoMemory;
  context_.pps = pps_;
  const int32_t result = BuildEncoderPps(pps_, *sps_, settings_);
  int32_t r = AllocatePartitionBuffers(partitionCount_);
  if (r == kOk) r = analysis_.Init(&context_);
  return r != kOk ? r : result;
}

// Errors are returned in order of precedence: a failed build, lack of memory while queueing, a
// coding failure in frameResult_, then the build's non-negative result.
int32_t H264Encoder::AddFrame(const InputPicture* picture) {
  if (!picture) return kErrArgument;
  if (ValidateSettings() < 0) return kErrUnknownOption;
  frameControl_.refUseCount = options_.GetArraySize(kEncRefUse);
  frameControl_.refRemoveCount = options_.GetArraySize(kEncRefRemove);
  frameControl_.fdbkRcvdCount = options_.GetArraySize(kEncFdbkRcvd);
  frameControl_.fdbkLostCount = options_.GetArraySize(kEncFdbkLost);
  frameControl_.fdbkNoErrCount = options_.GetArraySize(kEncFdbkNoErr);
  const int32_t threads = settings_.maxNumThreads;
  // One partition per thread, held to 1 through 4: 0 gives 1, 3 gives 3 and 8 gives 4.
  partitionCount_ = threads > 3 ? 4 : threads <= 1 ? 1 : threads;
  const bool spsNeeded = !sps_ || sps_->seq_parameter_set_id != context_.activeSpsId;
  const bool ppsNeeded = !pps_ || pps_->pic_parameter_set_id != context_.activePpsId;
  int32_t result = 0;
  if (spsNeeded || ppsNeeded) {
    result = BuildParameterSets(spsNeeded);
    if (result < 0) {
      // Nothing can be coded without the sequence's buffers: rebuild next time.
      delete pps_;
      pps_ = nullptr;
      context_.pps = nullptr;
      if (spsNeeded) {
        delete sps_;
        sps_ = nullptr;
        context_.sps = nullptr;
        dpb_.FreeAll();
      }
      ResetFrameControl();
      return result;
    }
  }
  // A count larger than the partitions with buffers waits for the next build.
  if (partitionCount_ > builtPartitions_) partitionCount_ = builtPartitions_ > 0 ? builtPartitions_ : 1;
  // Recording the ids marks these sets as active; the next call rebuilds only if an id differs or
  // a set is gone.
  context_.activeSpsId = static_cast<uint8_t>(sps_->seq_parameter_set_id);
  context_.activePpsId = static_cast<uint8_t>(pps_->pic_parameter_set_id);
  if (listener_ && options_.AnyChanged()) {
    const char* text = options_.ToStringChanged();
    if (text && text[0]) listener_->OnInfoText(framesCoded_, text);
  }
  // EncodeFrame stores a failure here, possibly for a picture queued by an earlier call, and it is
  // read back after EncodePending.
  frameResult_ = 0;
  const int32_t queued = QueueInputPicture(*picture);
  if (queued == kOk) EncodePending(false);
  ResetFrameControl();
  if (listener_) options_.ClearChanged();
  if (queued == kErrNoMemory) return kErrNoMemory;
  if (frameResult_ < 0) return frameResult_;
  return result;
}

// Hands out the SPS, then the PPS, then the slices in partition order, one per call. A length of
// zero marks a record as empty or already taken; records not fetched are lost when EncodeFrame
// resets them for the next coded picture.
int32_t H264Encoder::GetNalu(NalRecord* out) {
  if (!out) return kErrArgument;
  NalRecord* found = nullptr;
  if (spsNal_.length > 0) {
    found = &spsNal_;
  } else if (ppsNal_.length > 0) {
    found = &ppsNal_;
  } else {
    for (int32_t p = 0; p < partitionCount_ && p < kPartitions && !found; ++p)
      for (int32_t i = 0; i < partitions_[p].recordCount; ++i)
        if (partitions_[p].records[i].length > 0) {
          found = &partitions_[p].records[i];
          break;
        }
  }
  if (!found) return kErrNothing;
  *out = *found;
  // Cleared only after the copy, so the caller's record keeps its length.
  found->length = 0;
  return kOk;
}

// The result points into the frame store itself and includes 16 border samples on each side: a
// 1920x1088 picture is reported as 1952x1120, with the crop values shifted by 16 to match.
int32_t H264Encoder::GetFrame(OutputPicture* out) {
  if (!out) return kErrArgument;
  if (!dpb_.entries) return kErrNothing;
  FrameStore* f = dpb_.TakeOutput();
  if (!f) return kErrNothing;
  f->neededForOutput = 0;
  out->data = f->luma - 16 * static_cast<intptr_t>(context_.stride) - 16;
  out->width = context_.width + 32;
  out->height = context_.height + 32;
  out->stride = context_.stride;
  out->cropLeft = context_.cropLeft + 16;
  out->cropTop = context_.cropTop + 16;
  out->cropRight = context_.cropRight + 16;
  out->cropBottom = context_.cropBottom + 16;
  return kOk;
}

// Without a listener, or when it answers kErrNotHandled, the units are fetched and thrown away
// until GetNalu finds none.
int32_t H264Encoder::NotifyNalReady() {
  if (!listener_ || listener_->OnNalReady() == kErrNotHandled) {
    NalRecord scratch;
    while (GetNalu(&scratch) == 0) {
    }
  }
  return 0;
}

// Draining matters here because GetFrame clears neededForOutput, which would otherwise keep
// unclaimed pictures marked as waiting in the DPB.
int32_t H264Encoder::NotifyFrameReady() {
  if (!listener_ || listener_->OnFrameReady() == kErrNotHandled) {
    OutputPicture scratch;
    memset(&scratch, 0, sizeof(scratch));
    while (GetFrame(&scratch) == 0) {
    }
  }
  return 0;
}

// Withdraws the current picture: its units are emptied, and its frame store loses its output flags
// and any reference marking, so later pictures cannot predict from it. The closing notification
// finds an empty queue.
void H264Encoder::DiscardOutput() {
  spsNal_.length = ppsNal_.length = 0;
  for (EncoderPartition& p : partitions_)
    for (int32_t i = 0; i < p.recordCount; ++i) p.records[i].length = 0;
  FrameStore* cur = context_.currentPicture;
  if (cur) {
    cur->neededForOutput = 0;
    cur->outputReady = 0;
    cur->hasPicture = 0;
    if (cur->refState) dpb_.Unmark(cur);
  }
  context_.currentPicture = nullptr;
  NotifyNalReady();
}

}  // namespace TLXVC

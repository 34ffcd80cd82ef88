// The encoder's option and output tables, their validation and the
// per-picture control lists.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "codec/encoder/h264_encoder.h"

namespace TLXVC {

// Registers the encoder's options and outputs, turns the raw option values into a usable settings
// record, and gives a picture its own copy of the control lists. Registration binds many options
// straight to fields of settings_ and frameControl_; those registered with nullptr are read by id,
// several of them in ValidateSettings. Later checks there build on earlier ones, so their order
// matters. The SP and SI columns of the preset table are zero until a static object fills them at
// load.
int32_t kSpeedPresets[16][5] = {
    {0xF7, 0x10, 0x07, 0, 0}, {0xF7, 0x10, 0x07, 0, 0}, {0xB7, 0x10, 0x07, 0, 0}, {0xB7, 0x10, 0x07, 0, 0},
    {0xB7, 0x10, 0x07, 0, 0}, {0xB7, 0x10, 0x07, 0, 0}, {0xB1, 0x10, 0x07, 0, 0}, {0x31, 0x10, 0x07, 0, 0},
    {0x11, 0x10, 0x07, 0, 0}, {0x11, 0x10, 0x07, 0, 0}, {0x11, 0x10, 0x07, 0, 0}, {0x11, 0x10, 0x07, 0, 0},
    {0x11, 0x10, 0x07, 0, 0}, {0x11, 0x10, 0x07, 0, 0}, {0x11, 0x10, 0x07, 0, 0}, {0x10, 0x10, 0x07, 0, 0},
};

// SP takes the mask of P and SI that of I. Both sources stay untouched, so a repeated call gives
// the same table: row 6 becomes 0xB1, 0x10, 0x07, 0xB1, 0x07.
void InitSpeedPresets() {
  for (auto& row : kSpeedPresets) {
    row[3] = row[0];
    row[4] = row[2];
  }
}

namespace {
// The table is constant-initialized, so its rows exist before this constructor runs. Static
// constructors in other source files have no fixed order against this one and may still see zeros
// in the last two columns.
struct SpeedPresetsAtLoad {
  SpeedPresetsAtLoad() { InitSpeedPresets(); }
} speedPresetsAtLoad;
}  // namespace

namespace {
// Out-of-range differences become an unusable size.
int32_t Narrow(int64_t v) { return v < INT32_MIN || v > INT32_MAX ? -1 : static_cast<int32_t>(v); }
}  // namespace

// Compares instead of subtracting, since y - x can overflow: x = -2147483648 and y = 1 give 1 - 0
// = 1, which puts y first.
int CompareIntDescending(const void* a, const void* b) {
  const int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
  return (y > x) - (y < x);
}

int32_t H264Encoder::RegisterOptions() {
  // Clears before the registrations, so that nothing they put into a bound field is lost. Fields
  // without an option of their own, such as maxRate, stay 0 until ValidateSettings sets them.
  memset(&settings_, 0, sizeof(settings_));
  settings_.profileCode = 0;
  settings_.maxMvRange = 511;
  EncoderSettings& s = settings_;
  FrameControl& c = frameControl_;
  Options& o = options_;
  o.RegisterInt(kEncWidth, "WIDTH", nullptr, 0);
  o.RegisterInt(kEncHeight, "HEIGHT", nullptr, 0);
  o.RegisterFloat(kEncFps, "FPS", &s.fps, 30.0f);
  o.RegisterInt(kEncSpeed, "SPEED", &s.speed, 7);
  o.RegisterInt(kEncMaxNumThreads, "MAX_NUM_THREADS", &s.maxNumThreads, 1);
  o.RegisterString(kEncProfile, "H264_PROFILE", 32, nullptr, "");
  o.RegisterInt(kEncLevelIdc, "H264_LEVEL_IDC", &s.levelIdc, 0);
  o.RegisterInt(kEncGopMaxLength, "GOP_MAX_LENGTH", &s.gopMaxLength, 700);
  o.RegisterInt(kEncGopMaxBFrames, "GOP_MAX_B_FRAMES", &s.gopMaxBFrames, 0);
  o.RegisterInt(kEncNumSlices, "NUM_SLICES", &s.numSlices, 1);
  o.RegisterInt(kEncMaxNaluSize, "MAX_NALU_SIZE", &s.maxNaluSize, 0x0FFFFFFF);
  o.RegisterInt(kEncQp, "QP", &s.qp, 0);
  // These three have no field: ValidateSettings derives bitrate, maxRate and bufferSize from them,
  // and only when QP is 0.
  o.RegisterInt(kEncBitrate, "BITRATE", nullptr, 0);
  o.RegisterInt(kEncHrdMaxRate, "HRD_MAX_RATE", nullptr, 0);
  o.RegisterInt(kEncHrdBufferSize, "HRD_BUFFER_SIZE", nullptr, 0);
  o.RegisterBool(kEncAllowFrameDrop, "ALLOW_FRAME_DROP", &s.allowFrameDrop, 0);
  o.RegisterInt(kEncMaxQp, "MAX_QP", &s.maxQp, 51);
  o.RegisterInt(kEncMinQp, "MIN_QP", &s.minQp, 12);
  o.RegisterBool(kEncAllowMbRc, "ALLOW_MB_RC", &s.allowMbRc, 0);
  o.RegisterFloat(kEncFrameSizeCompress, "FRAME_SIZE_COMPRESS", &s.frameSizeCompress, -1.0f);
  o.RegisterInt(kEncOvershootWindow, "OVERSHOOT_CORRECTION_WINDOW", &s.overshootWindow, -1);
  o.RegisterInt(kEncUndershootWindow, "UNDERSHOOT_CORRECTION_WINDOW", &s.undershootWindow, -1);
  o.RegisterInt(kEncRefCount, "REF_COUNT", nullptr, 1);
  o.RegisterInt(kEncRttMax, "RTT_MAX", &s.rttMax, 20);
  o.RegisterBool(kEncConstrainedIntraPred, "CONSTRAINED_INTRA_PRED", &s.constrainedIntraPred, 0);
  o.RegisterBool(kEncLardo, "LARDO", &s.lardo, 0);
  o.RegisterFloat(kEncLardoTempInteg, "LARDO_TEMP_INTEG", &s.lardoTempInteg, 1.0f);
  o.RegisterBool(kEncIdrUpdateLongterm, "IDR_UPDATE_LONGTERM", &s.idrUpdateLongterm, 0);
  o.RegisterFloat(kEncLossProb, "LOSS_PROB", &s.lossProb, 0.0f);
  o.RegisterIntArray(kEncStabilization, "ENC_STABILIZATION", 2, nullptr);
  o.RegisterInt(kEncFadeIn, "FADE_IN", &s.fadeIn, 0);
  // The size given here must not exceed the kMax elements of the bound array, or values could run
  // past its end.
  o.RegisterIntArray(kEncRefUse, "REF_USE", FrameControl::kMax, c.refUse);
  o.RegisterIntArray(kEncRefRemove, "REF_REMOVE", FrameControl::kMax, c.refRemove);
  o.RegisterInt(kEncLtrefUpdate, "LTREF_UPDATE", &c.ltrefUpdate, -1);
  o.RegisterBool(kEncForceIdr, "FORCE_IDR", &c.forceIdr, 0);
  o.RegisterIntArray(kEncFdbkRcvd, "FDBK_FRAMES_RCVD", FrameControl::kMax, c.fdbkRcvd);
  o.RegisterIntArray(kEncFdbkLost, "FDBK_FRAMES_LOST", FrameControl::kMax, c.fdbkLost);
  o.RegisterIntArray(kEncFdbkNoErr, "FDBK_FRAMES_NO_ERR", FrameControl::kMax, c.fdbkNoErr);
  o.RegisterInt(kEncConcealmentMode, "CONCEALMENT_MODE", &s.concealmentMode, 0);
  o.RegisterInt(kEncConcealmentGranularity, "CONCEALMENT_GRANULARITY", &s.concealmentGranularity, 0);
  o.RegisterBool(kEncConcealmentFilterMv, "CONCEALMENT_FILTER_MV", &s.concealmentFilterMv, 0);
  return 0;
}

int32_t H264Encoder::RegisterOutputInfo() {
  Options& o = outputInfo_;
  o.RegisterInt(kOutFrameSize, "OUT_FRAME_SIZE", nullptr, 0);
  o.RegisterBool(kOutIsIdrFrame, "OUT_IS_IDR_FRAME", nullptr, 0);
  o.RegisterInt(kOutRefIdxUsed, "OUT_REF_IDX_USED", nullptr, 0);
  o.RegisterIntArray(kOutRefFramesUsed, "OUT_REF_FRAMES_USED", 32, nullptr);
  o.RegisterInt(kOutDisplayNum, "OUT_DISPLAY_NUM", nullptr, 0);
  o.RegisterInt(kOutQp, "OUT_QP", nullptr, 0);
  o.RegisterInt(kOutProfileIdc, "OUT_H264_PROFILE_IDC", nullptr, 0);
  o.RegisterInt(kOutLevelIdc, "OUT_H264_LEVEL_IDC", nullptr, 0);
  o.RegisterInt(kOutConstraintSet0, "OUT_H264_CONSTRAINT_SET0", nullptr, 0);
  o.RegisterString(kOutRcInfo, "OUT_RC_INFO", 4096, nullptr, "");
  o.RegisterInt(kStatFramesAdded, "STAT_FRAMES_ADDED", nullptr, 0);
  o.RegisterInt(kStatFramesCoded, "STAT_FRAMES_CODED", nullptr, 0);
  o.RegisterFloat(kStatRateMad, "STAT_RATE_MAD", nullptr, 0.0f);
  return 0;
}

// The STAT_ entries keep their values: AssignFrameTypes takes the GOP position from
// STAT_FRAMES_CODED, so clearing it here would start a new GOP.
int32_t H264Encoder::ResetOutputInfo() {
  refUseMask_ = 0;
  Options& o = outputInfo_;
  for (int32_t id : {kOutFrameSize, kOutRefIdxUsed, kOutDisplayNum, kOutQp, kOutProfileIdc, kOutLevelIdc,
                     kOutConstraintSet0})
    o.SetInt(id, 0);
  o.SetBool(kOutIsIdrFrame, 0);
  o.SetArraySize(kOutRefFramesUsed, 0);
  o.SetString(kOutRcInfo, "");
  return 0;
}

// Pictures already queued keep their controls, since ApplyFrameControl gave them a copy; a request
// such as FORCE_IDR just no longer applies to later ones.
int32_t H264Encoder::ResetFrameControl() {
  for (int32_t id : {kEncRefUse, kEncRefRemove, kEncFdbkRcvd, kEncFdbkLost, kEncFdbkNoErr}) options_.SetArraySize(id, 0);
  options_.SetInt(kEncLtrefUpdate, -1);
  options_.SetBool(kEncForceIdr, 0);
  // The counts are fields of their own, apart from the option arrays, and QueueInputPicture reads
  // them rather than the array sizes, so both have to be cleared.
  frameControl_.refUseCount = frameControl_.refRemoveCount = 0;
  frameControl_.fdbkRcvdCount = frameControl_.fdbkLostCount = frameControl_.fdbkNoErrCount = 0;
  return 0;
}

// Returns 0 when no correction was recorded, 1 when one was, or the error code for an unusable
// size.
int32_t H264Encoder::ValidateSettings() {
  EncoderSettings& s = settings_;
  int32_t result = 0;
  // Only raises 0 to 1, so an error code already in result survives later corrections.
  auto correct = [&]() {
    if (result == 0) result = 1;
  };
  auto clamp = [&](int32_t* v, int32_t lo, int32_t hi) {
    if (*v < lo || *v > hi) {
      correct();
      *v = *v < lo ? lo : hi;
    }
  };
  s.width = options_.GetInt(kEncWidth);
  s.height = options_.GetInt(kEncHeight);
  // Two elements turn stabilization on: they are the columns and rows taken off the coded size as
  // room to move the window. 1280x720 with {64, 32} is coded as 1216x688.
  const bool stabilize = options_.GetArraySize(kEncStabilization) == 2;
  if (stabilize) {
    // The difference is formed in 64 bits; one that does not fit becomes -1 and then fails the
    // size check.
    s.width = Narrow(static_cast<int64_t>(s.width) - options_.GetArrayElement(kEncStabilization, 0));
    s.height = Narrow(static_cast<int64_t>(s.height) - options_.GetArrayElement(kEncStabilization, 1));
  }
  s.fadeIn = options_.GetInt(kEncFadeIn);
  const char* profile = options_.GetString(kEncProfile);
  s.profileCode = (profile && strcmp(profile, "high") == 0) ? 5 : (profile && strcmp(profile, "main") == 0) ? 3 : 0;
  const int32_t refKey = options_.GetInt(kEncRefCount);
  if (refKey > 0) s.refCount = static_cast<int8_t>(refKey & 0xFF);
  // Sizes beyond 16 x 65535 macroblocks per side cannot be coded either.
  if (s.width < 1 || s.height < 1 || s.width > 0xFFFF0 || s.height > 0xFFFF0) result = kErrUnknownOption;
  // The second test catches NaN, which would pass both limits because ordered comparisons with it
  // are false.
  if (s.fps < 1.0f || s.fps != s.fps) {
    s.fps = 1.0f;
    correct();
  }
  if (s.fps > 1000.0f) {
    s.fps = 1000.0f;
    correct();
  }
  if (s.gopMaxLength < 0) {
    s.gopMaxLength = 0;
    correct();
  }
  if (s.gopMaxBFrames < 0) {
    s.gopMaxBFrames = 0;
    correct();
  }
  // Needs a valid size, as the slice limit comes from the area in macroblocks of 256 samples.
  // 64x64 allows 4096 / 256 - 1 = 15 slices; from 65 macroblocks (16640 samples) on, the limit
  // stays at 64.
  if (result >= 0) {
    const int64_t w16 = (static_cast<int64_t>(s.width) + 15) & ~int64_t{15};
    const int64_t h16 = (static_cast<int64_t>(s.height) + 15) & ~int64_t{15};
    const int32_t maxSlices = w16 * h16 >= 16640 ? 64 : static_cast<int32_t>(w16 * h16 / 256 - 1);
    if (s.numSlices < 1 || s.numSlices > maxSlices) correct();
    if (s.numSlices < 1) s.numSlices = 1;
    if (s.numSlices > maxSlices) s.numSlices = maxSlices;
    // A one-macroblock picture keeps its one slice.
    if (s.numSlices < 1) s.numSlices = 1;
  }
  clamp(&s.maxNaluSize, 16, 0x0FFFFFFF);
  clamp(&s.qp, 0, 51);
  // QP 0 means rate control; a fixed QP leaves bitrate, maxRate and bufferSize as they were. The
  // options are scaled by 1000 in 64 bits, so the products cannot overflow before they are
  // limited.
  if (s.qp == 0) {
    const int64_t peak = 1000 * static_cast<int64_t>(options_.GetInt(kEncHrdMaxRate));
    int64_t rate = 1000 * static_cast<int64_t>(options_.GetInt(kEncBitrate));
    if (rate < 0) {
      rate = 0;
      correct();
    }
    if (rate > INT32_MAX) {
      rate = INT32_MAX;
      correct();
    }
    int64_t maxRate = rate > peak ? rate : peak;
    if (maxRate < 1000) {
      maxRate = 1000;
      correct();
    }
    if (maxRate > INT32_MAX) maxRate = INT32_MAX;
    const int32_t bufferMs = options_.GetInt(kEncHrdBufferSize);
    // Without a buffer size, half a second at the peak rate is taken; a tenth of a second is the
    // minimum. BITRATE 500 alone gives a buffer of 250000, while HRD_BUFFER_SIZE 20 gives 500 * 20
    // = 10000, raised to 50000.
    int64_t buffer = bufferMs <= 0 ? maxRate / 2 : (maxRate / 1000) * bufferMs;
    if (buffer < maxRate / 10) {
      buffer = maxRate / 10;
      correct();
    }
    if (buffer > INT32_MAX) buffer = INT32_MAX;
    // One frame interval may not bring more bits than the buffer holds: at 1 fps, with a rate of
    // 500000 and a buffer of 50000, the rate falls to 50000.
    const double cap = static_cast<double>(static_cast<float>(buffer) * s.fps);
    if (static_cast<double>(rate) > cap) {
      rate = static_cast<int64_t>(cap);
      correct();
    }
    s.bitrate = static_cast<int32_t>(rate);
    s.maxRate = static_cast<int32_t>(maxRate);
    s.bufferSize = static_cast<int32_t>(buffer);
  }
  clamp(&s.maxQp, 0, 51);
  // Needs maxQp clamped first, as it is the upper bound here: MAX_QP 10 with the default MIN_QP 12
  // gives minQp 10.
  clamp(&s.minQp, 0, s.maxQp);
  clamp(&s.refCount, 0, 15);
  clamp(&s.maxMvRange, 0, 511);
  clamp(&s.speed, 0, 15);
  s.motionStatistics = 1;
  // Has to follow the clamp of qp, which turns a negative QP into 0.
  s.runPreAnalysis = (s.qp == 0 || s.profileCode > 2 || stabilize) ? 1 : 0;
  // The negated comparison lets NaN in, which ends at 0 and counts as a correction. Exactly 0 also
  // enters but is not one; 1.5 becomes 0.99.
  if (!(s.lossProb > 0.0f) || s.lossProb > 0.99f) {
    if (s.lossProb < 0.0f || s.lossProb > 0.99f || s.lossProb != s.lossProb) correct();
    s.lossProb = s.lossProb >= 0.99f ? 0.99f : (s.lossProb > 0.0f ? s.lossProb : 0.0f);
  }
  if (!(s.lardoTempInteg >= 0.0f)) {
    s.lardoTempInteg = 0.0f;
    correct();
  }
  return result;
}

// Sorts the picture's copy and leaves frameControl_ in its given order. QueueInputPicture relies
// on refUse[0] being the highest display number: {3, 9, 5} becomes {9, 5, 3}.
int32_t H264Encoder::ApplyFrameControl(EncoderPicture* picture) {
  picture->control = frameControl_;
  FrameControl& c = picture->control;
  if (c.refUseCount > 1) qsort(c.refUse, static_cast<size_t>(c.refUseCount), sizeof(int32_t), CompareIntDescending);
  return 0;
}

}  // namespace TLXVC

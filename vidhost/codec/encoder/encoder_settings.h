// The encoder's vocabulary: the settings record the option table is bound
// to, the per-picture control block, the option and output ids and the
// speed-preset feature masks of the mode decision.
#pragma once

#include <cstdint>

namespace TLXVC {

// Configuration keys of the encoder's option table.
enum : int32_t {
  kEncWidth = 1,
  kEncHeight = 2,
  kEncFps = 3,
  kEncSpeed = 4,
  kEncMaxNumThreads = 5,
  kEncProfile = 6,
  kEncLevelIdc = 7,
  kEncGopMaxLength = 8,
  kEncGopMaxBFrames = 9,
  kEncNumSlices = 10,
  kEncMaxNaluSize = 11,
  kEncQp = 12,
  kEncBitrate = 13,
  kEncHrdMaxRate = 14,
  kEncHrdBufferSize = 15,
  kEncAllowFrameDrop = 16,
  kEncMaxQp = 17,
  kEncMinQp = 18,
  kEncAllowMbRc = 19,
  kEncFrameSizeCompress = 20,
  kEncOvershootWindow = 21,
  kEncUndershootWindow = 22,
  kEncRefCount = 23,
  kEncRttMax = 24,
  kEncConstrainedIntraPred = 25,
  kEncLardo = 26,
  kEncLardoTempInteg = 27,
  kEncIdrUpdateLongterm = 28,
  kEncLossProb = 29,
  kEncStabilization = 30,
  kEncFadeIn = 31,
  kEncRefUse = 33,
  kEncRefRemove = 34,
  kEncLtrefUpdate = 35,
  kEncForceIdr = 36,
  kEncFdbkRcvd = 37,
  kEncFdbkLost = 38,
  kEncFdbkNoErr = 39,
  kEncConcealmentMode = 44,
  kEncConcealmentGranularity = 45,
  kEncConcealmentFilterMv = 46,
};

// Output keys of the encoder's output table.
enum : int32_t {
  kOutFrameSize = 50,
  kOutIsIdrFrame = 51,
  kOutRefIdxUsed = 52,
  kOutRefFramesUsed = 53,
  kOutDisplayNum = 54,
  kOutQp = 55,
  kOutProfileIdc = 56,
  kOutLevelIdc = 57,
  kOutConstraintSet0 = 58,
  kOutRcInfo = 59,
  kStatFramesAdded = 63,
  kStatFramesCoded = 64,
  kStatRateMad = 65,
};

struct EncoderSettings {
  int32_t profileCode;  // 0 baseline, 3 main, 5 high
  int32_t levelIdc;
  int32_t width;
  int32_t height;
  float fps;
  int32_t gopMaxLength;
  int32_t gopMaxBFrames;
  int32_t numSlices;
  int32_t maxNaluSize;
  int32_t qp;
  int32_t bitrate;
  int32_t maxRate;
  int32_t bufferSize;
  int32_t maxQp;
  int32_t minQp;
  uint8_t allowFrameDrop;
  float frameSizeCompress;
  int32_t overshootWindow;
  int32_t undershootWindow;
  uint8_t allowMbRc;
  int32_t refCount;
  int32_t maxMvRange;
  uint8_t motionStatistics;
  uint8_t runPreAnalysis;
  int32_t speed;
  uint8_t constrainedIntraPred;
  int32_t rttMax;
  float lossProb;
  uint8_t lardo;
  float lardoTempInteg;
  int32_t fadeIn;
  int32_t concealmentMode;
  int32_t concealmentGranularity;
  uint8_t concealmentFilterMv;
  uint8_t idrUpdateLongterm;
  int32_t maxNumThreads;
};

struct FrameControl {
  static constexpr int32_t kMax = 32;
  int32_t refUse[kMax];
  int32_t refUseCount;
  int32_t refRemove[kMax];
  int32_t refRemoveCount;
  int32_t ltrefUpdate;
  uint8_t forceIdr;
  uint8_t pad[3];
  int32_t fdbkRcvd[kMax];
  int32_t fdbkRcvdCount;
  int32_t fdbkLost[kMax];
  int32_t fdbkLostCount;
  int32_t fdbkNoErr[kMax];
  int32_t fdbkNoErrCount;
};

// Feature masks of the mode decision by SPEED (rows) and slice type
// (columns P, B, I, SP, SI); SP and SI are filled by InitSpeedPresets.
extern int32_t kSpeedPresets[16][5];
// Completes the SP and SI columns; runs once at library load, callable again.
void InitSpeedPresets();
// qsort comparator of int32, larger first.
int CompareIntDescending(const void* a, const void* b);

}  // namespace TLXVC

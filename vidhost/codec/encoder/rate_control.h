// TLXVC::RateControl: the picture QP. With "QP" set every picture is coded
// at it. Otherwise a one-pass controller follows the configured rate and
// rate buffer: a linear model bytes = slope x MAD / Qstep + intercept,
// fitted from the coded pictures over a long and a short window, a buffer
// correction of the per-picture target, frame decimation when the target
// rate cannot be met at an acceptable QP, and single drops of pictures
// that would overflow the buffer. Within a picture the QP is refined once
// per macroblock row ("ALLOW_MB_RC") from the bytes spent so far, and in a
// static scene coded with weighted prediction one row per picture is coded
// 6 QP finer, so that the background sharpens row by row. Float arithmetic
// throughout.
#pragma once

#include <cstdint>

#include "codec/common/codec_context.h"
#include "codec/encoder/encoder_settings.h"

namespace TLXVC {

struct RateModel {
  RunningStats slope;
  RunningStats intercept;
};

// What the controller reads about the picture being coded.
struct RateFrame {
  int32_t kind;        // slice type modulo 5
  int64_t timeMs;
  int32_t analysisMad;  // the pre-analysis frame estimate
  int32_t displayNum;
  int32_t mbCount;
  int32_t heightMbs;
};

// And after it is coded.
struct RateResult {
  int32_t frameBytes;
  int32_t textureBytes;
  int32_t qp;
  bool idr;
  bool canDrop;  // no IDR, no marking commands, no stale long-term reference
  bool reference;
};

// What the row control reads about the picture being coded.
struct RowPicture {
  int32_t widthMbs;
  int32_t heightMbs;
  int32_t mbCount;
  bool weightedPred;  // the picture parameter set's weighted_pred_flag
  bool reference;     // nal_ref_idc is not 0
};

// The controller's line of a picture into info (infoSize bytes with the
// terminator), as snprintf prints "FRM %3d TS %X R %4d MADEST %.2f MAD %.2f
// MEMAD %.2f TRGT1 %.1f TRGT2 %.1f" of frame, timestamp, textureBytes and
// values[0..4], without its cost.
void FormatRateInfo(char* info, int32_t infoSize, int32_t frame, uint32_t timestamp, int32_t textureBytes,
                    const float values[5]);

class RateControl {
 public:
  void Reset(const EncoderSettings* settings);
  // QP of the next picture (0 to 51); clears *drop.
  int32_t StartFrame(const RateFrame& frame, uint8_t* drop);
  // Charges the coded picture to the buffer and the models; *drop is set
  // when the picture is to be discarded. info receives the controller's
  // line (empty with a fixed QP).
  void EndFrame(const RateFrame& frame, const RateResult& result, uint8_t* drop, char* info, int32_t infoSize);
  // QP of the macroblock at (mbX, mbY): the row's QP, decided at the row's
  // first macroblock. bitsSoFar: header and residual bits of the
  // partition's macroblocks coded so far.
  int32_t RowQp(int32_t mbX, int32_t mbY, int64_t bitsSoFar, const RowPicture& picture);
  // Statistics of a decided macroblock: its candidate cost, type and the
  // vectors of its 4x4 blocks (raster order).
  // Inline: the partition loop calls it once a macroblock.
  void AccumulateMacroblock(int32_t cost, int32_t type, const int16_t (*mv)[2], bool weightedPred) {
    // Summed with a fixed QP too (nothing reads the sums then): each
    // picture starts them at 0.
    costSum_ += (cost + 128) >> 8;
    if (weightedPred && type > 25) CountStillBlocks(type, mv);
  }
  // Mean absolute error of the predicted picture sizes.
  float Mad() const { return predictionError_.Mean(); }

  static float QStep(int32_t qp);
  static float FrameRateQpLimit(float fps);
  static float PredictBytes(const RateModel& model, int32_t qp, float mad);
  int32_t QpFromModel(const RateModel& model, float target, float mad) const;
  static void UpdateModel(RateModel* model, float frameBytes, float textureBytes, int32_t weight, float mad,
                          float qstep);
  int32_t SkipLevel() const { return skipLevel_; }
  float EffectiveFps() const { return effectiveFps_; }

 private:
  bool Fixed() const { return !settings_ || settings_->qp > 0; }
  void SetModelWindow();
  // The 4x4 blocks of an inter macroblock moving less than two samples.
  void CountStillBlocks(int32_t type, const int16_t (*mv)[2]);

  const EncoderSettings* settings_ = nullptr;
  int32_t frameCount_ = 0;
  int32_t phase_ = 0;
  int32_t frameQp_ = 0;
  int32_t qpCeiling_ = 51;
  int32_t slowQp_ = 0;
  int32_t lastQp_ = 0;
  int32_t targetBytes_ = 0;
  int32_t targetHigh_ = 0;
  int32_t targetLow_ = 0;
  int32_t rowQp_ = 0;
  int32_t staticBlocks_ = 0;  // 4x4 blocks of inter macroblocks moving less than two samples
  int64_t costSum_ = 0;       // rounded candidate costs / 256 of the picture's macroblocks
  int32_t refreshRow_ = 0;
  int32_t refreshPhase_ = 0;
  int32_t staticRun_ = 0;
  int64_t lastCodedTime_ = -1;
  int64_t lastTime_ = -1;
  int64_t lastEvalTime_ = 0;
  float qstepSum_ = 0.0f;
  bool havePrevious_ = false;
  float fullness_ = 0.0f;
  RunningStats madLong_{}, madShort_{};
  float madEstimate_ = 0.0f;
  RateModel modelA_{}, modelB_{};
  float effectiveFps_ = 0.0f;
  int8_t skipLevel_ = 0;
  int8_t skipDivisor_ = 1;
  uint8_t pendingDrop_ = 0;
  float target1_ = 0.0f, target2_ = 0.0f;
  float predictedBytes_ = 0.0f;
  RunningStats predictionError_{};
};

}  // namespace TLXVC

/*
 * Chooses a QP for each picture and macroblock row so that the stream keeps to a bit rate and a
 * buffer, and can ask for pictures to be dropped. Reset comes first; then for each picture
 * StartFrame predicts a size and sets the QP, RowQp adjusts it by row, CountStillBlocks tallies
 * blocks that barely move, and EndFrame feeds the real size back. Two linear models tie bytes to
 * MAD over quantiser step: modelA_ remembers longer and steers frame rate and slowQp_, while
 * modelB_ adapts faster and sets the QP of the picture at hand.
 */
#include "codec/encoder/rate_control.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace TLXVC {

namespace {

const float kRateBreaks[6] = {0.0f, 5.0f, 10.0f, 15.0f, 30.0f, 60.0f};
const float kRateQps[6] = {50.0f, 42.0f, 41.0f, 40.0f, 37.0f, 30.0f};

// The row is skipLevel_, the column the place in a cycle of six, and 1 drops the picture. Row n
// drops n of six, which must agree with the factor (6 - levelC) / 6 in StartFrame.
const uint8_t kFrameSkipPatterns[6][6] = {{0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 0, 1},
                                          {0, 1, 0, 1, 0, 1}, {0, 1, 1, 0, 1, 1}, {0, 1, 1, 1, 1, 1}};

// Milliseconds between two timestamps, on their low 32 bits.
int32_t Elapsed(int64_t now, int64_t before) {
  // Unsigned subtraction survives the wrap of the low 32 bits: from 0xFFFFFFF0 to 0x10 gives 32.
  return static_cast<int32_t>(static_cast<uint32_t>(now) - static_cast<uint32_t>(before));
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Integer part of a float QP value, kept within 0..51 (NaN gives fallback).
int32_t QpOf(float q, int32_t fallback) {
  if (!(q == q)) return fallback;
  if (q < 0.0f) return 0;
  if (q > 51.0f) return 51;
  return static_cast<int32_t>(q);
}

// Appends v with 1 or 2 decimals as "%.1f" / "%.2f" prints it: v * 10^d
// of a float is exact in double (24 + 7 significant bits), so rounding it
// to an integer, ties to even, gives printf's digits. False (nothing
// written) when v is not finite or 10^15 or more in size.
bool PutFixed(char** out, float v, int32_t decimals) {
  const double scaled = std::fabs(static_cast<double>(v)) * (decimals == 1 ? 10.0 : 100.0);
  // The test is negated so that NaN fails it too.
  if (!(scaled < (decimals == 1 ? 1e16 : 1e17))) return false;
  double whole = std::floor(scaled);
  const double rest = scaled - whole;
  // For example, 0.125 with two decimals gives 12.5; 12 is even, so the text is 0.12.
  if (rest > 0.5 || (rest == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  uint64_t n = static_cast<uint64_t>(whole);
  char digits[24];
  int32_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0 || count <= decimals);
  char* p = *out;
  if (std::signbit(v)) *p++ = '-';
  while (count > decimals) *p++ = digits[--count];
  *p++ = '.';
  while (count > 0) *p++ = digits[--count];
  *out = p;
  return true;
}

// Appends v as "%*d" with the given width prints it.
void PutInt(char** out, int32_t v, int32_t width) {
  char digits[12];
  int32_t count = 0;
  // Negating as unsigned gives the magnitude of INT32_MIN without overflow.
  uint32_t n = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  if (v < 0) digits[count++] = '-';
  char* p = *out;
  for (int32_t k = count; k < width; ++k) *p++ = ' ';
  while (count > 0) *p++ = digits[--count];
  *out = p;
}

void PutText(char** out, const char* text) {
  const size_t n = strlen(text);
  memcpy(*out, text, n);
  *out += n;
}

}  // namespace

void FormatRateInfo(char* info, int32_t infoSize, int32_t frame, uint32_t timestamp, int32_t textureBytes,
                    const float values[5]) {
  if (!info || infoSize <= 0) return;
  // The longest line written here: 173 characters and the terminator.
  if (infoSize > 173) {
    // The Put helpers check no bounds and rely on the size test above. The text up to the R value
    // takes at most 41 characters, the labels 34, three values 20 each and two values 19 each,
    // which makes 173.
    char* p = info;
    PutText(&p, "FRM ");
    PutInt(&p, frame, 3);
    PutText(&p, " TS ");
    char hex[8];
    int32_t count = 0;
    for (uint32_t t = timestamp; count == 0 || t != 0; t >>= 4) hex[count++] = "0123456789ABCDEF"[t & 15];
    while (count > 0) *p++ = hex[--count];
    PutText(&p, " R ");
    PutInt(&p, textureBytes, 4);
    static const char* const kLabels[5] = {" MADEST ", " MAD ", " MEMAD ", " TRGT1 ", " TRGT2 "};
    bool ok = true;
    for (int32_t k = 0; k < 5 && ok; ++k) {
      PutText(&p, kLabels[k]);
      ok = PutFixed(&p, values[k], k < 3 ? 2 : 1);
    }
    if (ok) {
      *p = 0;
      return;
    }
  }
  // Reached with a short buffer or a value PutFixed refused. It starts again from info over any
  // partial line, and snprintf cuts the text to fit and terminates it.
  snprintf(info, static_cast<size_t>(infoSize), "FRM %3d TS %X R %4d MADEST %.2f MAD %.2f MEMAD %.2f TRGT1 %.1f TRGT2 %.1f",
           frame, timestamp, textureBytes, static_cast<double>(values[0]), static_cast<double>(values[1]),
           static_cast<double>(values[2]), static_cast<double>(values[3]), static_cast<double>(values[4]));
}

// Doubles every 6 QP: 12 gives 1 and 30 gives 8.
float RateControl::QStep(int32_t qp) { return powf(2.0f, static_cast<float>(qp - 12) / 6.0f); }

// Interpolates between the two tables: 12 fps gives 41 - 0.4 = 40.6. Negative rates, NaN and 60 or
// more match no interval and get 38.
float RateControl::FrameRateQpLimit(float f) {
  for (int32_t i = 0; i < 5; ++i) {
    if (kRateBreaks[i] <= f && f < kRateBreaks[i + 1]) {
      const float t = (f - kRateBreaks[i]) / (kRateBreaks[i + 1] - kRateBreaks[i]);
      float q = kRateQps[i] + (kRateQps[i + 1] - kRateQps[i]) * t;
      const float lo = kRateQps[i] < kRateQps[i + 1] ? kRateQps[i] : kRateQps[i + 1];
      const float hi = kRateQps[i] < kRateQps[i + 1] ? kRateQps[i + 1] : kRateQps[i];
      return q < lo ? lo : q > hi ? hi : q;
    }
  }
  return 38.0f;
}

// Slope 100, MAD 400, QP 30 and intercept 200 give 100 * 400 / 8 + 200 = 5200 bytes. A negative or
// NaN result becomes 0.
float RateControl::PredictBytes(const RateModel& m, int32_t qp, float mad) {
  const float p = m.slope.Mean() * mad / QStep(qp) + m.intercept.Mean();
  return p > 0.0f ? p : 0.0f;
}

// Inverts PredictBytes: x is 1 / QStep, so with the same model and MAD 5200 bytes give 0.125 and
// QP 30. Without a usable slope or MAD the last coded QP stands.
int32_t RateControl::QpFromModel(const RateModel& m, float target, float mad) const {
  const int32_t q0 = lastQp_;
  const float a = m.slope.Mean();
  if (!(a > 0.01f) || !(mad > 0.01f)) return q0;
  float x = ((target - m.intercept.Mean()) / mad) / a;
  if (!(x >= 0.01f)) x = 0.01f;  // also a NaN target
  const float q = logf(x) * 6.0f / -0.6931472f + 12.0f;
  if (!std::isfinite(q)) return q0;
  float d = q - static_cast<float>(q0);
  // The bias followed by truncation means the QP moves only for a distance of about 0.7 or more:
  // from 30, a result of 30.6 stays at 30 and 30.8 gives 31. Small changes in the statistics
  // therefore cause no flicker.
  d += q > static_cast<float>(q0) ? 0.3f : -0.3f;
  if (d > 60.0f) d = 60.0f;
  if (d < -60.0f) d = -60.0f;
  return Clamp(q0 + static_cast<int32_t>(d), 0, 51);
}

void RateControl::UpdateModel(RateModel* m, float frameBytes, float textureBytes, int32_t w, float mad, float qstep) {
  // A flat or frozen picture (MAD 0) says nothing about the slope.
  if (!(mad > 0.01f) || !(qstep > 0.0f)) return;
  m->slope.Update(textureBytes / mad * qstep, w);
  // Uses the slope just updated, so the two updates must keep this order; the intercept takes the
  // bytes the slope does not explain.
  m->intercept.Update(frameBytes - m->slope.Mean() * mad / qstep, w);
}

void RateControl::SetModelWindow() {
  // The time of five pictures in milliseconds, but at least 300: 10 fps gives 500 and 30 fps gives
  // 300. effectiveFps_ must be set beforehand. modelA_ keeps its own window.
  int32_t w = effectiveFps_ > 0.0f ? static_cast<int32_t>(5000.0f / effectiveFps_) : 300;
  if (w < 300) w = 300;
  modelB_.slope.SetWindow(w);
  modelB_.intercept.SetWindow(w);
}

// Keeps the pointer and reads through it on later calls, so the settings must outlive their use
// here. Null is accepted and makes StartFrame return 35.
void RateControl::Reset(const EncoderSettings* settings) {
  const EncoderSettings* s = settings;
  *this = RateControl();
  settings_ = s;
  lastCodedTime_ = lastTime_ = -1;
  havePrevious_ = false;
  skipDivisor_ = 1;
  qpCeiling_ = s ? s->maxQp : 51;
  effectiveFps_ = s ? s->fps : 15.0f;
  predictionError_.Init(10000);
  madLong_.Init(10000);
  madShort_.Init(1000);
  modelA_.slope.Init(10000);
  modelA_.intercept.Init(10000);
  modelB_.slope.Init(300);
  modelB_.intercept.Init(300);
  qstepSum_ = 0.0f;
  SetModelWindow();
}

int32_t RateControl::StartFrame(const RateFrame& f, uint8_t* drop) {
  *drop = 0;
  staticBlocks_ = 0;
  costSum_ = 0;
  if (!settings_) return frameQp_ = 35;
  const EncoderSettings& s = *settings_;
  if (s.qp > 0) return frameQp_ = Clamp(s.qp, 0, 51);
  // Stays 0 for intra pictures and while no model can be used, which keeps RowQp from steering by
  // size.
  targetBytes_ = 0;
  const int32_t kind = f.kind % 5;
  const int64_t now = f.timeMs;
  const float fps = s.fps > 0.0f ? s.fps : 1.0f;
  float byteRate = static_cast<float>(s.bitrate != 0 ? s.bitrate : s.maxRate) * 0.125f;
  const float bufBytes = static_cast<float>(s.bufferSize >> 3);
  if (byteRate > fps * bufBytes) byteRate = fps * bufBytes;
  const int32_t elapsed = lastCodedTime_ == -1 ? 100 : Elapsed(now, lastCodedTime_);
  // Leaky bucket: a maxRate of 800000 drains 100000 bytes a second, so 100 ms remove 10000.
  // Stopping at 0 means idle time earns no credit. This level is a local estimate; EndFrame stores
  // the real one.
  float fill = fullness_ - static_cast<float>(s.maxRate >> 3) * static_cast<float>(elapsed) / 1000.0f;
  if (fill < 0.0f) fill = 0.0f;
  int32_t qp;
  if (kind == 2 || kind == 4) {
    if (frameCount_ == 0) {
      // First guess from bits per pixel: 640x480 at 30 fps and 921600 bit/s gives 0.1, hence 29.9,
      // truncated to 29.
      float bpp = byteRate * 8.0f / static_cast<float>(s.width) / static_cast<float>(s.height) / fps;
      if (!(bpp >= 0.001f)) bpp = 0.001f;
      qp = Clamp(QpOf(logf(bpp) * 4.8f / -0.6931472f + 14.0f, 26), 10, 51);
      qp = Clamp(qp, s.minQp, s.maxQp);
      lastQp_ = slowQp_ = qp;
      lastEvalTime_ = now - 100;
    } else {
      // Three steps coarser than recent pictures, since an intra picture usually costs more bits
      // at the same QP.
      qp = Clamp((slowQp_ > lastQp_ ? slowQp_ : lastQp_) + 3, s.minQp, s.maxQp);
    }
  } else if (!havePrevious_ || f.analysisMad == 0) {
    qp = lastQp_;
  } else {
    const float mad = static_cast<float>(f.analysisMad);
    float shortFactor;
    const uint32_t bits = 0x3E4CCCCCu;
    memcpy(&shortFactor, &bits, sizeof(shortFactor));
    madEstimate_ = shortFactor * madShort_.Mean() + 0.8f * mad;
    if (Elapsed(now, lastEvalTime_) > 199) {
      int32_t modelQp = QpFromModel(modelA_, byteRate / fps, madLong_.Mean());
      float fpsC = effectiveFps_;
      int32_t levelC = skipLevel_, divC = skipDivisor_;
      if (s.allowFrameDrop) {
        if (static_cast<float>(modelQp) <= FrameRateQpLimit(fps)) {
          fpsC = fps;
          levelC = 0;
          divC = 1;
        } else {
          levelC = 0;
          divC = 1;
          int32_t qpC;
          // Lowers the rate until the QP it needs fits the limit for that rate: 30 fps goes on to
          // 25, 20, 15, 10 and 5, then to 2.5 with divisor 2. Accepting 1 fps or less at any QP
          // ends the loop.
          for (;;) {
            fpsC = static_cast<float>(6 - levelC) * fps / 6.0f / static_cast<float>(divC);
            qpC = QpFromModel(modelA_, byteRate / fpsC, madLong_.Mean());
            if (static_cast<float>(qpC) <= FrameRateQpLimit(fpsC) || fpsC <= 1.0f) break;
            if (levelC < 5)
              ++levelC;
            else
              ++divC;
          }
          const float limit = FrameRateQpLimit(fpsC);
          qpCeiling_ = limit >= static_cast<float>(s.maxQp) ? s.maxQp : static_cast<int32_t>(limit);
          modelQp = qpC;
        }
      }
      // At an unchanged frame rate slowQp_ moves one step towards the model per evaluation. A rate
      // change leaves it alone and resizes the window of modelB_ instead.
      if (fpsC == effectiveFps_ && levelC == skipLevel_ && divC == skipDivisor_) {
        if (modelQp > slowQp_) ++slowQp_;
        if (modelQp < slowQp_) --slowQp_;
      } else {
        effectiveFps_ = fpsC;
        skipLevel_ = static_cast<int8_t>(levelC);
        skipDivisor_ = static_cast<int8_t>(divC > 127 ? 127 : divC);
        SetModelWindow();
      }
      lastEvalTime_ = now;
    }
    const float nominal = byteRate / effectiveFps_;
    const float pred = PredictBytes(modelB_, slowQp_, madEstimate_);
    float w;
    if (s.frameSizeCompress >= 0.0f) {
      w = s.frameSizeCompress;
    } else {
      float k;
      const uint32_t kb = 0x3F4CCCCCu;
      memcpy(&k, &kb, sizeof(k));
      w = ((fabsf(pred - nominal) / nominal - 0.5f) * k) / 2.5f + 0.1f;
      if (!(w >= 0.1f)) w = 0.1f;
      if (w > 0.9f) w = 0.9f;
    }
    // w pulls the predicted size towards the nominal one: nominal 4000, prediction 8000 and w 0.25
    // give 7000.
    target1_ = nominal + (pred - nominal) * (1.0f - w);
    float level = nominal;
    if (10.0f * nominal < bufBytes && effectiveFps_ == fps) level = 3.0f * nominal;
    const float msToIdr = s.gopMaxLength <= 0 ? 10000000.0f / fps
                                              : static_cast<float>(s.gopMaxLength - f.displayNum % s.gopMaxLength) *
                                                    1000.0f / fps;
    float window = 200.0f + 0.3f * msToIdr;
    if (window < 200.0f) window = 200.0f;
    if (window > 800.0f) window = 800.0f;
    const float bufMs = static_cast<float>(static_cast<int32_t>(1000.0f * bufBytes / (static_cast<float>(s.maxRate) * 0.125f)));
    const float after = fill + target1_;
    if (after > level) {
      const float w2 = s.overshootWindow > 0 ? static_cast<float>(s.overshootWindow) : 2.0f * bufMs;
      if (w2 < window) window = w2;
    } else if (after < level) {
      const float w2 = s.undershootWindow > 0 ? static_cast<float>(s.undershootWindow) : bufMs;
      if (w2 < window) window = w2;
    }
    if (!(window > 0.0f)) window = 1.0f;
    // Spreads the surplus over the window: 8000 bytes above the level, 400 ms and 20 fps take 1000
    // bytes off this picture.
    target2_ = target1_ - 1000.0f * (after - level) / window / effectiveFps_;
    if (target2_ < target1_ / 5.0f) target2_ = target1_ / 5.0f;
    if (target2_ > 5.0f * target1_) target2_ = 5.0f * target1_;
    qp = QpFromModel(modelB_, target2_, madEstimate_);
    // The QP falls by at most 1 per picture and rises by at most 1 in the first 30, later 3. The
    // limits below come afterwards and so win over the step.
    qp = Clamp(qp, lastQp_ - 1, lastQp_ + (frameCount_ < 30 ? 1 : 3));
    if (qp < s.minQp) qp = s.minQp;
    if (qp > qpCeiling_) qp = qpCeiling_;
    // The target becomes what the model expects at the final QP, not target2_, so RowQp aims at a
    // size that the clamped QP can reach.
    predictedBytes_ = PredictBytes(modelB_, qp, madEstimate_);
    targetBytes_ = predictedBytes_ < 2e9f ? static_cast<int32_t>(predictedBytes_) : 2000000000;
  }
  qp = Clamp(qp, 0, 51);
  targetHigh_ = static_cast<int32_t>(1.1f * static_cast<float>(targetBytes_));
  targetLow_ = static_cast<int32_t>(0.9f * static_cast<float>(targetBytes_));
  qstepSum_ = 0.0f;  // each row adds its own
  frameQp_ = rowQp_ = qp;
  return qp;
}

void RateControl::EndFrame(const RateFrame& f, const RateResult& r, uint8_t* drop, char* info, int32_t infoSize) {
  if (info && infoSize > 0) info[0] = 0;
  if (Fixed()) return;
  const EncoderSettings& s = *settings_;
  const int32_t kind = f.kind % 5;
  const int64_t now = f.timeMs;
  // Two clocks: the statistics advance with every picture, but the buffer drains from the last
  // kept one, because a dropped picture leaves fullness_ and lastCodedTime_ alone.
  const int32_t elapsedAll = lastTime_ == -1 ? 500 : Elapsed(now, lastTime_);
  const int32_t elapsedCoded = lastCodedTime_ == -1 ? 100 : Elapsed(now, lastCodedTime_);
  const bool canDrop = r.canDrop && !r.idr;
  if (s.allowFrameDrop) {
    // Only counts divisible by div pass, and the pattern thins those further: level 2 with div 1
    // drops phases 2 and 5. A drop that falls on a picture that must stay is carried by
    // pendingDrop_ to the next droppable one.
    const uint32_t div = static_cast<uint32_t>(skipDivisor_ < 1 ? 1 : skipDivisor_);
    const bool scheduled = static_cast<uint32_t>(frameCount_) % div != 0 ||
                           kFrameSkipPatterns[skipLevel_][(static_cast<uint32_t>(phase_) / div) % 6] == 1;
    if (scheduled) {
      if (canDrop)
        *drop = 1;
      else
        pendingDrop_ = 1;
    }
    if (pendingDrop_ && canDrop) {
      *drop = 1;
      pendingDrop_ = 0;
    }
  }
  const float bufBytes = static_cast<float>(s.bufferSize >> 3);
  float fill = fullness_ - static_cast<float>(s.maxRate >> 3) * static_cast<float>(elapsedCoded) / 1000.0f;
  if (fill < 0.0f) fill = 0.0f;
  fill += static_cast<float>(r.frameBytes);
  // Drops on buffer overflow, except when the last kept picture is a second or more old, which
  // bounds a freeze from this cause. Phase -1 becomes 0 below and restarts the pattern.
  if (s.allowFrameDrop && canDrop && elapsedCoded < 1000 && fill > bufBytes) {
    *drop = 1;
    phase_ = -1;
  }
  float mad = 0.0f;
  if (kind == 0 || kind == 3) {
    mad = static_cast<float>(f.analysisMad);
    // RowQp adds width times step for each row, so this is the mean step per macroblock.
    const float qstepAvg = f.mbCount > 0 ? qstepSum_ / static_cast<float>(f.mbCount) : QStep(frameQp_);
    madShort_.Update(mad, elapsedAll);
    madLong_.Update(mad, elapsedAll);
    UpdateModel(&modelA_, static_cast<float>(r.frameBytes), static_cast<float>(r.textureBytes), elapsedAll, mad,
                qstepAvg);
    UpdateModel(&modelB_, static_cast<float>(r.frameBytes), static_cast<float>(r.textureBytes), elapsedAll, mad,
                qstepAvg);
    if (havePrevious_) predictionError_.Update(fabsf(predictedBytes_ - static_cast<float>(r.frameBytes)), elapsedAll);
  }
  const float values[5] = {madEstimate_, mad, static_cast<float>(f.analysisMad) / 256.0f, target1_, target2_};
  FormatRateInfo(info, infoSize, frameCount_, static_cast<uint32_t>(now), r.textureBytes, values);
  ++phase_;
  ++frameCount_;
  lastTime_ = now;
  if (!*drop) {
    fullness_ = fill;
    lastCodedTime_ = now;
    lastQp_ = r.qp;
    if (r.reference) {
      // Walks the refresh row down in quarter-height steps, then starts one row lower. With 45
      // rows the step is 11: 0, 11, 22, 33, 44, then 1, 12, 23, 34, then 2, until each row has had
      // its turn.
      const int32_t step = f.heightMbs / 4;
      if (refreshRow_ + step < f.heightMbs) {
        refreshRow_ += step;
      } else {
        ++refreshPhase_;
        if (refreshPhase_ >= step) refreshPhase_ = 0;
        refreshRow_ = refreshPhase_;
      }
    }
    // More than half of the 4x4 blocks static: one more static picture.
    if (2 * static_cast<int64_t>(staticBlocks_) > 16 * static_cast<int64_t>(f.mbCount))
      ++staticRun_;
    else
      staticRun_ = 0;
  }
  if (kind == 0 || kind == 3) havePrevious_ = true;
}

// Decides at mbX 0 and repeats that QP for the rest of the row. The row start must be asked for
// just once, since it also adds the row's steps to qstepSum_.
int32_t RateControl::RowQp(int32_t mbX, int32_t mbY, int64_t bitsSoFar, const RowPicture& pic) {
  if (Fixed()) return frameQp_;
  if (mbX != 0) return rowQp_;
  const EncoderSettings& s = *settings_;
  if (pic.weightedPred && frameCount_ != 0 && pic.reference && staticRun_ > 8) {
    // Static-background refresh; the finer row never goes below QP 0.
    rowQp_ = mbY == refreshRow_ ? Clamp(frameQp_ - 6, 0, 51) : frameQp_;
  } else if (targetBytes_ > 0 && s.allowMbRc && pic.mbCount > 0) {
    const int32_t done = pic.widthMbs * mbY;
    const float frac = static_cast<float>(done) / static_cast<float>(pic.mbCount);
    // Too little is coded in the first tenth to judge by: with 45 rows, control starts at row 5.
    if (frac >= 0.1f && done > 0) {
      const float bytesSoFar = static_cast<float>(bitsSoFar / 8);
      const int32_t halfRows = pic.heightMbs / 2 > 0 ? pic.heightMbs / 2 : 1;
      float t = 1.0f - static_cast<float>(mbY) / static_cast<float>(halfRows);
      t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
      // The picture's own statistics take over from the prediction as the
      // rows go by.
      const float mad = (1.0f - t) * static_cast<float>(costSum_) / static_cast<float>(done) + t * madEstimate_;
      const float projected = bytesSoFar + PredictBytes(modelB_, rowQp_, mad);
      int32_t q = rowQp_;
      // Inside the 10 percent band the QP stays. Otherwise the bytes left are scaled up to a full
      // picture, which is what the model describes: 5000 wanted and 2000 spent at 0.4 give 3000 /
      // 0.6 = 5000.
      if (projected < static_cast<float>(targetLow_) || projected > static_cast<float>(targetHigh_))
        q = QpFromModel(modelB_, (static_cast<float>(targetBytes_) - bytesSoFar) / (1.0f - frac), mad);
      // One step per row avoids visible bands, and the wider range upwards gives more room to save
      // bytes than to spend them.
      q = Clamp(q, rowQp_ - 1, rowQp_ + 1);
      q = Clamp(q, frameQp_ - 2, frameQp_ + 6);
      if (q < s.minQp) q = s.minQp;
      if (q > s.maxQp) q = s.maxQp;
      rowQp_ = Clamp(q, 0, 51);
    }
  }
  qstepSum_ += static_cast<float>(pic.widthMbs) * QStep(rowQp_);
  return rowQp_;
}

void RateControl::CountStillBlocks(int32_t type, const int16_t (*mv)[2]) {
  // Vectors are in quarter samples, so still means less than two samples along either axis.
  // EndFrame compares the tally with 16 per macroblock.
  auto still = [](const int16_t* v) { return v[0] >= -7 && v[0] <= 7 && v[1] >= -7 && v[1] <= 7; };
  // P_L0_16x16 and P_Skip have one vector for the whole macroblock.
  if (type == 26 || type == 31) {
    if (still(mv[0])) staticBlocks_ += 16;
    return;
  }
  for (int32_t i = 0; i < 16; ++i)
    if (still(mv[i])) ++staticBlocks_;
}

}  // namespace TLXVC

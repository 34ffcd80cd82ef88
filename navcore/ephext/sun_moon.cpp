/*
 * Turns a time into the Sun's or Moon's position by picking the record of a piecewise Fourier
 * series that covers it and summing that series for x, y and z. The descriptors kSun and kMoon
 * tell one shared routine where the header fields lie, how long a record is and which codes to
 * return. Nothing is written to out until the range, the image bounds and the check word have
 * passed.
 */
#include "sun_moon.h"

#include <cmath>

#include "le_bytes.h"
#include "model_data.h"

namespace {

struct series {
  int harmonics;
  size_t record_size;
  size_t header_offset, header_start;  // header fields: block offset, series start
  int missing, corrupt;
};
const series kSun{8, 232, 24, 220, 42, 44};
const series kMoon{4, 136, 28, 236, 46, 48};

double fourier_eval(double t, const uint8_t* block, int harmonics) {
  const double w = hrz_get_f64(block + 4 * (2 * harmonics + 1));
  const double th = t * w;
  double v = hrz_get_f32(block);
  for (int k = 1; k <= harmonics; ++k)
    v += hrz_get_f32(block + 4 * k) * std::cos(k * th) +
         hrz_get_f32(block + 4 * (harmonics + k)) * std::sin(k * th);
  return v;
}

int position(const series& s, double t, double out[4]) {
  const uint8_t* h = hrz_model_data_areas()->header;
  const double start = hrz_get_f64(h + s.header_start);
  const int32_t count = hrz_get_i32(h + s.header_start + 8);
  const int32_t days = hrz_get_i32(h + s.header_start + 12);
  if (days <= 0) return s.missing;
  // The index stays a double until it is known to be below count, because casting an out-of-range
  // double to an integer is undefined.
  const double kd = std::trunc((t - start) / days);
  if (!(kd >= 0.0 && kd < count)) return s.missing;  // also refuses NaN
  const size_t off = hrz_get_u32(h + s.header_offset);
  const size_t k = static_cast<size_t>(kd);
  // The record must lie inside the image whatever the header says.
  if (off > kHrzImageSize || (k + 1) > (kHrzImageSize - off) / s.record_size) return s.missing;
  const uint8_t* rec = hrz_model_image() + off + k * s.record_size;
  // The check word is the record's last: 57 data words precede it for the Sun, 33 for the Moon.
  const size_t words = (s.record_size - 4) / 4;
  if (hrz_xor_le_words(rec, words) != hrz_get_u32(rec + 4 * words)) return s.corrupt;
  // 76 bytes per axis for the Sun (17 floats and a double), 44 for the Moon. The series takes the
  // full MJD, not the time since the record's start.
  const size_t block = (s.record_size - 4) / 3;
  for (int c = 0; c < 3; ++c) out[c] = fourier_eval(t, rec + c * block, s.harmonics);
  out[3] = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
  return 0;
}

}  // namespace

double hrz_fourier4_eval(double t, const uint8_t* block) { return fourier_eval(t, block, 4); }
double hrz_fourier8_eval(double t, const uint8_t* block) { return fourier_eval(t, block, 8); }
int hrz_moon_position(double t_tt, double out[4]) { return position(kMoon, t_tt, out); }
int hrz_sun_position(double t_tt, double out[4]) { return position(kSun, t_tt, out); }

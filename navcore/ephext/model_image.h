// The generator's model image (156,680 bytes, little-endian): header, the
// per-satellite radiation table, the short-period earth-orientation series,
// the model context (nutation series), the force-parameter and gravity-field
// blocks, the earth-orientation model and prediction records, and the Sun and
// Moon records. The build embeds one image; a test or a tool may name another
// file instead. Set at start-up; read by any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kHrzImageSize = 156680;
constexpr size_t kHrzImageHeaderSize = 256;
constexpr size_t kHrzRadiationSize = 1032;
constexpr size_t kHrzShortPeriodSize = 2280;
constexpr size_t kHrzContextSize = 63056;
constexpr size_t kHrzForceSize = 424;
constexpr size_t kHrzGravitySize = 1472;
constexpr size_t kHrzEopRecordSize = 360;
constexpr size_t kHrzPredictionSize = 112;

// The image in use (kHrzImageSize bytes): the built-in one unless an
// override is loaded.
const uint8_t* hrz_model_image();
// Loads the image file at path in place of the built-in one (null: back to
// the built-in one). 1, or 0 when the file cannot be read or is not
// kHrzImageSize bytes long (the image in use stays).
int hrz_model_image_override(const char* path);

// Working copies of the image's sections.
struct hrz_model_areas {
  uint8_t header[kHrzImageHeaderSize];
  uint8_t radiation[kHrzRadiationSize];
  uint8_t short_period[kHrzShortPeriodSize];
  uint8_t context[kHrzContextSize];
  uint8_t force[kHrzForceSize];
  uint8_t gravity[kHrzGravitySize];
  uint8_t eop[kHrzEopRecordSize];          // untouched when the image has none
  uint8_t prediction[kHrzPredictionSize];  // untouched when the image has none
};

// True when the XOR of the image's first (68,992 + 232 suns + 136 moons) / 4
// words is 0, the counts from the header. False for a null image or counts
// that reach past size bytes.
bool hrz_model_image_check(const uint8_t* image, size_t size);
// Copies the six fixed sections, then the earth-orientation record when the
// header names one (false when its check word is wrong) and the prediction
// record when the header names one. False for a null image or a record that
// lies past size bytes.
bool hrz_model_image_unpack(const uint8_t* image, size_t size, hrz_model_areas* areas);

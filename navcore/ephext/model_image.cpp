/*
 * Chooses between the built-in image and one loaded from a file, and checks and splits the bytes a
 * caller passes in. Checking and unpacking are separate passes that share no state, so a caller
 * needs both before relying on the data. Record positions and counts come from header words, and
 * each is compared with the image size before it leads to a read.
 */
#include "model_image.h"

#include <cstring>
#include <vector>

#include "le_bytes.h"
#include "port.h"
#include "vecmat.h"

extern const uint8_t kHrzBuiltinImage[];

namespace {

constexpr size_t kOffRadiation = 256;
constexpr size_t kOffShortPeriod = 1288;
constexpr size_t kOffContext = 3568;
constexpr size_t kOffForce = 66624;
constexpr size_t kOffGravity = 67048;
// The sections follow each other without gaps. Gravity ends at 67,048 + 1,472 = 68,520, which
// leaves 472 bytes, as many as the two optional records take together (360 + 112).
constexpr size_t kFixedEnd = 68992;

std::vector<uint8_t> g_override;

// True when the record of n bytes named by the header word at field lies
// inside the image.
bool record_at(const uint8_t* image, size_t size, size_t field, size_t n, size_t* off) {
  *off = hrz_get_u32(image + field);
  // Subtracting only after off <= size avoids wrap-around: with 156,680 bytes and n = 360 the last
  // accepted offset is 156,320.
  return *off != 0 && *off <= size && n <= size - *off;
}

}  // namespace

// A pointer into an override is good only until the next successful override call, which frees
// that buffer.
const uint8_t* hrz_model_image() {
  return g_override.empty() ? kHrzBuiltinImage : g_override.data();
}

int hrz_model_image_override(const char* path) {
  if (path == nullptr) {
    g_override.clear();
    return 1;
  }
  FILE* f = hrz_port_fopen(path, HRZ_MODE_READ);
  if (f == nullptr) return 0;
  // The spare byte exposes a longer file: it reads as 156,681 bytes and fails the length test.
  std::vector<uint8_t> buf(kHrzImageSize + 1);
  const size_t n = hrz_port_fread(f, buf.data(), buf.size());
  hrz_port_fclose(f);
  if (n != kHrzImageSize) return 0;
  buf.resize(kHrzImageSize);
  g_override.swap(buf);
  return 1;
}

bool hrz_model_image_check(const uint8_t* image, size_t size) {
  if (image == nullptr || size < kHrzImageHeaderSize) return false;
  // The counts are outside data: bound them by the image before summing.
  const int32_t suns = hrz_get_i32(image + 228), moons = hrz_get_i32(image + 244);
  if (suns < 0 || moons < 0) return false;
  // Two suns and one moon give 68,992 + 464 + 136 = 69,592 bytes, or 17,398 words.
  const uint64_t bytes =
      kFixedEnd + 232ull * static_cast<uint32_t>(suns) + 136ull * static_cast<uint32_t>(moons);
  if (bytes > size) return false;
  return hrz_xor_le_words(image, static_cast<size_t>(bytes / 4)) == 0;
}

// Copies as it goes, so a false return can leave the areas partly filled.
bool hrz_model_image_unpack(const uint8_t* image, size_t size, hrz_model_areas* a) {
  if (image == nullptr || a == nullptr || size < kFixedEnd) return false;
  std::memcpy(a->header, image, sizeof a->header);
  std::memcpy(a->radiation, image + kOffRadiation, sizeof a->radiation);
  std::memcpy(a->short_period, image + kOffShortPeriod, sizeof a->short_period);
  std::memcpy(a->context, image + kOffContext, sizeof a->context);
  std::memcpy(a->force, image + kOffForce, sizeof a->force);
  std::memcpy(a->gravity, image + kOffGravity, sizeof a->gravity);
  size_t off = 0;
  if (hrz_get_u32(image + 16) != 0) {
    if (!record_at(image, size, 16, kHrzEopRecordSize, &off)) return false;
    uint32_t words[kHrzEopRecordSize / 4];
    for (size_t k = 0; k < kHrzEopRecordSize / 4; ++k) words[k] = hrz_get_u32(image + off + 4 * k);
    // The record's 90th word holds the XOR of the 89 before it.
    if (hrz_xor_words(words, 89) != words[89]) return false;
    std::memcpy(a->eop, image + off, sizeof a->eop);
  }
  if (hrz_get_u32(image + 20) != 0) {
    if (!record_at(image, size, 20, kHrzPredictionSize, &off)) return false;
    std::memcpy(a->prediction, image + off, sizeof a->prediction);
  }
  return true;
}

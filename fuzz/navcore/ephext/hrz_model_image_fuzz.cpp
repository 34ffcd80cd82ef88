// Hostile model images through the checks, the unpacking, the start-up
// checks and the readers of the loaded data. Byte 0 bit 0 clear patches the
// built-in image with 12-byte records (4-byte offset, 8 bytes); set, the
// rest is the whole image. Bit 1 re-seals the XOR check word so that the
// readers see hostile contents that pass it.
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ephext/earth_orientation.h"
#include "ephext/environment.h"
#include "ephext/frame.h"
#include "ephext/le_bytes.h"
#include "ephext/model_data.h"
#include "ephext/nutation.h"
#include "ephext/precession.h"
#include "ephext/short_period.h"
#include "ephext/sun_moon.h"

#include "fuzz/navcore/scratch_dir.h"

namespace {

const std::string& image_path() {
  static const std::string p = fuzzscratch::scratch_dir("/tmp/hrzimgfuzzXXXXXX") + "image.bin";
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  hrz_model_image_override(nullptr);
  std::vector<uint8_t> img(hrz_model_image(), hrz_model_image() + kHrzImageSize);
  if (data[0] & 1) {
    img.assign(data + 1, data + size);
  } else {
    for (size_t i = 1; i + 12 <= size; i += 12) {
      const size_t off = hrz_get_u32(data + i) % (kHrzImageSize - 8);
      std::memcpy(&img[off], data + i + 4, 8);
    }
  }
  hrz_model_image_check(img.data(), img.size());
  auto areas = std::make_unique<hrz_model_areas>();
  hrz_model_image_unpack(img.data(), img.size(), areas.get());
  if (img.size() != kHrzImageSize) return 0;
  if (data[0] & 2) {
    hrz_put_u32(&img[252], 0);
    const int32_t suns = hrz_get_i32(&img[228]), moons = hrz_get_i32(&img[244]);
    const uint64_t bytes =
        68992ull + 232ull * static_cast<uint32_t>(suns) + 136ull * static_cast<uint32_t>(moons);
    if (suns >= 0 && moons >= 0 && bytes <= img.size()) {
      hrz_put_u32(&img[252], hrz_xor_le_words(img.data(), static_cast<size_t>(bytes / 4)));
    }
  }
  FILE* f = std::fopen(image_path().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(img.data(), 1, img.size(), f);
  std::fclose(f);
  if (hrz_model_image_override(image_path().c_str()) != 1) return 0;
  hrz_model_data_init();  // the readers run whatever it decides
  hrz_model_areas* md = hrz_model_data_areas();
  const double start = hrz_get_f64(md->header + 220);
  const double t = std::isfinite(start) && std::fabs(start) < 1e6 ? start + 100.25 : 55000.25;
  double v[4];
  hrz_sun_position(t, v);
  hrz_moon_position(t, v);
  hrz_precession_cache_reset();
  hrz_nutation_cache_reset();
  hrz_short_period_cache_reset();
  double x, y, u, l;
  hrz_eop_at(t, &x, &y, &u, &l, md->eop, md->header);
  double r[3] = {2e7, 1e7, 5e6}, ri[3];
  hrz_frame_convert(HRZ_TO_INTEGRATION, t, r, md, ri);
  hrz_env_out out;
  if (hrz_environment_at(0, 0, t, t + 0.25, 2.0, &out, md->eop, md->header) == 0)
    hrz_environment_at(t + 0.1, HRZ_ENV_ALL, 0, 0, 0, &out, md->eop, md->header);
  hrz_model_image_override(nullptr);
  return 0;
}

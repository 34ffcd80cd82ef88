#include "shell/link/fw_images.h"

#include "fw_config.h"
#include "shell/os/engine_cfg.h"

extern const uint8_t kFwImage0[];
extern const uint8_t kFwImage1[];
extern const uint8_t kFwImage2[];

fw_image fw_image_select(uint32_t chip_version, uint32_t chip_type) {
  static const uint8_t* const kBytes[fw_config::IMAGE_COUNT] = {kFwImage0, kFwImage1, kFwImage2};
  int place = 2;
  const char* label = "(default_latest version)E4";
  if (chip_version < 4 && chip_type == RUK_CHIP_TYPE) {
    place = chip_version == 2 ? 1 : chip_version == 3 ? 2 : 0;
    label = place == 1 ? "E3" : place == 2 ? "E4" : "E1/E2";
  }
  return {kBytes[place], fw_config::IMAGES[place].size, place, label};
}

uint16_t fw_header_word(const fw_image& image, int k) {
  if (k < 0 || k > 3 || image.size < FW_HEADER_BYTES) return 0;
  return static_cast<uint16_t>(image.bytes[2 * k] | (image.bytes[2 * k + 1] << 8));
}

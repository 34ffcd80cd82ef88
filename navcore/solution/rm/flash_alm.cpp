#include "solution/rm/flash_alm.h"

#include <cstring>

#include "shell/log/dbglog.h"

namespace {

uint8_t g_image[FLASH_ALM_SIZE];
// Rises with every change that may reach the blocks' bytes.
uint64_t g_blocks_version = 0;

bool in_range(size_t position, size_t length) {
  return position <= FLASH_ALM_SIZE && length <= FLASH_ALM_SIZE - position;
}

}  // namespace

// An access outside the image is refused with its line; the calling thread
// (the engine's) goes on.
size_t flash_alm_write(size_t position, size_t length, const void* source) {
  if (!in_range(position, length) || (source == nullptr && length != 0)) {
    rir_log(DBG_GPS, DBG_IF2, "FlasAlW", "%x,%x", static_cast<unsigned>(position), static_cast<unsigned>(length));
    return 0;
  }
  if (length) std::memcpy(g_image + position, source, length);
  if (length && position < FLASH_ALM_STATUS_AT) ++g_blocks_version;
  return length;
}

int flash_alm_read(size_t position, size_t length, void* destination) {
  if (!in_range(position, length) || (destination == nullptr && length != 0)) {
    rir_log(DBG_GPS, DBG_IF2, "FlasAlR", "%x,%x", static_cast<unsigned>(position), static_cast<unsigned>(length));
    return 0;
  }
  if (length) std::memcpy(destination, g_image + position, length);
  return 1;
}

void flash_alm_clear() {
  std::memset(g_image, 0, sizeof(g_image));
  ++g_blocks_version;
}

uint64_t flash_alm_blocks_version() { return g_blocks_version; }

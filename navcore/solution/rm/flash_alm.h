// Flash almanac image: a fixed 104224-byte image in memory of 56 blocks of
// 32 almanac records and a table of per-SV status entries, read and written
// by the satellite-data code at computed positions. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t FLASH_ALM_SIZE = 104224;
constexpr size_t FLASH_ALM_BLOCKS = 56, FLASH_ALM_BLOCK_LEN = 1860, FLASH_ALM_RECORD_LEN = 58;
constexpr size_t FLASH_ALM_STATUS_AT = FLASH_ALM_BLOCKS * FLASH_ALM_BLOCK_LEN;  // 2 bytes per SV

// Copies into the image; the length, or 0 for an access outside it
// ("FlasAlW"; nothing is written).
size_t flash_alm_write(size_t position, size_t length, const void* source);
// Copies out of the image; 1, or 0 for an access outside it ("FlasAlR";
// nothing is read).
int flash_alm_read(size_t position, size_t length, void* destination);
void flash_alm_clear();
// A count that changes with every write into the blocks (the image before
// the status table) and every clear: what is derived from the blocks alone
// holds while it stays the same.
uint64_t flash_alm_blocks_version();
// Position of record k (0..31, SV k + 1) of block b.
inline size_t flash_alm_record_at(size_t block, size_t k) {
  return FLASH_ALM_BLOCK_LEN * block + 4 + FLASH_ALM_RECORD_LEN * k;
}

// The navigation-message decoder's per-SV collection state: issues of data,
// the word buffers of subframes 1 to 3 with their first-copy and confirmed
// masks, completion flags, commit-pending flags and the almanac reference
// times. Cleared at session start (IODs 0x100, toa 0xFF: empty).
#pragma once

#include <cstdint>

struct navmsg_decoder_state {
  uint16_t iod[32][3];            // per SV, the IOD seen in subframes 1, 2, 3
  uint8_t alm_toa[32];            // toa (4096 s) of the almanac last taken
  uint16_t cur_iod[32];           // the IOD the word buffers belong to
  uint32_t words[32][3][8];       // words 3..10 of subframes 1..3
  uint16_t first_mask[32][3];     // bit 2 + (w - 3): word w received once clean
  uint16_t confirmed_mask[32][3]; // the same bit: a second identical copy came
  uint8_t have[32][3];            // subframe complete
  uint8_t commit_pending[32];
  uint8_t week_confirm;           // confirmations of the current week cycle
};

void navmsg_decoder_clear(navmsg_decoder_state* d);

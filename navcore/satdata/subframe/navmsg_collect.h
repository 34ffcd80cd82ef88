// Collection of one SV's ephemeris subframes 1 to 3 word by word until a
// consistent, plausible set exists, the week taken from subframe 1, and the
// test whether an almanac page brings a new almanac. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/subframe/decoder_state.h"
#include "solution/engine_ctx.h"

// The issue of data of subframe f (1..3) from its ten words (TLM first):
// word 8 bits 23..16 (subframe 1), word 3 (2), word 10 (3); 256 otherwise.
unsigned sf_get_iod(int f, const uint32_t words[10]);

struct navmsg_collect_in {
  int sv;                    // 1..32
  int subframe;              // 1..3
  uint16_t parity;           // bit k: word k + 1 failed parity
  const uint32_t* words;     // the ten words from the TLM word
  int32_t now;               // GPS seconds, 0 unknown
  uint32_t first_fix_tick;   // the filter's first fix, 0 before it
  const uint8_t* alm_slot;   // the SV's almanac slot (40 bytes), or null
};

// 1 when a complete set that needs no commit was confirmed (the caller
// stamps the slot time); 0 otherwise. gps_seconds (may be null) gets the
// GPS seconds of a week taken from subframe 1.
int navmsg_collect_eph_subframe(const navmsg_collect_in& in, navmsg_decoder_state* d,
                                ruk_sv_table* t, ruk_gps_time* g, ruk_fix_record* fix,
                                int32_t* gps_seconds);
// 1 when the almanac page of SV sv (words from the TLM word) is newer than
// the one last taken (its toa is then stored); alm_week gets the page's week.
// An unchanged page sets *unchanged and, for an SV marked unhealthy, returns
// the page's own health usability.
int navmsg_alm_page_check(int sv, const uint32_t words[10], uint8_t healthy, int16_t week,
                          double tow, uint8_t alm_toa[32], int16_t* alm_week, bool* unchanged);

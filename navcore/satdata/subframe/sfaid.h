// The subframe-aiding store: the newest words of every SV's subframes 1 to
// 3 with the telemetry word and hand-over flags, kept so that the engine can
// predict the next subframe an SV broadcasts and hand it to the chip ahead
// of time (data wipe-off on weak signals). Subframes 4 and 5 are not kept,
// so their aiding is skipped. Engine thread only.
#pragma once

#include <cstdint>

struct aa_table;
struct meas_set;
struct ruk_gps_time;
struct ruk_sky_table;
struct sfaid_store;

constexpr int SFAID_MAX_SVS = 11;

void sfaid_clear(sfaid_store* s);
// Run start: the store zeroed, cleared and armed (the NV image keeps no
// subframe-aiding pages to reload).
void sfaid_store_init(sfaid_store* s);
// Keeps the low 16 bits of a TLM word with the preamble 0x8B; 1 when it had it.
int sfaid_put_tlm(sfaid_store* s, uint32_t tlm);
void sfaid_put_how_flags(sfaid_store* s, uint32_t how);
// One clean subframe 1..3 of SV sv (1..32) received at `time` (GPS seconds):
// a new 2-hour block or a new issue of data wipes the SV's slot first.
void sfaid_put_eph_subframe(sfaid_store* s, int32_t time, int subframe, int sv, const uint32_t words[10]);
// Forgets SVs whose subframes belong to another 2-hour block, and the whole
// store after a week without news (time status above 3 only).
void sfaid_expire(sfaid_store* s, const ruk_gps_time* g);

// Parity of a 10-word subframe in place: each word becomes (parity << 24) |
// its 24 data bits (complemented after a word ending in 1); the HOW's last
// two data bits are chosen to end it in 00.
void gps_parity_encode(uint32_t words[10]);

// At most 11 SVs to aid, SV numbers in out[0..n); the count.
int sfaid_select_svs(uint8_t out[32], const meas_set* ms, const ruk_sky_table* sky, const aa_table* aa);

// One aiding record: the SV, the tick its subframe starts at and the ten
// words as 30-bit values (24 data bits << 6 | 6 parity bits).
struct sfaid_record {
  uint8_t sv;
  uint32_t tick;
  uint32_t words[10];
};
// The epoch's aiding: none unless the time status exceeds 10, then once in
// the middle of each subframe, the predicted next subframe of each selected
// SV whose words are held. The number of records written.
int sfaid_build(const ruk_gps_time* g, uint32_t now_tick, const meas_set* ms, const ruk_sky_table* sky,
                const aa_table* aa, sfaid_store* s, sfaid_record out[SFAID_MAX_SVS]);

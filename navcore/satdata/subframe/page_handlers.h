// What the SV table takes from subframe 4 and 5 pages: a new almanac with
// the SV's health, the health pages and the ionosphere/UTC page. Each takes
// the ten words of the page from the TLM word and the time now (GPS seconds,
// 0 unknown). Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/subframe/decoder_state.h"
#include "solution/engine_ctx.h"

// The store time at the head of an ephemeris or almanac slot.
int32_t sv_slot_time(const uint8_t* slot);
// SV index i's almanac is held, less than an hour old and says unusable.
bool sv_alm_says_unusable(const ruk_sv_table* t, int i, int32_t now);
// Drops SV index i's almanac when it is more than 100 s old.
void sv_drop_alm_if_stale(ruk_sv_table* t, int i, int32_t now);

void navmsg_accept_alm_page(int sv, int16_t alm_week, const uint32_t words[10], int32_t now,
                            navmsg_decoder_state* d, ruk_sv_table* t);
void navmsg_sf5_health_page(const uint32_t words[10], int32_t now, navmsg_decoder_state* d,
                            ruk_sv_table* t);
void navmsg_sf4_health_page(const uint32_t words[10], int32_t now, navmsg_decoder_state* d,
                            ruk_sv_table* t);
void navmsg_iono_utc_page(const uint32_t words[10], int32_t now, ruk_sv_table* t);

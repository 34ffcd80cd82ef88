// The SV table kept consistent after each epoch's subframes: collected
// broadcast ephemerides committed, held data that is too old or dated in the
// future expired, refresh from the stored records and fill from the
// ephemeris extension. Times are GPS seconds (week x 604800 + time of week),
// 0 unknown. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/subframe/decoder_state.h"
#include "solution/engine_ctx.h"

void svtable_commit_ephemerides(int32_t now, navmsg_decoder_state* d, ruk_sv_table* t);
// Marks what has aged out (only when now > 0); tick is the engine's ms.
void svtable_age_check(int32_t now, uint32_t tick, ruk_sv_table* t);
// Removes what the age check marked.
void svtable_expire(navmsg_decoder_state* d, ruk_sv_table* t);
// Refresh from the assistance data store and fill from the extension; both
// take nothing while neither source holds data for the SVs.
void navmsg_store_subframe(navmsg_decoder_state* d, int32_t now, const ruk_sky_table* sky,
                           ruk_sv_table* t);
void svtable_fill_from_extension(int32_t now, const ruk_sky_table* sky, navmsg_decoder_state* d,
                                 ruk_sv_table* t);
// Seconds of life left of an ephemeris stored at `stored` (its 24 words):
// fit interval 21600 s with the fit-interval flag, 14400 s without, 900 s
// when all six harmonic terms are zero.
int32_t eph_remaining_life(int32_t now, int32_t stored, const uint32_t words[24]);

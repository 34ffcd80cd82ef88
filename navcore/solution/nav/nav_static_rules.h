// Static-mode pseudorange rules of the measurement model: short lists of
// suspect SVs kept from epoch to epoch while the receiver is static, the
// exclusion codes they give (by raising a pseudorange's variance) or the
// withdrawal of a pseudorange, the tracking of a per-channel pseudorange
// offset from reflected signals, and the checks of starts with three or
// four pseudoranges. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_sv_table;
struct sv_state_table;

constexpr float kNavExcludeVar = 3e8f;

// Raises channel k's pseudorange variance to v with code c when it is in
// use and below v (the added variance grows by the difference).
void nav_chan_raise(nav_epoch_work* w, int k, float v, uint8_t code);
// Withdraws channel k's pseudorange (and its Doppler).
void nav_chan_withdraw(nav_epoch_work* w, int k, bool with_doppler);
// Empties the suspect lists (SV slots 255).
void nav_static_rules_init(ruk_nav_filter_state* f);
// The rules of one epoch, after the clock screening; P epochs per second.
void nav_static_rules(const sv_state_table* orbits, const ruk_sv_table* sv, uint32_t epochs_per_second,
                      ruk_nav_filter_state* f, nav_epoch_work* w);

// Snapshot fix: position, clock bias (and in free-time mode the time-tag
// error) from one epoch's pseudoranges, velocity and drift from its Dopplers,
// by least squares as sequential scalar updates on a small U-D problem; and
// the test that marks SVs seen in nearly the same direction.
// Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_sv_table;
struct sv_state_table;

// Runs the snapshot fix on the epoch's channels from w->pvt as the starting
// point. On success (1) the solution replaces the position, velocity, clock
// bias and drift of w->pvt and the position is marked held; on failure (0)
// w->pvt is unchanged. marks (may be null) lists SVs (by SV - 1) to leave out.
int nav_snapshot_fix(const sv_state_table* orbits, const ruk_sv_table* sv, const uint8_t* marks,
                     ruk_nav_filter_state* f, nav_epoch_work* w);

// Cosines between the horizontal direction differences of n (3 or 4) SVs
// given as (cos, sin) pairs; returns the number of cosines written to out.
int geometry_cosines(const float dirs[][2], float* out, int n);
// 0 when the directions of the (at most four) SVs in az/el (degrees) are
// degenerate: largest cosine above 0.98 with the smallest above 0.93.
int snap_geometry_check(const float* az_deg, const float* el_deg, int n);

// Same-direction test, modes 0..2: in every cluster of channels whose
// directions lie within the mode's limits all but the highest are marked
// (marks by channel). Returns the number marked.
int nav_mark_same_direction_svs(int mode, const float* az_deg, const float* el_deg,
                                const uint8_t* listed, uint8_t* marks);
// Wraps an integer angle into -180..180.
int wrap_deg_int(int angle);

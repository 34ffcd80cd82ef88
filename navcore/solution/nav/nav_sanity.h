// Position sanity of the navigation filter's epoch: before the first fix a
// solution that nothing holds restarts the filter; the solution is compared
// with the stored last position (a jump countdown and a stale mark); a large
// time residual with weak geometry marks the time as suspect. Engine thread
// only.
#pragma once

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;

// Reset reason of a first solution without a position to hold it.
constexpr uint32_t NAV_RESET_UNHELD = 93;

void nav_position_sanity(ruk_nav_filter_state* f, nav_epoch_work* w);

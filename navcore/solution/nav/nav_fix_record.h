// Fix record output of the navigation filter, and the session records the
// filter starts from: the navigation configuration defaults and the fix
// record initialisation. Engine thread only.
#pragma once

#include <cstdint>

#include "solution/nav/nav_epoch.h"

struct ruk_nav_filter_state;
struct ruk_fix_record;
struct ruk_nav_config;
struct ruk_gps_time;
struct ruk_sky_table;

// Copies the epoch's solution into the fix record with the output smoothing
// of speed and heading and the static-navigation hold.
void nav_write_fix_record(const nav_epoch_work* w, ruk_nav_filter_state* f, ruk_fix_record* fix,
                          float static_threshold);
// Elevation and azimuth (whole degrees) of every channel's SV with a known
// direction into the sky table; the sky becomes valid.
void nav_sky_from_channels(const nav_epoch_work* w, ruk_sky_table* sky);
// The fix record's solution as a nav_pvt, and back.
void fix_record_get_pvt(const ruk_fix_record* fix, nav_pvt* p);
void fix_record_put_pvt(const nav_pvt* p, ruk_fix_record* fix);

// Configuration defaults with the stored clock drift and its uncertainty;
// search_ppb is the oscillator's clock search range.
void nav_config_session_defaults(const ruk_gps_time* t, int32_t search_ppb, uint8_t option1,
                                 uint8_t osc_mode, ruk_nav_config* n);
// Initial fix record from the GPS time, the configuration and the last
// stored position (accepted when recent enough).
void nav_fix_record_init(ruk_gps_time* t, const ruk_nav_config* n, ruk_fix_record* fix);

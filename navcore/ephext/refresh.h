// The polar-motion offset refresh: a search over candidate offset pairs (x,
// y in arcseconds, added to the modelled polar motion) that minimises the
// distance between orbits propagated from one archive slot to the next and
// the broadcast positions of that next slot, one satellite per step; the
// winning offsets re-express the archive and are saved in block A. Also the
// conversion of predicted elements to the broadcast-style integer fields.
// Generator thread, except the saved-block and element-conversion calls.
#pragma once

#include <cstdint>

#include "arc_select.h"
#include "archive_file.h"
#include "sv_elements.h"

// In-memory copies of the archive's saved blocks A (offsets) and B (refresh
// state: state byte, flags byte with bit 7 refreshed and low 4 bits the
// remaining search iterations).
hrz_arc_block_a* hrz_block_a();
hrz_arc_block_b* hrz_block_b();

struct hrz_pm_search {
  uint8_t active, accepted, changed, iterations, wide, best;
  float centre_x, centre_y, mean_error;
  float x_plus, x_minus, y_plus, y_minus;
  int8_t evaluated;
  float cand_x[5], cand_y[5], sums[5];
  hrz_refresh_list list;
};
const hrz_pm_search& hrz_refresh_state();

// Blocks A and B in memory and the search state cleared, evaluated -1.
void hrz_refresh_reset();
bool hrz_refresh_due(hrz_refresh_list* list);
bool hrz_refresh_select(hrz_refresh_list* list);
void hrz_refresh_start(const hrz_refresh_list* list);
int hrz_refresh_evaluate_next();
int hrz_refresh_candidates(int wide, float x[5], float y[5]);
bool hrz_refresh_choose();
void hrz_refresh_apply();
bool hrz_refresh_accept();
bool hrz_refresh_iteration_done();
bool hrz_refresh_finished();
bool hrz_refresh_active();
void hrz_refresh_stop();
void hrz_refreshed_set();
void hrz_refreshed_clear();
bool hrz_refreshed_get();

bool hrz_arc_consistent(int sv, int newest_index, const hrz_arc_record* rec);
bool hrz_arc_prediction_error(int sv, int newest_index, const hrz_arc_record* rec, float x,
                              float y, double* error_out);
bool hrz_slot_reexpress(hrz_arc_entry* slot, float x, float y);
bool hrz_archive_reexpress(float x, float y);
void hrz_offsets_store(float x, float y, int32_t T);

// Broadcast-style integer fields of the predicted-ephemeris record.
struct hrz_eph_fields {
  uint16_t week;      // modulo 1024
  uint16_t toe;       // seconds of week / 16
  uint16_t af1;       // low 16 bits of af1 x 2^43
  uint32_t af0;       // af0 at toe x 2^31, 22 bits
  int32_t M0, omega0, i0, omega;  // semicircles x 2^31
  uint32_t e;         // x 2^33
  uint32_t sqrt_a;    // x 2^19
  int32_t toc;        // GPS seconds of the clock terms
};
struct hrz_clock_terms {
  int32_t toc;  // GPS seconds
  double af0, af1, af2;
};
void hrz_elements_to_fields(const hrz_sv_elements& el, const hrz_clock_terms& clock,
                            hrz_eph_fields* out);

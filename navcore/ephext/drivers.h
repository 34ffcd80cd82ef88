// The propagation drivers: an orbit found from two archived positions an
// hour apart, refined against every position sample of the arc by batch
// least squares on the variational equations (nine empirical radiation
// accelerations), and integrated forward in 2-hour steps whose position
// polynomials become the prediction's segments. The extension run starts or
// continues a satellite's prediction; the short run propagates one archive
// slot for the offset refresh. Generator thread only: not re-entrant.
#pragma once

#include <cstdint>

#include "archive_file.h"
#include "store_file.h"

// The code of the last failing step of a run (0 while it succeeds): 22 a
// parameter table that does not match, 23 a zero step from the integrator,
// 81 an observation residual past 100 m radial, 500 m along-track or 100 m
// cross-track, 90 more than 149 steps, 91 a last grid epoch off the hour,
// 93 a run end off a 2-hour boundary; other codes come from the models.
int32_t hrz_prop_status();

// Starts a prediction from rec's selected arc (cont 0) or continues the
// stored one (cont 1) by days; the new segments and the fitted parameters
// are left in ws (count 0 first). kind1: the arc is a single ephemeris.
// 1, or 0 with the code in hrz_prop_status.
int hrz_propagate_extend(int sv, hrz_arc_record* rec, hrz_sv_workspace* ws, int cont, int kind1,
                         double days);
// Fits an orbit to the slot's eight positions and propagates it to the
// slot's time + 2 h + hours; seg_out receives the last 2-hour step's rows
// (11 coefficients each). 1, or 0.
int hrz_propagate_full(int sv, const hrz_arc_entry& slot, double seg_out[3][kHrzSegmentCoeffs],
                       double hours);

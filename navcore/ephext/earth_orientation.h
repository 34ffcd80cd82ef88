// Earth orientation parameters at an epoch: polar motion, UT1 - UTC and
// GPS - UTC from the model image's Fourier model of the parameters or, past
// its end, its Bulletin A prediction, with the short-period series and the
// zonal tides of UT1 added; the polar-motion offsets. Epochs are MJD.
#pragma once

#include <cstdint>

// UT1 - UT1R from the 41-term zonal-tide series, in milliseconds.
double hrz_ut1_zonal_tides(double t);
// c0 + sum over k = 1..6 of a_k cos(k t w) + b_k sin(k t w).
double hrz_eop_series_eval(double t, double c0, const double a[6], const double b[6], double w);
// From the 360-byte model record: x and y in radians, UT1 - UTC and GPS -
// UTC in days. Returns 0.
int hrz_eop_from_model(double t, double* x, double* y, double* ut1_utc, double* leap,
                       const uint8_t* model);
// The same from the 112-byte prediction record.
int hrz_eop_predict(double t, double* x, double* y, double* ut1_utc, double* leap,
                    const uint8_t* prediction);
// The parameters at t with the polar-motion offsets added: 0, or 49 (outputs
// untouched) before the model's start. The prediction record and the
// short-period series come from the loaded model data. Holds generator
// lock 4.
int hrz_eop_at(double t, double* x, double* y, double* ut1_utc, double* leap, const uint8_t* model,
               const uint8_t* header);
// Polar-motion offsets in arcseconds (default 0); any thread.
void hrz_set_pm_offsets(float x, float y);
float hrz_get_pm_offset_x();
float hrz_get_pm_offset_y();
// The last hrz_eop_at's model and final (offset) polar motion, arcseconds.
struct hrz_eop_last {
  double model_x, model_y, final_x, final_y;
};
hrz_eop_last hrz_eop_last_values();

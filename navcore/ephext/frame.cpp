/*
 * Rotates vectors from the integration frame by precession, nutation and Earth rotation in that
 * order, or back by the transposes in reverse order. The first function builds the matrices for
 * its epoch; the second gets them from the caller. Each takes a lock of its own.
 */
#include "frame.h"

#include "earth_orientation.h"
#include "nutation.h"
#include "port.h"
#include "precession.h"
#include "sidereal.h"
#include "vecmat.h"

namespace {

constexpr double kTtMinusGps = 5.924074074074074e-4;  // 51.184 s in days

}  // namespace

int hrz_frame_convert(int mode, double t, double r_earth[3], const hrz_model_areas* md,
                      double r_int[3]) {
  hrz_gen_lock lock(HRZ_LOCK_FRAME);
  double xp, yp, ut1_utc, gps_utc;
  int rc = hrz_eop_at(t, &xp, &yp, &ut1_utc, &gps_utc, md->eop, md->header);
  if (rc != 0) return rc;
  const double tt = t + kTtMinusGps;
  double P[9], N[9], eqeq;
  hrz_precession_cached(0, 5.0, tt, P);
  rc = hrz_nutation_cached(2, 2.0, tt, N, &eqeq, md->context);
  if (rc != 0) return rc;
  // t is in days, so both offsets must be days too.
  const double theta = hrz_sidereal_angle(0, t - gps_utc + ut1_utc, tt, 0.0, eqeq);
  double W[9];
  hrz_earth_rotation_matrix(theta, xp, yp, W);
  double a[3], b[3];
  // The mode decides which array is input and which is output. Any other value writes neither and
  // still returns 0.
  if (mode == HRZ_TO_EARTH_FIXED) {
    hrz_mat3_apply(r_int, P, a);
    hrz_mat3_apply(a, N, b);
    hrz_mat3_apply(b, W, r_earth);
  } else if (mode == HRZ_TO_INTEGRATION) {
    hrz_mat3_apply_transposed(r_earth, W, a);
    hrz_mat3_apply_transposed(a, N, b);
    hrz_mat3_apply_transposed(b, P, r_int);
  }
  return 0;
}

int hrz_frame_to_pseudo_inertial(double t, const double P[9], const double N[9], double theta,
                                 const double W[9], const double r[3], const double v[3],
                                 double r_out[3], double v_out[3]) {
  if (t < 50000.0) return 33;
  hrz_gen_lock lock(HRZ_LOCK_PSEUDO_INERTIAL);
  double R[9], NP[9], WNP[9], M[9];
  // W already contains the turn by theta, and R takes it out again. v gets the same M as r, with
  // no term for the Earth's spin.
  hrz_rotation_matrix(3, -theta, R);
  hrz_mat3_mul(N, P, NP);
  hrz_mat3_mul(W, NP, WNP);
  hrz_mat3_mul(R, WNP, M);
  hrz_mat3_apply(r, M, r_out);
  hrz_mat3_apply(v, M, v_out);
  return 0;
}

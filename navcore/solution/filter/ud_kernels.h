// U-D factorised covariance kernels (P = U D U^T, U unit upper triangular):
// the Bierman scalar measurement update with an innovation gate, the
// Agee-Turner rank-one update and the operations the filter builds on them.
// Storage is packed by columns of the upper triangle, 1-based: element (i, j),
// i <= j, at index j(j-1)/2 + i (array slot index - 1); (j, j) holds D_j. An
// augmented factor appends column n + 1: the n state corrections, then the
// last residual. State arguments `k` are 0-based. Single precision, with the
// sums stated as double. Engine thread only.
#pragma once

#include <cstdint>

constexpr float kUdTiny = 6e-38f;

inline unsigned ud_index(unsigned i, unsigned j) { return j * (j - 1) / 2 + i - 1; }
inline unsigned ud_size(unsigned n) { return n * (n + 1) / 2; }

// Copies the n(n+1)/2 factor values and clears the n + 1 appended ones.
void ud_augment(const float* factor, unsigned n, float* out);
// Bierman update of the augmented factor by the row h (n values followed by
// the measured residual z) with variance r. f and g are n + 1 work values;
// on return g holds the unnormalised gain and f[n] the normalised innovation.
// With threshold >= 0 an innovation nu with nu^2 > threshold * alpha is
// refused: alpha < 0 and nothing changed. With threshold > 0 the state
// corrections in column n + 1 take the update. A non-finite h, z or r is
// refused the same way.
void ud_meas_update(float* aug, unsigned n, float r, const float* hz, float* f, float* g,
                    float* alpha, float threshold);
// Innovation variance r + h P h^T; negated when nu^2 > threshold * alpha.
void ud_innov_var(const float* factor, const float* h, unsigned n, float r, float nu,
                  float threshold, float* alpha);
// P + c v v^T over the leading n states (c > 0 only); v is overwritten.
// status: 0, j (1-based) when D_j would turn negative, -1 when degenerate.
void ud_rank1_update(float* factor, unsigned n, float c, float* v, int* status);
// Applies the transition I + q e_c e_r^T per listed entry: block b has column
// columns[b] (1-based) and counts[b] (row, value) pairs taken in turn from
// rows[] and values[].
void ud_apply_transition(float* factor, unsigned n, const float* values, const uint8_t* rows,
                         const uint8_t* counts, const uint8_t* columns, unsigned blocks);
// Variances of states k .. k + m - 1.
void ud_variances(const float* factor, unsigned n, unsigned k, unsigned m, float* out);
// Variances of states k..k+2 along the rows of R and the covariance of the
// first two rotated axes (returned).
float ud_cov3_rotated(const float* factor, unsigned n, unsigned k, const float rot[3][3],
                      float out[3]);
// Adds q to the variance of states k .. k + m - 1; failures counted.
void ud_add_state_noise(float q, unsigned k, unsigned m, float* factor, int* failures);
// Sets the variance of each state whose target is positive.
void ud_set_variances(unsigned n, const float* targets, float* factor);

// A scalar pseudo-measurement on one state or a direction of three.
struct ud_constraint {
  uint8_t active;
  uint32_t enabled;
  uint8_t status;
  double reference;
  float variance;
  float residual;
  float threshold;
  float output;
  float angle;  // direction of the horizontal pair (rad)
};

// Pulls state k towards value - prediction with the given variance.
void ud_constrain_state(unsigned k, double value, double prediction, float variance, float* aug,
                        unsigned n, uint16_t* counter);
void ud_constraint_update(unsigned k, double value, ud_constraint* c, float* aug, unsigned n,
                          uint16_t* counter);
// h = -dir over states k..k+2.
void ud_constraint_update3(unsigned k, double value, ud_constraint* c, float* aug, unsigned n,
                           uint16_t* counter, const float dir[3]);
// Horizontal pair: position (lat, lon) against reference lat (c->reference)
// and lon (ref_lon); coeff holds the north row (3) then the east row (3) over
// states k..k+2.
void ud_constraint_update_horizontal(unsigned k, const double pos[2], double ref_lon,
                                     const float coeff[6], ud_constraint* c, float* aug,
                                     unsigned n, uint16_t* counter);

float variance_term(float a, float b, bool flag);

// Clock-drift scaling of the channel values: the ratio a / b (0 < b < 5)
// scales the drift vector g and moves each flagged channel's value by the
// channel's projection (drift_scale_channel) less the scaled offset.
void drift_scale_apply(float a, float b, bool enable, double offset, bool apply, unsigned n,
                       const uint8_t* channel_flags, const float* channel_scales, float g[3],
                       float (*channel_vectors)[3], double* channel_values);
// Projects x against g with scale s; returns (x + y).g / 2 and replaces x by y.
float drift_scale_channel(const float g[3], float s, float x[3]);

// Small vector, matrix and angle routines shared by the navigation filter and
// the satellite-data code. Single-precision forms round every intermediate
// product to float; square roots are taken in double and rounded back.
// Matrices are 3x3 row-major. Pure functions, any thread.
#pragma once

#include <cstdint>

float vec_dot_f(const float* a, const float* b, unsigned n);
double vec_dot(const double* a, const double* b, unsigned n);
void vec_sub_f(float* out, const float* a, const float* b, unsigned n);
void vec_sub(double* out, const double* a, const double* b, unsigned n);
// Squared distance of two double vectors, each difference and square in float.
float vec_dist2_f(const double* a, const double* b, unsigned n);
double vec_dist2(const double* a, const double* b, unsigned n);
float vec_norm_f(const float* a, unsigned n);
double vec_norm(const double* a, unsigned n);
double vec_distance(const double* a, const double* b, unsigned n);
void vec_scale_f(float* a, float s, unsigned n);
void vec_scale(double* a, double s, unsigned n);
void vec_fill_i32(int32_t* a, int32_t value, unsigned n);
float vec_sum_f(const float* a, unsigned n);
double vec_sum(const double* a, unsigned n);

void mat3f_mul_vec3f(const float v[3], const float m[9], float out[3]);
void mat3f_mul_vec3(const double v[3], const float m[9], double out[3]);
void mat3_mul_vec(const double v[3], const double m[9], double out[3]);
// A double vector into the local frame of the rotation m (see ned_matrix).
void ned_rotate(const float m[9], const double v[3], double out[3]);

// One-step wraps: a value more than one turn out stays out by the rest.
void wrap_deg180(float* deg);
void fold_latitude(double* rad);
void wrap_rad_pi(double* rad);

constexpr float kRadToDeg = 57.29578f;

/*
 * Computes the ionospheric delay of a signal from a grid of vertical delays, holding no state of
 * its own. sbas_iono_delay takes a pierce point, finds the surrounding cell, turns each corner
 * into a band and number for the caller's lookup, and interpolates between the values.
 * sbas_pierce_point supplies that point but works in radians, while the cell and delay functions
 * take degrees, so the caller converts in between.
 */
#include "satdata/sbas/sbas_iono.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

// NaN fails both comparisons, so it is refused along with values outside the domain of asin.
bool unit_range(double s) { return s >= -1.0 && s <= 1.0; }

// Latitudes of a band column: 0 the 23 of -55..55, 1 with the 65 and 75
// rows, 2 with the north 85 row too, 3 with the south -85 row too.
int column_lats(int kind, int out[28]) {
  // The south to north order is what fixes the numbering in sbas_igp_index. The longest column has
  // 23 + 4 + 1 = 28 entries, the size of the array.
  int n = 0;
  if (kind == 3) out[n++] = -85;
  if (kind != 0) { out[n++] = -75; out[n++] = -65; }
  for (int l = -55; l <= 55; l += 5) out[n++] = l;
  if (kind != 0) { out[n++] = 65; out[n++] = 75; }
  if (kind == 2) out[n++] = 85;
  return n;
}

int column_kind(int col, int lon) {
  // Bands start at multiples of 40 degrees from -180, so an odd column lies on a longitude that is
  // not a multiple of 10, where the rows beyond 55 degrees are absent.
  if (col & 1) return 0;
  if (lon == -180 || lon == -90 || lon == 0 || lon == 90) return 2;
  if (lon == -140 || lon == -50 || lon == 40 || lon == 130) return 3;
  return 1;
}

// Rounds toward minus infinity, unlike integer division: -7 with step 5 gives -10, so western and
// southern points fall in the right cell.
int floor_to(double x, int step) { return static_cast<int>(std::floor(x / step)) * step; }

int wrap_lon(int lon) {
  // The second modulo handles negative remainders: -190 becomes 170, and 180 becomes -180.
  lon = ((lon + 180) % 360 + 360) % 360 - 180;
  return lon;
}

}  // namespace

int sbas_pierce_point(double lat, double lon, double el, double az, double* lat_pp,
                      double* lon_pp) {
  *lat_pp = *lon_pp = 0.0;
  const double s1 = SBAS_IONO_RATIO * std::cos(el);
  if (!unit_range(s1)) return 0;
  // The angle at the earth's centre between receiver and pierce point; it is 0 for a signal from
  // the zenith, which puts the point at the receiver itself.
  const double psi = kPi / 2 - el - std::asin(s1);
  const double s2 = std::sin(lat) * std::cos(psi) + std::cos(lat) * std::sin(psi) * std::cos(az);
  if (!unit_range(s2)) return 0;
  const double phi = std::asin(s2);
  const double c = std::cos(phi);
  if (c == 0.0) return 0;
  const double s3 = std::sin(psi) * std::sin(az) / c;
  if (!unit_range(s3)) return 0;
  *lat_pp = phi;
  *lon_pp = lon + std::asin(s3);
  return 1;
}

// The half-period edge depends on the sign: with period 360, 180 gives -180 but -180 gives 180.
// Inside the range, 190 gives -170.
float angle_wrap(float angle, float period) {
  const float h = period / 2;
  if (angle >= 0) return std::fmod(angle + h, period) - h;
  return std::fmod(angle - h, period) + h;
}

int sbas_igp_index(int lat, int lon, int* band, int* index) {
  *band = *index = 0;
  lon = wrap_lon(lon);
  if (lon % 5 != 0) return 0;
  const int b = (lon + 180) / 40;
  const int col = ((lon + 180) - 40 * b) / 5;
  int n = 0;
  // Earlier columns of the band add their full length, then the row counts within its own column.
  // For latitude 0, longitude -175: column 0 adds 28, the row is the 12th, so the number is 40 in
  // band 0.
  for (int c = 0; c <= col; ++c) {
    int lats[28];
    const int k = column_lats(column_kind(c, -180 + 40 * b + 5 * c), lats);
    if (c < col) {
      n += k;
      continue;
    }
    for (int i = 0; i < k; ++i) {
      if (lats[i] != lat) continue;
      *band = b;
      *index = n + i + 1;
      return 1;
    }
  }
  return 0;
}

int sbas_igp_cell(double lat_pp, double lon_pp, int lat[4], int lon[4]) {
  const double lo = angle_wrap(static_cast<float>(lon_pp), 360.0f);
  const double alat = std::fabs(lat_pp);
  int size = 5;
  int la0, la1, lo0, lo1;
  if (alat <= 75.0) {
    // 5-degree cells up to 55 degrees, then 10-degree rows at 5 + 10 n.
    size = alat <= 55.0 ? 5 : 10;
    // The wide rows lie at odd multiples of 5, so the latitude is shifted by 5 around the
    // rounding: -57 becomes -62, then -70, then -65, giving the cell -65 to -55.
    la0 = size == 5 ? floor_to(lat_pp, 5) : floor_to(lat_pp - 5.0, 10) + 5;
    la1 = la0 + size;
    lo0 = floor_to(lo, size);
    lo1 = lo0 + size;
    lat[0] = lat[2] = la0;
    lat[1] = lat[3] = la1;
    lon[0] = lon[1] = lo0;
    lon[2] = lon[3] = lo1;
  } else {
    // The polar rows: IGPs every 90 degrees, from 180 W in the north and
    // 140 W in the south.
    size = 90;
    const int off = lat_pp > 0 ? 0 : 40;
    lo0 = floor_to(lo - off, 90) + off;
    lo1 = lo0 + 90;
    const int row = lat_pp > 0 ? 85 : -85;
    const int edge = lat_pp > 0 ? 75 : -75;
    if (alat <= 85.0) {
      lat[0] = lat[2] = lat_pp > 0 ? edge : row;
      lat[1] = lat[3] = lat_pp > 0 ? row : edge;
    } else {
      // Beyond 85 degrees both rows coincide, and the interpolation refuses such a cell because
      // its latitude difference is 0.
      lat[0] = lat[1] = lat[2] = lat[3] = row;
    }
    lon[0] = lon[1] = lo0;
    lon[2] = lon[3] = lo1;
  }
  // The eastern edge can come out as 180, which the grid numbers as -180.
  for (int i = 0; i < 4; ++i) lon[i] = wrap_lon(lon[i]);
  return size;
}

bool sbas_iono_cell_interp(double lat_pp, double lon_pp, const int lat[4], const int lon[4],
                           const sbas_igp_value v[4], double* delay, double* var) {
  *delay = *var = 0.0;
  const double dlat = lat[1] - lat[0];
  // Wrapping handles the cell across the date line: from 175 to -180 the raw difference is -355,
  // which becomes 5.
  double dlon = angle_wrap(static_cast<float>(lon[2] - lon[0]), 360.0f);
  if (dlat == 0.0 || dlon == 0.0) return false;
  if (dlon < 0) dlon += 360.0;
  const double x = angle_wrap(static_cast<float>(lon_pp - lon[0]), 360.0f) / dlon;
  const double y = (lat_pp - lat[0]) / dlat;
  double w[4] = {0, 0, 0, 0};
  int missing = -1, count = 0;
  for (int i = 0; i < 4; ++i) {
    if (v[i].valid) ++count;
    else missing = i;
  }
  if (count == 4) {
    w[0] = (1 - x) * (1 - y);
    w[1] = (1 - x) * y;
    w[2] = x * (1 - y);
    w[3] = x * y;
  } else if (count == 3) {
    // Coordinates from the right-angle corner opposite the missing one.
    const double xs = (missing == 0 || missing == 1) ? 1 - x : x;
    const double ys = (missing == 0 || missing == 2) ? 1 - y : y;
    // Outside the triangle a weight would turn negative and the result would be an extrapolation,
    // so the point is refused.
    if (xs < 0 || ys < 0 || xs + ys > 1.0) return false;
    static const int kVertex[4] = {3, 2, 1, 0};  // corner opposite each missing one
    static const int kAlongX[4] = {1, 0, 3, 2};  // neighbour along the longitude
    static const int kAlongY[4] = {2, 3, 0, 1};  // neighbour along the latitude
    // With the north-east corner missing, x = 0.2 and y = 0.3 give the south-west corner 0.5, the
    // south-east 0.2 and the north-west 0.3.
    w[kVertex[missing]] = 1 - xs - ys;
    w[kAlongX[missing]] = xs;
    w[kAlongY[missing]] = ys;
  } else {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    // Skipping zero weights keeps a non-finite value at an unused corner out of the sums, since 0
    // times NaN is still NaN.
    if (w[i] == 0.0) continue;
    *delay += w[i] * v[i].delay;
    *var += w[i] * v[i].var;
  }
  return true;
}

bool sbas_iono_delay(double lat_pp, double lon_pp, sbas_igp_lookup lookup, void* grid,
                     double* delay, double* var) {
  *delay = *var = 0.0;
  if (lat_pp < -75.0 || lat_pp > 75.0) return false;
  int lat[4], lon[4];
  sbas_igp_cell(lat_pp, lon_pp, lat, lon);
  sbas_igp_value v[4];
  for (int i = 0; i < 4; ++i) {
    int band, index;
    v[i] = sbas_igp_value{0, 0.0f, 0.0f};
    // A corner that is not a grid point is never looked up and stays invalid, so it counts as
    // missing in the interpolation.
    if (sbas_igp_index(lat[i], lon[i], &band, &index)) v[i] = lookup(grid, band, index);
  }
  return sbas_iono_cell_interp(lat_pp, angle_wrap(static_cast<float>(lon_pp), 360.0f), lat,
                               lon, v, delay, var);
}

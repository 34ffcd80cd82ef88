/*
 * Turns a datum index into the ellipsoid constants and the shift from WGS 84 that an output
 * position needs. Compact source tables are expanded once into full arrays indexed by ellipsoid
 * and by datum, and the lookups read those arrays. Selecting a datum fills a caller's record, with
 * the user datum taken from the NV store instead of the tables. Setting one checks the index and
 * stores it in the navigation configuration without filling a record.
 */
#include "solution/datum.h"

#include <cmath>
#include <cstring>

#include "satdata/nvrec.h"
#include "solution/engine_ctx.h"

namespace {

// Semi-major axis in metres and inverse flattening; the other constants are derived from these
// two.
struct ellipsoid_def {
  double a, inv_f;
};

// The row position is the ellipsoid index used by kMap and by the default of 17, so rows must not
// be reordered. The last row, 22, is WGS 84, to which out-of-range lookups fall back.
const ellipsoid_def kEllipsoids[ELLIPSOID_COUNT] = {
    {6377563.396, 299.3249646}, {6377340.189, 299.3249646}, {6378160.0, 298.25},
    {6377483.865, 299.1528128}, {6377397.155, 299.1528128}, {6378206.4, 294.9786982},
    {6378249.145, 293.465},     {6377276.345, 300.8017},    {6377298.556, 300.8017},
    {6377301.243, 300.8017},    {6377295.664, 300.8017},    {6377304.063, 300.8017},
    {6377309.613, 300.8017},    {6378155.0, 298.3},         {6378200.0, 298.3},
    {6378270.0, 297.0},         {6378160.0, 298.247},       {6378388.0, 297.0},
    {6378245.0, 298.3},         {6378137.0, 298.257222101}, {6378160.0, 298.25},
    {6378135.0, 298.26},        {6378137.0, 298.257223563},
};

// Datum shifts from WGS 84 to the local datum (m). Only the rows whose
// values the receiver's datum list gives are filled: 1, 2, 4, 5, 221 and
// 222 from that list; rows 0, 3, 219 and 220 are zero by definition. Every
// other row is still open and stays zero (no shift).
struct shift_row {
  int d;
  double dx, dy, dz;
};
const shift_row kShifts[] = {
    {1, 148, -507, -685}, {2, 148, -507, -685}, {4, 118, 14, -218},
    {5, 134, 2, -210},    {221, 155, -171, -37}, {222, 265, -120, 358},
};

// Datum index ranges per ellipsoid; every index not listed uses 17.
struct map_range {
  int first, last, ellipsoid;
};
// Both ends are inclusive and the ranges are applied in order, so a later one would win over an
// earlier one for the same index. Datum 12 is in none of them and gets ellipsoid 17.
const map_range kMap[] = {
    {154, 158, 0}, {93, 93, 1},   {15, 15, 2},   {34, 35, 2},   {191, 191, 3},  {1, 2, 4},
    {41, 41, 4},   {53, 53, 4},   {56, 56, 4},   {78, 78, 4},   {81, 81, 4},    {109, 109, 4},
    {187, 187, 4}, {210, 213, 4}, {14, 14, 5},   {38, 38, 5},   {46, 46, 5},    {77, 77, 5},
    {102, 102, 5}, {105, 106, 5}, {119, 138, 5}, {148, 152, 5}, {174, 174, 5},  {4, 10, 6},
    {16, 28, 6},   {36, 36, 6},   {45, 45, 6},   {47, 47, 6},   {51, 52, 6},    {73, 73, 6},
    {103, 104, 6}, {107, 108, 6}, {110, 110, 6}, {112, 117, 6}, {145, 145, 6},  {153, 153, 6},
    {161, 162, 6}, {193, 193, 6}, {215, 216, 6}, {85, 85, 7},   {88, 91, 7},    {97, 97, 7},
    {209, 209, 8}, {86, 86, 9},   {99, 99, 11},  {87, 87, 12},  {207, 207, 13}, {147, 147, 14},
    {218, 218, 15}, {92, 92, 16}, {11, 11, 18},  {175, 175, 18}, {180, 186, 18}, {101, 101, 19},
    {139, 144, 19}, {194, 206, 20}, {219, 219, 21}, {0, 0, 22},  {220, 220, 22},
};

struct tables {
  double ell[ELLIPSOID_COUNT][5];
  double shift[DATUM_COUNT][3];
  uint8_t ell_of[DATUM_COUNT];
  tables() {
    for (int e = 0; e < ELLIPSOID_COUNT; ++e) {
      const double a = kEllipsoids[e].a, f = 1.0 / kEllipsoids[e].inv_f;
      // For ellipsoid 17, f = 1/297 = 0.003367, so e2 = 0.006734 - 0.0000113 = 0.0067227.
      const double e2 = 2 * f - f * f;
      const double v[5] = {a, a * a, e2, e2 * e2, 1.0 - e2};
      std::memcpy(ell[e], v, sizeof(v));
    }
    std::memset(shift, 0, sizeof(shift));
    for (const shift_row& r : kShifts) {
      shift[r.d][0] = r.dx;
      shift[r.d][1] = r.dy;
      shift[r.d][2] = r.dz;
    }
    // A byte fill gives the default index directly because the entries are single bytes.
    std::memset(ell_of, 17, sizeof(ell_of));
    for (const map_range& m : kMap)
      for (int d = m.first; d <= m.last; ++d) ell_of[d] = static_cast<uint8_t>(m.ellipsoid);
  }
};

// The tables are built on the first call and stay unchanged afterwards.
const tables& tab() {
  static const tables t;
  return t;
}

// Leaves index 0 in the record, which is how a caller of datum_select can tell that the datum it
// asked for was not used.
void set_wgs84(geo_datum* rec) {
  rec->index = 0;
  rec->a = 6378137.0;
  rec->a2 = 40680631590769.0;
  rec->e2 = 0.0066943799902085;
  rec->e4 = 4.481472345330449e-05;
  rec->one_minus_e2 = 0.9933056200097915;
  rec->dx = rec->dy = rec->dz = 0.0;
}

}  // namespace

const double* datum_ellipsoid(int e) {
  return tab().ell[e >= 0 && e < ELLIPSOID_COUNT ? e : ELLIPSOID_COUNT - 1];
}

int datum_ellipsoid_of(int d) { return d >= 0 && d < DATUM_COUNT ? tab().ell_of[d] : 22; }

void datum_set_ellipsoid(geo_datum* rec, int ellipsoid) {
  const double* v = datum_ellipsoid(ellipsoid);
  rec->a = v[0];
  rec->a2 = v[1];
  rec->e2 = v[2];
  rec->e4 = v[3];
  rec->one_minus_e2 = v[4];
}

geo_datum* datum_select(geo_datum* rec, int d) {
  std::memset(rec, 0, sizeof(*rec));
  if (d < 0 || d >= DATUM_COUNT) {
    set_wgs84(rec);
    return rec;
  }
  rec->index = static_cast<int16_t>(d);
  rec->dx = tab().shift[d][0];
  rec->dy = tab().shift[d][1];
  rec->dz = tab().shift[d][2];
  // The index is already 3 and the shift zero at this point; a failed load resets the index to 0,
  // a good one replaces the shift. The stored values are a, inverse flattening, dx, dy and dz.
  if (d == DATUM_USER) {
    double u[5];
    if (!nvrec_load_user_datum(u)) {
      set_wgs84(rec);
      return rec;
    }
    const double f = 1.0 / u[1];
    rec->a = u[0];
    rec->a2 = u[0] * u[0];
    rec->e2 = f * (2 - f);
    rec->e4 = rec->e2 * rec->e2;
    rec->one_minus_e2 = 1.0 - rec->e2;
    rec->dx = u[2];
    rec->dy = u[3];
    rec->dz = u[4];
    return rec;
  }
  datum_set_ellipsoid(rec, datum_ellipsoid_of(d));
  return rec;
}

int Core_Set_Datum(uint32_t d) {
  // The index is unsigned, so a negative value passed in becomes huge and is refused here.
  if (d >= DATUM_COUNT) return 0;
  if (d == DATUM_USER) {
    double u[5];
    // Loaded only to prove that a valid user datum exists; the values are read again by
    // datum_select.
    if (!nvrec_load_user_datum(u)) return 0;
  }
  // This getter does not bind a context by itself, so the call returns 0 until one is bound.
  ruk_engine_ctx* ctx = Core_Get_Context();
  if (ctx == nullptr || ctx->nav_config == nullptr) return 0;
  ctx->nav_config->datum = d;
  return 1;
}

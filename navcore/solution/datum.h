// Output datums: the reference ellipsoids, the datum shifts from WGS 84, the
// datum record of an index (or of the user datum in the NV file), the datum
// setter, and the fix position on the configured datum. Engine thread.
#pragma once

#include <cstdint>

#include "satdata/geodesy.h"

constexpr int DATUM_COUNT = 223;
constexpr int DATUM_USER = 3;
constexpr int ELLIPSOID_COUNT = 23;

// The five constants of ellipsoid e (0..22): a, a^2, e^2, e^4, 1 - e^2.
const double* datum_ellipsoid(int e);
// Ellipsoid index of datum d (0..222).
int datum_ellipsoid_of(int d);
// Copies the five ellipsoid constants into the record.
void datum_set_ellipsoid(geo_datum* rec, int ellipsoid);
// Fills the record for datum d and returns it: indices from 223 up give
// WGS 84 with index 0; 3 is the stored user datum (WGS 84 with index 0
// when none valid is stored).
geo_datum* datum_select(geo_datum* rec, int d);
// 1 when d (0..222) is stored in the navigation configuration; 3 only with
// a valid stored user datum. 0 otherwise, nothing stored.
int Core_Set_Datum(uint32_t d);

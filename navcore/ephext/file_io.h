// Positioned reads and writes of the generator's fixed-size files through the
// port layer, and the satellite-number check their records share.
#pragma once

#include <cstddef>
#include <cstdio>

#include "port.h"

// True when all n bytes at off were read (written).
inline bool hrz_read_at(FILE* f, long off, void* buf, size_t n) {
  return hrz_port_fseek(f, off, HRZ_SEEK_SET) == 0 && hrz_port_fread(f, buf, n) == n;
}
inline bool hrz_write_at(FILE* f, long off, const void* buf, size_t n) {
  return hrz_port_fseek(f, off, HRZ_SEEK_SET) == 0 && hrz_port_fwrite(f, buf, n) == n;
}
// GPS satellite numbers 1..32 index the records.
inline bool hrz_sv_ok(int sv) { return sv >= 1 && sv <= 32; }

#include "satdata/meas/aa_table.h"

#include <cstring>

#include "satdata/meas/meas_time.h"

const aa_entry* aa_entry_of(const aa_table* t, int sv) {
  if (t == nullptr || sv < 1 || sv > 32) return nullptr;
  const unsigned n = t->sv_entry[sv - 1];
  if (n == 0 || n > 32) return nullptr;
  return &t->entry[n - 1];
}

void aa_table_reset(aa_table* t) { std::memset(t, 0, sizeof(*t)); }

void aa_entry_propagate(aa_entry* e, uint32_t tick) {
  if (!e->valid) return;
  const int32_t dt = static_cast<int32_t>(tick - e->tick);
  // The code moves by D x t / 1540000 chips and by 1023 chips per ms.
  const int64_t chips = static_cast<int64_t>(dt) * 1023 +
                        static_cast<int64_t>(e->doppler) * dt / 1540000;
  chip_time_add(chips, &e->chips, &e->blocks);
  e->tick = tick;
}

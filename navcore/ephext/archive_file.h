// The broadcast archive ARC.BIN (151,788 bytes, little-endian): per satellite
// a ring of the last 24 broadcast ephemerides as inertial position samples,
// the newest clock terms, the arc kind and last-used time; two saved blocks
// of the polar-motion offset refresh; an end word. Every operation takes
// generator lock 0 and opens and closes the file itself; a missing file is
// created fresh first. Satellites are 1..32. Any thread.
#pragma once

#include <cstdint>

constexpr long kHrzArcFileSize = 151788;
constexpr int kHrzArcRing = 24;
constexpr int kHrzArcSamples = 8;  // per ring entry, 900 s apart

struct hrz_arc_entry {
  int32_t time;                    // GPS seconds of the first sample
  double xyz[kHrzArcSamples * 3];  // m, inertial frame
};

// In-memory archive record: the arc chosen from the ring (filled by arc
// selection), the file record's trailer and its ring.
struct hrz_arc_record {
  int16_t arc_newest, arc_oldest, arc_zero;
  double arc_start, arc_end;  // MJD
  int16_t step, n_eph, n_samples;
  int16_t it_last, it_slot, it_sample;  // sample iterator: last slot, slot, sample
  int16_t ring_oldest, ring_newest;  // -1 = empty, else 0..23
  int32_t newest_time;               // GPS seconds, -1 = none
  double af0, af1, af2;
  uint8_t iode;
  uint8_t kind;       // low 7 bits arc kind, bit 7 duplicate mark
  int32_t last_used;  // GPS seconds, -1 = none
  hrz_arc_entry ring[kHrzArcRing];
};

struct hrz_arc_clock {
  int32_t time;
  double af0, af1, af2;
};

// Saved block A: the two polar-motion offsets and when they were estimated.
struct hrz_arc_block_a {
  double pm_x, pm_y;
  int32_t time;  // GPS seconds, 0 = none
  int32_t valid, marker;
};
// Saved block B: the refresh state byte, the flags byte (bit 7 refreshed
// offsets, low 4 bits remaining search iterations) and a 16-bit value.
struct hrz_arc_block_b {
  uint8_t state, flags;
  uint16_t value;
  int32_t valid, marker;
};

// Writes a fresh file: 1, or 0 when it cannot be written.
int hrz_arc_create();
// 1 when the end word reads 151,788; otherwise recreates the file and returns 0.
int hrz_arc_check();
// Zeroes rec and fills its ring and trailer from the file. 0 for a bad sv, a
// null record, a short read, or ring indices outside -1..23 (the ring then
// reads as empty).
int hrz_arc_read_sv(int sv, hrz_arc_record* rec);
// The whole file record, or one of its parts, from rec: 1, or 0 for a bad
// sv, a null record, ring indices outside -1..23 or a failed write.
int hrz_arc_write_sv(int sv, const hrz_arc_record* rec);
int hrz_arc_write_trailer(int sv, const hrz_arc_record* rec);
// The ring oldest index, the newest entry (0 when the newest index is not
// 0..23), then the newest index, newest time, clock terms and issue byte.
int hrz_arc_write_newest(int sv, const hrz_arc_record* rec);
int hrz_arc_write_kind(int sv, const hrz_arc_record* rec);
int hrz_arc_write_last_used(int sv, const hrz_arc_record* rec);
int hrz_arc_write_ring(int sv, const hrz_arc_record* rec);
int hrz_arc_write_oldest(int sv, const hrz_arc_record* rec);
// When the oldest index differs from the newest, makes it equal (also in rec)
// and writes it; 1 otherwise.
int hrz_arc_sync_oldest(int sv, hrz_arc_record* rec);
// The newest ephemeris time and clock terms; 1 when the time is not negative.
int hrz_arc_read_clock(int sv, hrz_arc_clock* out);
int hrz_arc_empty_ring(int sv);
int hrz_arc_empty_rings();
int hrz_arc_clear_last_used();
// The latest newest-ephemeris time over the satellites with a time of at
// least 1 and both ring indices at most 23, each moved to the nearest 2-hour
// boundary; flags[sv - 1] = 1 for every satellite that carries it, 0 for the
// rest. 0 when there is none.
int32_t hrz_arc_newest_time(uint8_t flags[32]);
// Reads fill *out and return 1 only when the block is present (valid word 0,
// marker 0x5A5A5A5A); writes set both and return 1 on success.
int hrz_arc_read_block_a(hrz_arc_block_a* out);
int hrz_arc_write_block_a(const hrz_arc_block_a* in);
int hrz_arc_read_block_b(hrz_arc_block_b* out);
int hrz_arc_write_block_b(const hrz_arc_block_b* in);

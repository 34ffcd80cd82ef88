/*
 * Stores the archive in one binary file: a fixed-size record per satellite, two small blocks, and
 * a closing field holding the file size. Values pass through the little-endian helpers at explicit
 * offsets, so the layout does not depend on struct padding. The public calls check their arguments
 * and then do their file work under the archive lock, most of them through with_archive, which
 * creates a fresh file if none can be opened. Narrow writers update single trailer fields without
 * rewriting the ring. Readers return 0 both for a failed read and for content that is marked
 * absent or inconsistent.
 */
#include "archive_file.h"

#include <cstring>

#include "file_io.h"
#include "le_bytes.h"
#include "paths.h"
#include "port.h"

namespace {

// 24 entries of 196 bytes fill 4704 bytes, and the 38-byte trailer brings the record to 4742. The
// field offsets below count from the start of the record.
constexpr long kRecordSize = 4742;
// A 4-byte time followed by 24 doubles, three coordinates for each of eight samples.
constexpr long kEntrySize = 196;
constexpr long kOffOldest = 4704;
constexpr long kOffNewest = 4706;
constexpr long kOffNewestTime = 4708;
constexpr long kOffKind = 4737;
constexpr long kOffLastUsed = 4738;
constexpr long kTrailerSize = 38;
// 32 records of 4742 bytes end here. Block A takes 28 bytes and block B 12, which gives the next
// two offsets.
constexpr long kOffBlockA = 151744;
constexpr long kOffBlockB = 151772;
constexpr long kOffEnd = 151784;
// A block counts as present when its valid field is 0 and it carries this marker.
constexpr int32_t kMarker = 0x5A5A5A5A;

long record_off(int sv) { return (sv - 1) * kRecordSize; }
// -1 stands for an empty ring and is legal in the file; code that indexes the ring must exclude it
// first.
bool index_ok(int16_t i) { return i >= -1 && i < kHrzArcRing; }
bool ring_ok(const hrz_arc_record* r) {
  return index_ok(r->ring_oldest) && index_ok(r->ring_newest);
}

void encode_entry(const hrz_arc_entry& e, uint8_t* p) {
  hrz_put_i32(p, e.time);
  for (int i = 0; i < kHrzArcSamples * 3; ++i) hrz_put_f64(p + 4 + 8 * i, e.xyz[i]);
}
void decode_entry(const uint8_t* p, hrz_arc_entry* e) {
  e->time = hrz_get_i32(p);
  for (int i = 0; i < kHrzArcSamples * 3; ++i) e->xyz[i] = hrz_get_f64(p + 4 + 8 * i);
}

// These positions must agree with the kOff constants, because the narrow writers address the same
// fields directly: kind at byte 33 is 4704 + 33 = 4737.
void encode_trailer(const hrz_arc_record& r, uint8_t* p) {
  hrz_put_i16(p, r.ring_oldest);
  hrz_put_i16(p + 2, r.ring_newest);
  hrz_put_i32(p + 4, r.newest_time);
  hrz_put_f64(p + 8, r.af0);
  hrz_put_f64(p + 16, r.af1);
  hrz_put_f64(p + 24, r.af2);
  p[32] = r.iode;
  p[33] = r.kind;
  hrz_put_i32(p + 34, r.last_used);
}
void decode_trailer(const uint8_t* p, hrz_arc_record* r) {
  r->ring_oldest = hrz_get_i16(p);
  r->ring_newest = hrz_get_i16(p + 2);
  r->newest_time = hrz_get_i32(p + 4);
  r->af0 = hrz_get_f64(p + 8);
  r->af1 = hrz_get_f64(p + 16);
  r->af2 = hrz_get_f64(p + 24);
  r->iode = p[32];
  r->kind = p[33];
  r->last_used = hrz_get_i32(p + 34);
}

void encode_block_a(const hrz_arc_block_a& b, uint8_t p[28]) {
  hrz_put_f64(p, b.pm_x);
  hrz_put_f64(p + 8, b.pm_y);
  hrz_put_i32(p + 16, b.time);
  hrz_put_i32(p + 20, b.valid);
  hrz_put_i32(p + 24, b.marker);
}
void encode_block_b(const hrz_arc_block_b& b, uint8_t p[12]) {
  p[0] = b.state;
  p[1] = b.flags;
  hrz_put_u16(p + 2, b.value);
  hrz_put_i32(p + 4, b.valid);
  hrz_put_i32(p + 8, b.marker);
}

// Caller holds lock 0.
int create_locked() {
  FILE* f = hrz_port_fopen(hrz_path_archive(), HRZ_MODE_WRITE);
  if (f == nullptr) return 0;
  uint8_t rec[kRecordSize] = {};
  hrz_arc_record fresh{};
  // Both indices at -1 make the ring empty, so the zeroed entries are not taken for data.
  fresh.ring_oldest = fresh.ring_newest = -1;
  fresh.newest_time = -1;
  fresh.last_used = -1;
  encode_trailer(fresh, rec + kOffOldest);
  bool ok = true;
  for (int sv = 1; sv <= 32 && ok; ++sv) ok = hrz_port_fwrite(f, rec, sizeof rec) == sizeof rec;
  uint8_t tail[kHrzArcFileSize - kOffBlockA] = {};
  // A valid of -1 and a marker of 0 make both blocks read as absent until they are first written.
  encode_block_a(hrz_arc_block_a{0.0, 0.0, 0, -1, 0}, tail);
  encode_block_b(hrz_arc_block_b{0, 0, 0, -1, 0}, tail + (kOffBlockB - kOffBlockA));
  // The size goes in last, so a creation cut short leaves a file that hrz_arc_check does not
  // accept.
  hrz_put_i32(tail + (kOffEnd - kOffBlockA), static_cast<int32_t>(kHrzArcFileSize));
  ok = ok && hrz_port_fwrite(f, tail, sizeof tail) == sizeof tail;
  // The close result counts too, because buffered data may fail to reach the file only then. The
  // file is closed even after a failed write.
  return hrz_port_fclose(f) == 0 && ok ? 1 : 0;
}

// Runs op on the file opened "r+b" under lock 0, creating a fresh file when
// it cannot be opened; 0 when even that fails.
template <typename Op>
int with_archive(Op op) {
  // Held from opening to closing, so op sees and changes the file as one step. The missing file is
  // created through create_locked because the lock is already taken.
  hrz_gen_lock lock(HRZ_LOCK_ARCHIVE);
  FILE* f = hrz_port_fopen(hrz_path_archive(), HRZ_MODE_UPDATE);
  if (f == nullptr) {
    if (create_locked() == 0) return 0;
    f = hrz_port_fopen(hrz_path_archive(), HRZ_MODE_UPDATE);
    if (f == nullptr) return 0;
  }
  const int rc = op(f);
  hrz_port_fclose(f);
  return rc;
}

int write_i16(int sv, long field, int16_t v) {
  uint8_t b[2];
  hrz_put_i16(b, v);
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, record_off(sv) + field, b, 2) ? 1 : 0; });
}

int for_all_sv(long field, const uint8_t* bytes, size_t n) {
  return with_archive([&](FILE* f) {
    // Stops at the first failure; records before it keep the new value.
    for (int sv = 1; sv <= 32; ++sv)
      if (!hrz_write_at(f, record_off(sv) + field, bytes, n)) return 0;
    return 1;
  });
}

// Shared gate of the record writers: a ring index outside -1..23 is refused before the file is
// opened.
bool checked(int sv, const hrz_arc_record* rec) {
  return hrz_sv_ok(sv) && rec != nullptr && ring_ok(rec);
}

}  // namespace

int hrz_arc_create() {
  hrz_gen_lock lock(HRZ_LOCK_ARCHIVE);
  return create_locked();
}

int hrz_arc_check() {
  hrz_gen_lock lock(HRZ_LOCK_ARCHIVE);
  FILE* f = hrz_port_fopen(hrz_path_archive(), HRZ_MODE_READ);
  uint8_t b[4];
  // Only the closing size field is examined; the records themselves are checked as they are read.
  const bool ok = f != nullptr && hrz_read_at(f, kOffEnd, b, 4) &&
                  hrz_get_i32(b) == static_cast<int32_t>(kHrzArcFileSize);
  if (f != nullptr) hrz_port_fclose(f);
  if (ok) return 1;
  // The return value does not tell whether this creation worked, only that the old file was not
  // intact.
  create_locked();
  return 0;
}

int hrz_arc_read_sv(int sv, hrz_arc_record* rec) {
  if (!hrz_sv_ok(sv) || rec == nullptr) return 0;
  // Cleared before the file is touched, so after a failed read rec holds zeros, not stale data.
  // Its indices are then 0, which looks like a one-entry ring, so callers must test the result.
  std::memset(rec, 0, sizeof *rec);
  return with_archive([&](FILE* f) {
    uint8_t buf[kRecordSize];
    if (!hrz_read_at(f, record_off(sv), buf, sizeof buf)) return 0;
    for (int i = 0; i < kHrzArcRing; ++i) decode_entry(buf + i * kEntrySize, &rec->ring[i]);
    decode_trailer(buf + kOffOldest, rec);
    if (ring_ok(rec)) return 1;
    // A record with impossible indices is presented as an empty ring, and the result is still 0.
    rec->ring_oldest = rec->ring_newest = -1;
    return 0;
  });
}

int hrz_arc_write_sv(int sv, const hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  uint8_t buf[kRecordSize];
  for (int i = 0; i < kHrzArcRing; ++i) encode_entry(rec->ring[i], buf + i * kEntrySize);
  encode_trailer(*rec, buf + kOffOldest);
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, record_off(sv), buf, sizeof buf) ? 1 : 0; });
}

int hrz_arc_write_trailer(int sv, const hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  uint8_t buf[kTrailerSize];
  encode_trailer(*rec, buf);
  return with_archive([&](FILE* f) {
    return hrz_write_at(f, record_off(sv) + kOffOldest, buf, sizeof buf) ? 1 : 0;
  });
}

int hrz_arc_write_newest(int sv, const hrz_arc_record* rec) {
  // An empty ring has no newest entry to write, so -1 is refused here although checked accepts it.
  if (!checked(sv, rec) || rec->ring_newest < 0) return 0;
  uint8_t entry[kEntrySize];
  encode_entry(rec->ring[rec->ring_newest], entry);
  uint8_t trailer[kTrailerSize];
  encode_trailer(*rec, trailer);
  return with_archive([&](FILE* f) {
    const long base = record_off(sv);
    // Oldest index first, the entry, then the fields that make it the newest.
    const bool ok = hrz_write_at(f, base + kOffOldest, trailer, 2) &&
                    hrz_write_at(f, base + rec->ring_newest * kEntrySize, entry, sizeof entry) &&
                    hrz_write_at(f, base + kOffNewest, trailer + 2, kOffKind - kOffNewest);
    return ok ? 1 : 0;
  });
}

int hrz_arc_write_kind(int sv, const hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, record_off(sv) + kOffKind, &rec->kind, 1) ? 1 : 0; });
}

int hrz_arc_write_last_used(int sv, const hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  uint8_t b[4];
  hrz_put_i32(b, rec->last_used);
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, record_off(sv) + kOffLastUsed, b, 4) ? 1 : 0; });
}

int hrz_arc_write_ring(int sv, const hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  uint8_t b[4];
  hrz_put_i16(b, rec->ring_oldest);
  hrz_put_i16(b + 2, rec->ring_newest);
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, record_off(sv) + kOffOldest, b, 4) ? 1 : 0; });
}

int hrz_arc_write_oldest(int sv, const hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  return write_i16(sv, kOffOldest, rec->ring_oldest);
}

int hrz_arc_sync_oldest(int sv, hrz_arc_record* rec) {
  if (!checked(sv, rec)) return 0;
  // Shrinks the ring to its newest entry. With the indices already equal, including both -1,
  // nothing is written.
  if (rec->ring_oldest == rec->ring_newest) return 1;
  rec->ring_oldest = rec->ring_newest;
  return write_i16(sv, kOffOldest, rec->ring_oldest);
}

int hrz_arc_read_clock(int sv, hrz_arc_clock* out) {
  if (!hrz_sv_ok(sv) || out == nullptr) return 0;
  return with_archive([&](FILE* f) {
    // The 28 bytes are the newest time and the three clock terms, which lie next to each other in
    // the trailer.
    uint8_t b[28];
    if (!hrz_read_at(f, record_off(sv) + kOffNewestTime, b, sizeof b)) return 0;
    out->time = hrz_get_i32(b);
    out->af0 = hrz_get_f64(b + 4);
    out->af1 = hrz_get_f64(b + 12);
    out->af2 = hrz_get_f64(b + 20);
    // out is filled in either case; a negative time, as in a fresh record, means there is no
    // clock.
    return out->time >= 0 ? 1 : 0;
  });
}

int hrz_arc_empty_ring(int sv) {
  if (!hrz_sv_ok(sv)) return 0;
  // All bits set read back as -1 in both 16-bit indices. The entries and clock terms remain in the
  // file but the ring no longer refers to them.
  const uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, record_off(sv) + kOffOldest, b, 4) ? 1 : 0; });
}

int hrz_arc_empty_rings() {
  const uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return for_all_sv(kOffOldest, b, 4);
}

int hrz_arc_clear_last_used() {
  // Sets the 32-bit last_used to -1, the value a fresh record has.
  const uint8_t b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return for_all_sv(kOffLastUsed, b, 4);
}

int32_t hrz_arc_newest_time(uint8_t flags[32]) {
  int32_t times[32];
  std::memset(flags, 0, 32);
  const int rc = with_archive([&](FILE* f) {
    for (int sv = 1; sv <= 32; ++sv) {
      uint8_t b[8];
      times[sv - 1] = 0;
      if (!hrz_read_at(f, record_off(sv) + kOffOldest, b, sizeof b)) return 0;
      const int32_t t = hrz_get_i32(b + 4);
      // Skips satellites without a positive time or with an index above 23; they keep time 0 and
      // cannot be flagged.
      if (t < 1 || hrz_get_i16(b) > 23 || hrz_get_i16(b + 2) > 23) continue;
      const int32_t rem = t % 7200;
      // Rounds to the nearest two hours, so that satellites with slightly different times compare
      // equal: 10000 becomes 7200 and 11000 becomes 14400.
      times[sv - 1] = t - rem + (rem >= 3600 ? 7200 : 0);
    }
    return 1;
  });
  // One failed read voids the whole result: 0 is returned with the flags still clear.
  if (rc == 0) return 0;
  int32_t best = 0;
  for (int32_t t : times) best = t > best ? t : best;
  if (best == 0) return 0;
  for (int i = 0; i < 32; ++i) flags[i] = times[i] == best ? 1 : 0;
  return best;
}

int hrz_arc_read_block_a(hrz_arc_block_a* out) {
  if (out == nullptr) return 0;
  return with_archive([&](FILE* f) {
    uint8_t b[28];
    if (!hrz_read_at(f, kOffBlockA, b, sizeof b)) return 0;
    out->pm_x = hrz_get_f64(b);
    out->pm_y = hrz_get_f64(b + 8);
    out->time = hrz_get_i32(b + 16);
    out->valid = hrz_get_i32(b + 20);
    out->marker = hrz_get_i32(b + 24);
    // out already holds the raw fields when this fails, so callers must replace them, as
    // hrz_archive_startup_check does.
    return out->valid == 0 && out->marker == kMarker ? 1 : 0;
  });
}

int hrz_arc_write_block_a(const hrz_arc_block_a* in) {
  if (in == nullptr) return 0;
  hrz_arc_block_a b = *in;
  // The caller's valid and marker are ignored: writing a block is what makes it present, and the
  // caller's struct stays unchanged.
  b.valid = 0;
  b.marker = kMarker;
  uint8_t buf[28];
  encode_block_a(b, buf);
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, kOffBlockA, buf, sizeof buf) ? 1 : 0; });
}

int hrz_arc_read_block_b(hrz_arc_block_b* out) {
  if (out == nullptr) return 0;
  return with_archive([&](FILE* f) {
    uint8_t b[12];
    if (!hrz_read_at(f, kOffBlockB, b, sizeof b)) return 0;
    out->state = b[0];
    out->flags = b[1];
    out->value = hrz_get_u16(b + 2);
    out->valid = hrz_get_i32(b + 4);
    out->marker = hrz_get_i32(b + 8);
    // The same presence test as for block A; a fresh file fails it because valid is -1.
    return out->valid == 0 && out->marker == kMarker ? 1 : 0;
  });
}

int hrz_arc_write_block_b(const hrz_arc_block_b* in) {
  if (in == nullptr) return 0;
  hrz_arc_block_b b = *in;
  b.valid = 0;
  b.marker = kMarker;
  uint8_t buf[12];
  encode_block_b(b, buf);
  return with_archive(
      [&](FILE* f) { return hrz_write_at(f, kOffBlockB, buf, sizeof buf) ? 1 : 0; });
}

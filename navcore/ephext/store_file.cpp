/*
 * Keeps orbit predictions for 32 satellites in one fixed-size file: a record per satellite, then a
 * directory. Every access to that file takes the store lock, opens it, does its work at computed
 * offsets and closes it again. A prediction is built in a workspace, whose first segment fixes the
 * start time, and is then written as a new record or appended to the stored one. A record counts
 * as present through its day and segment counts, so the writer stores those last.
 */
#include "store_file.h"

#include <cstring>

#include "archive_file.h"
#include "file_io.h"
#include "gps_time.h"
#include "le_bytes.h"
#include "paths.h"
#include "port.h"

namespace {

// A record is 88 segments x 264 bytes = 23232, followed by a 128-byte header; 32 records put the
// directory at 747520.
constexpr long kRecordSize = 23360;
// Three axes of 11 doubles.
constexpr long kSegmentSize = 264;
constexpr long kOffStart = 23232;  // start, parameters, restart, days, count
constexpr long kOffRestart = 23356;
constexpr long kOffDays = 23357;
constexpr long kHeaderSize = 128;
constexpr long kOffDirectory = 747520;
// Offsets within the directory: 32 entries of 8 bytes end at 256, and 32 words of 4 bytes end at
// 384.
constexpr int kOffWords = 256;
constexpr int kOffYear = 384;
constexpr int kOffMagic = 508;

long record_off(int sv) { return (sv - 1) * kRecordSize; }

// Caller holds lock 1.
int create_locked() {
  uint8_t* rec = static_cast<uint8_t*>(hrz_port_malloc(kRecordSize));
  if (rec == nullptr) return 0;
  std::memset(rec, 0, kRecordSize);
  FILE* f = hrz_port_fopen(hrz_path_store(), HRZ_MODE_WRITE);
  bool ok = f != nullptr;
  // A zeroed record has count 0 and therefore reads as holding no prediction.
  for (int sv = 1; sv <= 32 && ok; ++sv) ok = hrz_port_fwrite(f, rec, kRecordSize) == kRecordSize;
  hrz_port_free(rec);
  uint8_t dir[kHrzDirectorySize];
  hrz_directory_fresh(dir);
  ok = ok && hrz_port_fwrite(f, dir, sizeof dir) == sizeof dir;
  // Buffered data may fail to reach the disk until the close, so its result counts as well.
  if (f != nullptr && hrz_port_fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

// Runs op on the file opened with mode under lock 1. When it cannot be opened
// a fresh file is created and empty is returned.
template <typename Op>
int with_store(unsigned mode, int empty, Op op) {
  // The lock is held until op has finished and the file is closed. The fallback calls
  // create_locked because hrz_store_create would take the same lock again.
  hrz_gen_lock lock(HRZ_LOCK_STORE);
  FILE* f = hrz_port_fopen(hrz_path_store(), mode);
  if (f == nullptr) {
    create_locked();
    return empty;
  }
  const int rc = op(f);
  hrz_port_fclose(f);
  return rc;
}

struct header {
  int32_t start;
  uint8_t restart, days;
  uint16_t count;
};

// Start, restart, days and count of a record; all 0 unless it holds a
// prediction (count 1..88, days 0..7).
header read_header(FILE* f, int sv) {
  // One read covers the whole header: start at 0, fifteen parameters from 4, restart at 124, days
  // at 125, count at 126.
  uint8_t b[kHeaderSize];
  header h{0, 0, 0, 0};
  if (!hrz_read_at(f, record_off(sv) + kOffStart, b, sizeof b)) return h;
  const uint16_t count = hrz_get_u16(b + 126);
  const uint8_t days = b[125];
  // h is filled only after this test, so callers can treat count 0 as the one sign of a missing,
  // unreadable or out-of-range record.
  if (count < 1 || count > kHrzStoreSegments || days > kHrzStoreMaxDays) return h;
  h.start = hrz_get_i32(b);
  h.restart = b[124];
  h.days = days;
  h.count = count;
  return h;
}

void encode_segment(const double seg[3][kHrzSegmentCoeffs], uint8_t* p) {
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < kHrzSegmentCoeffs; ++j)
      hrz_put_f64(p + 8 * (a * kHrzSegmentCoeffs + j), seg[a][j]);
}
void decode_segment(const uint8_t* p, double seg[3][kHrzSegmentCoeffs]) {
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < kHrzSegmentCoeffs; ++j)
      seg[a][j] = hrz_get_f64(p + 8 * (a * kHrzSegmentCoeffs + j));
}

// Writes workspace segments 0..n-1 to the record's slots from first on. A failure part way leaves
// the earlier ones written.
bool write_segments(FILE* f, int sv, int first, int n, const hrz_sv_workspace* ws) {
  uint8_t buf[kSegmentSize];
  for (int k = 0; k < n; ++k) {
    encode_segment(ws->seg[k], buf);
    if (!hrz_write_at(f, record_off(sv) + (first + k) * kSegmentSize, buf, sizeof buf))
      return false;
  }
  return true;
}

}  // namespace

void hrz_directory_fresh(uint8_t dir[kHrzDirectorySize]) {
  std::memset(dir, 0, kHrzDirectorySize);
  // -1 is the same value that a lookup with an invalid satellite number returns.
  for (int i = 0; i < 32; ++i) hrz_put_i32(dir + 8 * i, -1);
  hrz_put_u32(dir + kOffMagic, kHrzDirectoryMagic);
}

hrz_dir_entry hrz_directory_entry(const uint8_t dir[kHrzDirectorySize], int sv) {
  if (!hrz_sv_ok(sv)) return hrz_dir_entry{-1, 0, 0};
  const uint8_t* p = dir + 8 * (sv - 1);
  return hrz_dir_entry{hrz_get_i32(p), p[4], p[5]};
}

int hrz_store_create() {
  hrz_gen_lock lock(HRZ_LOCK_STORE);
  return create_locked();
}

int hrz_store_open_or_create(int recreate) {
  hrz_gen_lock lock(HRZ_LOCK_STORE);
  // With recreate set the file is not opened, so whole stays false and a fresh file replaces the
  // old one.
  FILE* f = recreate ? nullptr : hrz_port_fopen(hrz_path_store(), HRZ_MODE_READ);
  bool whole = false;
  if (f != nullptr) {
    uint8_t b[4];
    // The last four bytes must be readable and nothing may follow them, so a file that is too
    // short or too long is replaced.
    whole = hrz_read_at(f, kHrzStoreFileSize - 4, b, 4) && hrz_port_fread(f, b, 1) == 0;
    hrz_port_fclose(f);
  }
  if (whole) return 1;
  create_locked();
  return 0;
}

void hrz_store_read_directory(uint8_t dir[kHrzDirectorySize]) {
  // Update mode, because a directory without the magic is replaced in the file as well as in
  // memory.
  const int rc = with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    if (hrz_read_at(f, kOffDirectory, dir, kHrzDirectorySize) &&
        hrz_get_u32(dir + kOffMagic) == kHrzDirectoryMagic)
      return 1;
    hrz_directory_fresh(dir);
    hrz_write_at(f, kOffDirectory, dir, kHrzDirectorySize);
    return 1;
  });
  // rc is 0 only when the file could not be opened, so dir is filled on every path.
  if (rc == 0) hrz_directory_fresh(dir);
}

int hrz_store_write_directory(const uint8_t dir[kHrzDirectorySize]) {
  return with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    return hrz_write_at(f, kOffDirectory, dir, kHrzDirectorySize) ? 1 : 0;
  });
}

int hrz_store_write_sv_entry(int sv, const uint8_t entry[8]) {
  if (!hrz_sv_ok(sv)) return 0;
  return with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    // Only these 8 bytes change: sv 3 writes at 16 within the directory. The other satellites'
    // entries need no read first.
    return hrz_write_at(f, kOffDirectory + 8 * (sv - 1), entry, 8) ? 1 : 0;
  });
}

int hrz_store_write_sv_word(int sv, const uint8_t word[4]) {
  if (!hrz_sv_ok(sv)) return 0;
  return with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    return hrz_write_at(f, kOffDirectory + kOffWords + 4 * (sv - 1), word, 4) ? 1 : 0;
  });
}

void hrz_store_read_sv_header(int sv, int32_t* start, uint8_t* days, uint16_t* count) {
  header h{0, 0, 0, 0};
  if (hrz_sv_ok(sv))
    with_store(HRZ_MODE_READ, 0, [&](FILE* f) {
      h = read_header(f, sv);
      return 1;
    });
  *start = h.start;
  *days = h.days;
  *count = h.count;
}

int hrz_store_write_sv_header(int sv, int32_t start, uint8_t days, uint16_t count) {
  if (!hrz_sv_ok(sv)) return 0;
  return with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    uint8_t b[4];
    hrz_put_i32(b, start);
    // Days and count are adjacent in the record, so one 3-byte write stores both. The restart byte
    // just before them keeps its value.
    uint8_t c[3] = {days, 0, 0};
    hrz_put_u16(c + 1, count);
    return hrz_write_at(f, record_off(sv) + kOffStart, b, 4) &&
                   hrz_write_at(f, record_off(sv) + kOffDays, c, 3)
               ? 1
               : 0;
  });
}

void hrz_store_read_sv(int sv, hrz_sv_workspace* ws) {
  // Cleared first and set again only once every segment has been read, so after a failure count
  // stays 0 even if some segments were overwritten. params and restart are not loaded.
  ws->start = 0;
  ws->days = 0;
  ws->count = 0;
  if (!hrz_sv_ok(sv)) return;
  with_store(HRZ_MODE_READ, 0, [&](FILE* f) {
    const header h = read_header(f, sv);
    uint8_t buf[kSegmentSize];
    for (int k = 0; k < h.count; ++k) {
      if (!hrz_read_at(f, record_off(sv) + k * kSegmentSize, buf, sizeof buf)) return 0;
      decode_segment(buf, ws->seg[k]);
    }
    ws->start = h.start;
    ws->days = h.days;
    ws->count = h.count;
    return 1;
  });
}

int hrz_store_write_sv(int sv, const hrz_sv_workspace* ws) {
  if (!hrz_sv_ok(sv) || ws == nullptr || ws->count > kHrzStoreSegments) return 0;
  return with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    const header old = read_header(f, sv);
    const int n = ws->count;
    // An empty record or restart = 1 replaces the prediction. Otherwise the new segments go after
    // the old: 12 stored segments of 1 day plus 12 more of 1 day become 24 and 2.
    const bool overwrite = old.count == 0 || ws->restart == 1;
    const int days = overwrite ? ws->days : old.days + ws->days;
    const int count = overwrite ? n : old.count + n;
    // Checked before the first write, so a prediction that does not fit leaves the record as it
    // was.
    if (days > kHrzStoreMaxDays || count > kHrzStoreSegments) return 0;
    const long base = record_off(sv);
    bool ok;
    if (overwrite) {
      // Empty first, so that a reader between the writes sees no prediction.
      ok = true;
      if (days <= old.days || count <= old.count) {
        const uint8_t empty[3] = {0, 0, 0};
        ok = hrz_write_at(f, base + kOffDays, empty, 3);
      }
      // 4 bytes of start and 15 x 8 of parameters end just before the restart byte. An append
      // skips this block and so keeps the first start and parameters.
      uint8_t head[124];
      hrz_put_i32(head, ws->start);
      for (int i = 0; i < 15; ++i) hrz_put_f64(head + 4 + 8 * i, ws->params[i]);
      ok = ok && write_segments(f, sv, 0, n, ws) &&
           hrz_write_at(f, base + kOffStart, head, sizeof head);
    } else {
      ok = write_segments(f, sv, old.count, n, ws);
    }
    // Written last: until then a reader sees the old counts or an empty record, not segments still
    // being stored.
    uint8_t tail[4] = {ws->restart, static_cast<uint8_t>(days), 0, 0};
    hrz_put_u16(tail + 2, static_cast<uint16_t>(count));
    return ok && hrz_write_at(f, base + kOffRestart, tail, 4) ? 1 : 0;
  });
}

int hrz_store_read_last_segment(int sv, double rows[3][12], double* mjd, double params[15]) {
  *mjd = 0.0;
  if (!hrz_sv_ok(sv)) return 0;
  return with_store(HRZ_MODE_READ, 0, [&](FILE* f) {
    const header h = read_header(f, sv);
    if (h.count == 0) return 0;
    uint8_t seg[kSegmentSize];
    uint8_t par[120];
    if (!hrz_read_at(f, record_off(sv) + (h.count - 1) * kSegmentSize, seg, sizeof seg) ||
        !hrz_read_at(f, record_off(sv) + kOffStart + 4, par, sizeof par))
      return 0;
    double s[3][kHrzSegmentCoeffs];
    decode_segment(seg, s);
    // rows has 12 columns but a stored segment has 11 coefficients; the last column is left as the
    // caller had it.
    for (int a = 0; a < 3; ++a)
      for (int j = 0; j < kHrzSegmentCoeffs; ++j) rows[a][j] = s[a][j];
    for (int i = 0; i < 15; ++i) params[i] = hrz_get_f64(par + 8 * i);
    // Segments are 7200 s apart, so the last of 12 begins 79200 s after the start. 64 bits keep
    // the sum from overflowing.
    const int64_t t = static_cast<int64_t>(h.start) + 7200 * static_cast<int64_t>(h.count - 1);
    *mjd = static_cast<double>(t) / 86400.0 + kHrzGpsEpochMjd;
    return 1;
  });
}

int hrz_store_clear_params() {
  return with_store(HRZ_MODE_UPDATE, 0, [&](FILE* f) {
    // Clearing the whole header zeroes the count too, so every prediction disappears, not just its
    // parameters.
    const uint8_t zero[kHeaderSize] = {};
    for (int sv = 1; sv <= 32; ++sv)
      if (!hrz_write_at(f, record_off(sv) + kOffStart, zero, sizeof zero)) return 0;
    return 1;
  });
}

int hrz_store_reset(uint8_t dir[kHrzDirectorySize], uint8_t year, uint8_t month) {
  hrz_arc_empty_rings();
  hrz_arc_clear_last_used();
  hrz_store_clear_params();
  // Clears entries and words but nothing from byte 384 on, so the magic stays as the caller's
  // buffer holds it. Without it the next directory read would return a fresh one.
  std::memset(dir, 0, kOffYear);
  for (int i = 0; i < 32; ++i) hrz_put_i32(dir + 8 * i, -1);
  dir[kOffYear] = year;
  dir[kOffYear + 1] = month;
  return hrz_store_write_directory(dir);
}

void hrz_store_sv_flags(int32_t week, int32_t tow, uint8_t flags[32]) {
  std::memset(flags, 0, 32);
  const int64_t t = static_cast<int64_t>(week) * 604800 + tow;
  if (t < 0) return;
  with_store(HRZ_MODE_READ, 0, [&](FILE* f) {
    for (int sv = 1; sv <= 32; ++sv) {
      const header h = read_header(f, sv);
      if (h.count == 0) continue;
      const int64_t S = h.start;
      const int64_t E = S + 7200 * static_cast<int64_t>(h.count);
      // The flag is the number of hours left, rounded up. With 12 segments it is 24 at the start
      // and 0 at the end, and 25 during the hour before the start. The largest, 2 x 88 + 1 = 177,
      // fits a byte.
      if (t < S)
        flags[sv - 1] = t >= S - 3600 ? static_cast<uint8_t>(2 * h.count + 1) : 0;
      else if (t <= E)
        flags[sv - 1] = static_cast<uint8_t>((E - t + 3599) / 3600);
    }
    return 1;
  });
}

int hrz_workspace_set_params(const double params[15], hrz_sv_workspace* ws) {
  std::memcpy(ws->params, params, sizeof ws->params);
  return 1;
}

int hrz_workspace_append_segment(double mjd, const double rows[3][12], hrz_sv_workspace* ws) {
  if (ws->count >= kHrzStoreSegments) return -1;
  // Only the first segment's epoch is used; later ones must follow at 7200 s intervals in the
  // order they are appended.
  if (ws->count == 0) {
    int32_t week = 0, sow = 0;
    hrz_mjd_to_week_sow(mjd, &week, &sow);
    const int32_t rem = sow % 7200;
    // Rounds to the nearest multiple of 7200 s: 10700 becomes 7200 and 10800 becomes 14400. Near
    // the week's end 604000 becomes 604800, which the sum below carries into the next week.
    sow = sow - rem + (rem >= 3600 ? 7200 : 0);
    ws->start = static_cast<int32_t>(static_cast<int64_t>(week) * 604800 + sow);
  }
  for (int a = 0; a < 3; ++a)
    for (int j = 0; j < kHrzSegmentCoeffs; ++j) ws->seg[ws->count][a][j] = rows[a][j];
  // Returns the new number of segments, while a full workspace gives -1 and stays unchanged.
  return ++ws->count;
}

int hrz_workspace_try_append_segment(double mjd, const double rows[3][12], hrz_sv_workspace* ws) {
  return hrz_workspace_append_segment(mjd, rows, ws) < 0 ? 0 : 1;
}

/*
 * Keeps navigation records in one memory image and moves that image to and from the NV file as a
 * whole. A store fills a record's payload and then seals it with a check word; a load verifies
 * that word before it hands anything out. Invalidation only spoils check words, and restart marks
 * let a group be invalidated again when nvrec_apply_marks runs after a load. A second copy of the
 * last complete write lets a reload skip reading the file. Stores reach the file only through
 * nvrec_write_image.
 */
#include "satdata/nvrec.h"

#include <sys/stat.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include "shell/log/dbglog.h"
#include "shell/nv/nvfile.h"

const char NVREC_STAMP[9] = "NVC00001";

namespace {

uint8_t g_image[NVREC_IMAGE_SIZE];
// The bytes the NV file at `g_filed_path` holds as the last complete write
// left them, while `g_filed_valid`; any load, and a write that did not
// complete, end that.
uint8_t g_filed[NVREC_IMAGE_SIZE];
std::string g_filed_path;
bool g_filed_valid = false;

// Entries are indexed by nvrec_id, so their order must follow the enum. The jump from 732 to 4444
// holds the per-SV records: 732 + 32 * 80 = 3292 for the almanacs, and 3292 + 32 * 36 = 4444. The
// gap at 7940 holds the spare and size words. Changing a position or length changes the file
// layout.
constexpr nvrec_place kPlaces[NVR_COUNT] = {
    {60, 20},    // version
    {80, 48},    // user datum
    {128, 64},   // assistance-manager block
    {192, 40},   // last position
    {232, 32},   // clock
    {264, 16},   // clock drift
    {280, 128},  // SBAS GEO satellites
    {408, 8},    // stored-ephemeris bits
    {416, 16},   // ephemeris check block
    {432, 24},   // bad-SV list
    {456, 16},   // extension masks
    {472, 24},   // time hint
    {496, 40},   // time
    {536, 76},   // SV ranking
    {616, 48},   // RTC reference
    {664, 8},    // clock Doppler
    {672, 12},   // ephemeris commit mark
    {684, 16},   // ionosphere
    {700, 24},   // UTC
    {724, 8},    // SV mask
    {4444, 3324},  // subframe-aiding pages
    {7768, 24},  // time set
    {7792, 16},  // host pair
    {7808, 16},  // host reference
    {7824, 16},  // counter
    {7840, 32},  // fix control
    {7872, 68},  // navigation settings
    {7948, 188},  // assistance block
    {8136, 196},  // SV priority list
};

uint8_t* rec(nvrec_id id) { return g_image + kPlaces[id].position; }
uint16_t len(nvrec_id id) { return kPlaces[id].length; }

// The put and get helpers fix the byte order as least significant first, whatever the host's
// order, and need no alignment.
void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get_u32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
// The bit pattern is stored unchanged through memcpy, so NaN and infinity are not filtered here;
// range checks belong to the callers.
void put_f64(uint8_t* p, double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  put_u64(p, v);
}
double get_f64(const uint8_t* p) {
  uint64_t v = get_u64(p);
  double d;
  std::memcpy(&d, &v, 8);
  return d;
}
void put_f32(uint8_t* p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put_u32(p, v);
}
float get_f32(const uint8_t* p) {
  uint32_t v = get_u32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

// Only the check word changes; the payload stays. All ones can never match: a check word is a sum
// of byte values, at most 255 * 3320 = 846600 for the longest record.
void invalidate(nvrec_id id) { put_u32(rec(id), NVREC_INVALID); }
void invalidate_at(uint16_t position) { put_u32(g_image + position, NVREC_INVALID); }
int valid(nvrec_id id) { return nvrec_verify(rec(id), len(id)); }
void seal(nvrec_id id) { nvrec_seal(rec(id), len(id)); }

void set_mark(int position) { put_u32(g_image + position, NVREC_MARK); }

}  // namespace

nvrec_place nvrec_where(nvrec_id id) { return kPlaces[id]; }
uint8_t* nvrec_image() { return g_image; }

// Each summed byte also feeds the key for the next one, so swapping two bytes normally changes the
// result, unlike a plain sum.
uint32_t nvrec_check_word(const uint8_t* record, size_t length) {
  // The key is a 16-bit value; only its low 16 bits reach a later byte, so
  // it is carried in 32 bits without cutting it at every step. Four bytes
  // a round.
  uint32_t r = 55665;
  uint32_t sum = 0;
  auto step = [&r, &sum](uint8_t byte) {
    const uint32_t c = (byte ^ (r >> 8)) & 0xFFu;
    sum += c;
    r = (c + r) * 52845u + 22719u;
  };
  // The first four bytes are the check word itself and must stay out of the sum. A zero first
  // payload byte adds 55665 >> 8 = 217, so a fully zeroed record does not verify.
  size_t i = 4;
  for (; i + 4 <= length; i += 4) {
    step(record[i]);
    step(record[i + 1]);
    step(record[i + 2]);
    step(record[i + 3]);
  }
  for (; i < length; ++i) step(record[i]);
  return sum;
}

void nvrec_seal(uint8_t* record, size_t length) { put_u32(record, nvrec_check_word(record, length)); }

int nvrec_verify(const uint8_t* record, size_t length) {
  return get_u32(record) == nvrec_check_word(record, length) ? 1 : 0;
}

// The conditional operator binds last, so the whole test selects 1 or 0. Time 0 passes, which lets
// a record be stored without a known time.
int nvrec_time_ok(int64_t t) { return t == 0 || (t >= 619315200 && t <= 1857945599) ? 1 : 0; }

int nvrec_valid(nvrec_id id) { return valid(id); }

// ---- invalidation groups ----

void nvrec_invalidate_rtc_ref() { invalidate(NVR_RTC_REF); }

// Groups nest by recursion: 8 and 44 call smaller groups, none of which calls back, so it ends. An
// unknown mark changes nothing.
void nvrec_invalidate_group(int mark) {
  switch (mark) {
    case 8:
      for (int g : {12, 16, 32, 36, 40, 20, 28}) nvrec_invalidate_group(g);
      for (nvrec_id id : {NVR_BAD_SV, NVR_EXT_MASKS, NVR_RTC_REF, NVR_EPH_COMMIT, NVR_SFAID,
                          NVR_NAV_SETTINGS, NVR_USER_DATUM})
        invalidate(id);
      // Group 8 leaves the SV priority list intact for now; mark 52 has nvrec_apply_marks
      // invalidate it later.
      set_mark(52);
      break;
    case 12: invalidate(NVR_POSITION); invalidate(NVR_HOST_REF); break;
    case 16:
      for (nvrec_id id : {NVR_TIME_SET, NVR_TIME_HINT, NVR_HOST_PAIR, NVR_COUNTER}) invalidate(id);
      break;
    case 20: invalidate(NVR_TIME); invalidate(NVR_SV_RANKING); invalidate(NVR_CLOCK); break;
    case 24: invalidate(NVR_CLOCK_DRIFT); break;
    case 28: invalidate(NVR_SBAS_GEO); break;
    case 32:
      for (nvrec_id id : {NVR_POSITION, NVR_TIME_HINT, NVR_IONO, NVR_UTC, NVR_SV_MASK, NVR_FIX_CONTROL})
        invalidate(id);
      break;
    case 36:
      for (int sv = 0; sv < 32; ++sv) invalidate_at(static_cast<uint16_t>(NVREC_ALMANACS_AT + sv * NVREC_ALMANAC_LEN));
      break;
    case 40:
      for (int sv = 0; sv < 32; ++sv) invalidate_at(static_cast<uint16_t>(NVREC_SUBFRAMES_AT + sv * NVREC_SUBFRAME_LEN));
      break;
    case 44:
      invalidate(NVR_IONO);
      invalidate(NVR_AGPS);
      for (int g : {12, 16, 40, 36}) nvrec_invalidate_group(g);
      break;
    case 48: invalidate(NVR_ASSIST); break;
    case 52: invalidate(NVR_SV_PRIORITY); break;
    case 56: nvrec_invalidate_rtc_ref(); break;
    default: break;
  }
}

void nvrec_invalidate_all() { nvrec_invalidate_group(8); }

void nvrec_set_mark(int position) {
  // The range and alignment test keeps the write inside the 13 mark words. Position 60, for
  // example, would overwrite the version record's check word.
  if (position >= 8 && position <= 56 && position % 4 == 0) set_mark(position);
}

void nvrec_invalidate_eph() {
  nvrec_invalidate_group(40);
  set_mark(40);
}

// Three records go now, but mark 32 makes the later nvrec_apply_marks run the wider group, which
// also takes the time hint, ionosphere, UTC, SV mask and fix control.
void nvrec_invalidate_time() {
  invalidate(NVR_TIME);
  invalidate(NVR_CLOCK);
  invalidate(NVR_POSITION);
  set_mark(32);
}

void nvrec_invalidate_extra() { invalidate(NVR_CLOCK_DRIFT); }

void nvrec_discard_image() {
  // Zeroing comes first because it would wipe the invalid check words written below. The version
  // record is invalid afterwards too, until load_checked stores it again.
  std::memset(g_image, 0, NVREC_IMAGE_SIZE);
  for (int id = 0; id < NVR_COUNT; ++id) invalidate(static_cast<nvrec_id>(id));
  for (int sv = 0; sv < 32; ++sv) {
    invalidate_at(static_cast<uint16_t>(NVREC_SUBFRAMES_AT + sv * NVREC_SUBFRAME_LEN));
    invalidate_at(static_cast<uint16_t>(NVREC_ALMANACS_AT + sv * NVREC_ALMANAC_LEN));
  }
}

void nvrec_mark_group(int mark) {
  nvrec_invalidate_group(mark);
  if (mark >= 8 && mark <= 56 && mark % 4 == 0) set_mark(mark);
}

void nvrec_apply_marks() {
  // Ascending order matters: mark 8 sets mark 52 while the loop runs, and the loop still reaches
  // it, so the priority list goes in the same pass.
  for (int m = 8; m <= 56; m += 4)
    if (get_u32(g_image + m) == NVREC_MARK) nvrec_mark_group(m);
  // The marking variant has just written the marks again, so they are cleared only after the loop:
  // 13 words of 4 bytes.
  std::memset(g_image + NVREC_MARKS_AT, 0, 52);
}

// ---- image load and write ----

namespace {

// Reads the whole file into the image; 1 complete, 0 short (the file holds
// fewer bytes), -1 when the reads failed on a file of full size.
int read_image() {
  if (nvfile_open() != 0) return 0;
  size_t have = 0;
  // A read may deliver only part of the request, so it continues from the bytes already held. An
  // error or an empty read ends the loop.
  while (have < NVREC_IMAGE_SIZE) {
    size_t got = 0;
    int rc = nvfile_read(g_image + have, static_cast<uint32_t>(have), NVREC_IMAGE_SIZE - have, &got);
    have += got;
    if (rc != 0 || got == 0) break;
  }
  nvfile_close();
  if (have == NVREC_IMAGE_SIZE) return 1;
  // The file size separates a read that failed (-1, worth retrying) from a file that is really too
  // short (0).
  struct stat st;
  if (stat(nvfile_path(), &st) == 0 && st.st_size >= static_cast<off_t>(NVREC_IMAGE_SIZE)) return -1;
  return 0;
}

void delete_file() {
  // Once the file is gone, the copy in g_filed no longer describes it, and a reload must not rely
  // on it.
  g_filed_valid = false;
  nvfile_delete();
}

// The load after the file's bytes are in the image (`rc` as read_image's).
void load_checked(int rc) {
  // A read error on a file of full size is retried before anything stored
  // is given up; only a short or missing file is deleted. A file that is not
  // this build's whole image is discarded whole: no record of it survives.
  for (int retry = 0; rc == -1 && retry < 2; ++retry) rc = read_image();
  // After up to two retries rc may still be -1. The image is then discarded, but the file is kept,
  // since only rc 0 deletes it.
  if (rc != 1) {
    nvrec_discard_image();
    if (rc == 0) delete_file();
    rir_log(DBG_GPS, DBG_ERR, "NvLdDel", "%d", rc);
  } else if (get_u32(g_image + NVREC_SIZE_AT) != NVREC_IMAGE_SIZE || get_u32(g_image + NVREC_SPARE_AT) != 0) {
    nvrec_discard_image();
    delete_file();
    rir_log(DBG_GPS, DBG_ERR, "NVCrcDl", "%u", static_cast<unsigned>(get_u32(g_image + NVREC_SIZE_AT)));
  } else {
    char stamp[8];
    int32_t format = 0, build = 0;
    // A version record that fails its check leaves stamp unset; the short circuit then avoids
    // comparing it, and the log shows 0,0. The stamp has no terminator, hence memcmp over 8 bytes.
    if (nvrec_load_version(stamp, &format, &build) != 1 || std::memcmp(stamp, NVREC_STAMP, 8) != 0 ||
        format != NVREC_FORMAT || build != NVREC_BUILD) {
      nvrec_discard_image();
      delete_file();
      rir_log(DBG_GPS, DBG_ERR, "NVvrsDl", "%d,%d", static_cast<int>(format), static_cast<int>(build));
    }
  }
  // This runs on every path. A discarded image has no valid version and a size word of 0, so
  // without these stores the next file written from it would be rejected at load.
  nvrec_save_version(NVREC_STAMP, NVREC_FORMAT, NVREC_BUILD);
  put_u32(g_image + NVREC_SIZE_AT, NVREC_IMAGE_SIZE);
  put_u32(g_image + NVREC_SPARE_AT, 0);
}

}  // namespace

void nvrec_load_image() {
  g_filed_valid = false;
  load_checked(read_image());
}

void nvrec_reload_image() {
  // All three must hold: a complete write, an image unchanged since then, and the same file path.
  // A single store that altered a byte sends the reload back to the file, dropping that change.
  if (!g_filed_valid || std::memcmp(g_filed, g_image, NVREC_IMAGE_SIZE) != 0 || g_filed_path != nvfile_path()) {
    nvrec_load_image();
    return;
  }
  // The file holds these very bytes: the load takes them as they stand. A
  // check that fails deletes the file, as it would after reading it.
  nvfile_note_open();
  load_checked(1);
}

bool nvrec_write_image() {
  // Cleared before the open, so a failed open or a partial write leaves no claim about what the
  // file holds.
  g_filed_valid = false;
  if (nvfile_open() != 0) return false;
  size_t done = 0;
  while (done < NVREC_IMAGE_SIZE) {
    size_t put = 0;
    int rc = nvfile_write(g_image + done, static_cast<uint32_t>(done), NVREC_IMAGE_SIZE - done, &put);
    done += put;
    if (rc != 0 || put == 0) break;
  }
  nvfile_close();
  // Only a full write refreshes the copy and its path; the two must change together for
  // nvrec_reload_image to compare correctly.
  g_filed_valid = done == NVREC_IMAGE_SIZE;
  if (g_filed_valid) {
    std::memcpy(g_filed, g_image, NVREC_IMAGE_SIZE);
    g_filed_path = nvfile_path();
  }
  return g_filed_valid;
}

// ---- typed records ----

int nvrec_save_version(const char stamp[8], int32_t format, int32_t build) {
  uint8_t* r = rec(NVR_VERSION);
  put_u32(r + 4, static_cast<uint32_t>(format));
  put_u32(r + 8, static_cast<uint32_t>(build));
  std::memcpy(r + 12, stamp, 8);
  // Sealing comes last in this and the other stores, because the check word covers the payload
  // bytes written above.
  seal(NVR_VERSION);
  return 1;
}

int nvrec_load_version(char stamp[8], int32_t* format, int32_t* build) {
  if (!valid(NVR_VERSION)) return 0;
  const uint8_t* r = rec(NVR_VERSION);
  *format = static_cast<int32_t>(get_u32(r + 4));
  *build = static_cast<int32_t>(get_u32(r + 8));
  std::memcpy(stamp, r + 12, 8);
  return 1;
}

int nvrec_save_position(int valid_in, uint8_t fix_type, int32_t time, const double llh[3]) {
  uint8_t* r = rec(NVR_POSITION);
  // An invalid flag or time erases the stored position, while the coordinate test below refuses
  // the new one and keeps the old record.
  if (!valid_in || !nvrec_time_ok(time)) {
    invalidate(NVR_POSITION);
    std::memset(r + 4, 0, len(NVR_POSITION) - 4u);
    return 0;
  }
  // Latitude and longitude are in radians. The negated form also refuses NaN, which fails every
  // comparison. llh[2] is not tested.
  if (!(llh[0] >= -1.5707963267949 && llh[0] <= 1.5707963267949) ||
      !(llh[1] >= -3.1415926535898 && llh[1] <= 3.1415926535898))
    return 0;
  put_u32(r + 4, static_cast<uint32_t>(time));
  r[8] = fix_type;
  // Bytes 9 to 15 are padding but fall under the check word, so they get a fixed value.
  std::memset(r + 9, 0, 7);
  for (int i = 0; i < 3; ++i) put_f64(r + 16 + 8 * i, llh[i]);
  seal(NVR_POSITION);
  return 1;
}

int nvrec_load_position(uint8_t* fix_type, int32_t* time, double llh[3]) {
  const uint8_t* r = rec(NVR_POSITION);
  int32_t t = static_cast<int32_t>(get_u32(r + 4));
  // The time read above is used only once the record verifies. On 0 the outputs are untouched.
  if (!valid(NVR_POSITION) || !nvrec_time_ok(t)) return 0;
  *fix_type = r[8];
  *time = t;
  for (int i = 0; i < 3; ++i) llh[i] = get_f64(r + 16 + 8 * i);
  return 1;
}

int nvrec_save_clock_drift(int valid_in, int32_t time, double drift) {
  uint8_t* r = rec(NVR_CLOCK_DRIFT);
  // As for the position, a refusal also erases: the 12 bytes cleared are the 16-byte record
  // without its check word.
  if (!valid_in || !nvrec_time_ok(time)) {
    invalidate(NVR_CLOCK_DRIFT);
    std::memset(r + 4, 0, 12);
    return 0;
  }
  put_u32(r + 4, static_cast<uint32_t>(time));
  put_f64(r + 8, drift);
  seal(NVR_CLOCK_DRIFT);
  return 1;
}

int nvrec_load_clock_drift(int32_t* time, double* drift) {
  const uint8_t* r = rec(NVR_CLOCK_DRIFT);
  int32_t t = static_cast<int32_t>(get_u32(r + 4));
  if (!valid(NVR_CLOCK_DRIFT) || !nvrec_time_ok(t)) return 0;
  *time = t;
  *drift = get_f64(r + 8);
  return 1;
}

int nvrec_save_time(int16_t week, double tow, int valid_in, double clock_bias, const int32_t words[3],
                    double drift) {
  if (!valid_in) {
    invalidate(NVR_TIME);
    return 1;
  }
  // Refusal leaves the earlier record in place. Week 1024 is refused and 1025 is the first
  // accepted; NaN in tow or drift is refused as well.
  if (!(tow >= 0 && tow <= 604800) || week <= 1024 || !(drift >= -4e-6 && drift <= 4e-6)) return 0;
  uint8_t* r = rec(NVR_TIME);
  put_u16(r + 4, static_cast<uint16_t>(week));
  put_u16(r + 6, 0);
  // The bias is taken off before storing, so nvrec_load_time returns the corrected time of week,
  // not the tow passed in.
  put_f64(r + 8, tow - clock_bias);
  for (int i = 0; i < 3; ++i) put_u32(r + 16 + 4 * i, static_cast<uint32_t>(words[i]));
  put_u32(r + 28, 0);
  put_f64(r + 32, drift);
  seal(NVR_TIME);
  return 1;
}

int nvrec_load_time(int16_t* week, double* tow, int32_t words[3], double* drift) {
  *week = 0;
  *tow = 0;
  *drift = 0;
  // Outputs are zeroed before the check, so on result 0 the caller sees week 0 and zero values
  // instead of old contents.
  for (int i = 0; i < 3; ++i) words[i] = 0;
  if (!valid(NVR_TIME)) return 0;
  const uint8_t* r = rec(NVR_TIME);
  *week = static_cast<int16_t>(get_u16(r + 4));
  *tow = get_f64(r + 8);
  for (int i = 0; i < 3; ++i) words[i] = static_cast<int32_t>(get_u32(r + 16 + 4 * i));
  *drift = get_f64(r + 32);
  return 1;
}

int nvrec_save_time_set(int16_t week, uint32_t a, uint32_t b, double value) {
  uint8_t* r = rec(NVR_TIME_SET);
  put_u16(r + 4, static_cast<uint16_t>(week));
  put_u16(r + 6, 0);
  put_u32(r + 8, a);
  put_u32(r + 12, b);
  put_f64(r + 16, value);
  seal(NVR_TIME_SET);
  return 1;
}

int nvrec_load_time_set(int16_t* week, uint32_t* a, uint32_t* b, double* value) {
  if (!valid(NVR_TIME_SET)) return 0;
  const uint8_t* r = rec(NVR_TIME_SET);
  *week = static_cast<int16_t>(get_u16(r + 4));
  *a = get_u32(r + 8);
  *b = get_u32(r + 12);
  *value = get_f64(r + 16);
  return 1;
}

int nvrec_save_rtc_ref(const uint8_t rtc[24], int16_t week, double tow, double offset) {
  uint8_t* r = rec(NVR_RTC_REF);
  put_u16(r + 4, static_cast<uint16_t>(week));
  put_u16(r + 6, 0);
  put_f64(r + 8, tow);
  put_f64(r + 16, offset);
  std::memcpy(r + 24, rtc, 24);
  seal(NVR_RTC_REF);
  return 1;
}

int nvrec_load_rtc_ref(uint8_t rtc[24], int16_t* week, double* tow, double* offset) {
  if (!valid(NVR_RTC_REF)) return 0;
  const uint8_t* r = rec(NVR_RTC_REF);
  *week = static_cast<int16_t>(get_u16(r + 4));
  *tow = get_f64(r + 8);
  *offset = get_f64(r + 16);
  // rtc may be null when only the time and offset are wanted; the other outputs are written
  // unconditionally.
  if (rtc) std::memcpy(rtc, r + 24, 24);
  return 1;
}

int nvrec_save_counter(uint64_t value) {
  uint8_t* r = rec(NVR_COUNTER);
  // Filler that puts the 64-bit value at offset 8; it is covered by the check word, so it is
  // zeroed.
  put_u32(r + 4, 0);
  put_u64(r + 8, value);
  seal(NVR_COUNTER);
  return 1;
}

int nvrec_load_counter(uint64_t* value) {
  if (!valid(NVR_COUNTER)) return 0;
  *value = get_u64(rec(NVR_COUNTER) + 8);
  return 1;
}

int nvrec_save_fix_control(const uint8_t record[28]) {
  // The 28 bytes are copied as given, without the byte-order helpers, so their inner layout is the
  // caller's concern.
  std::memcpy(rec(NVR_FIX_CONTROL) + 4, record, 28);
  seal(NVR_FIX_CONTROL);
  return 1;
}

int nvrec_load_fix_control(uint8_t record[28]) {
  if (!valid(NVR_FIX_CONTROL)) return 0;
  std::memcpy(record, rec(NVR_FIX_CONTROL) + 4, 28);
  return 1;
}

int nvrec_save_nav_config(const uint8_t settings[64]) {
  std::memcpy(rec(NVR_NAV_SETTINGS) + 4, settings, 64);
  seal(NVR_NAV_SETTINGS);
  return 1;
}

int nvrec_load_nav_config(uint8_t settings[64]) {
  if (!valid(NVR_NAV_SETTINGS)) {
    std::memset(settings, 0, 64);
    return 0;
  }
  std::memcpy(settings, rec(NVR_NAV_SETTINGS) + 4, 64);
  return 1;
}

int nvrec_save_sv_mask(const uint8_t flags[32]) {
  // Entry i becomes bit i: flags 0 and 4 set give 0x11. Any nonzero flag comes back from the load
  // as 1.
  uint32_t m = 0;
  for (int i = 0; i < 32; ++i)
    if (flags[i]) m |= 1u << i;
  put_u32(rec(NVR_SV_MASK) + 4, m);
  seal(NVR_SV_MASK);
  return 1;
}

int nvrec_load_sv_mask(uint8_t flags[32]) {
  if (!valid(NVR_SV_MASK)) return 0;
  uint32_t m = get_u32(rec(NVR_SV_MASK) + 4);
  for (int i = 0; i < 32; ++i) flags[i] = (m >> i) & 1u;
  return 1;
}

int nvrec_save_clock_doppler(float value) {
  put_f32(rec(NVR_CLOCK_DOPPLER) + 4, value);
  seal(NVR_CLOCK_DOPPLER);
  return 1;
}

int nvrec_load_clock_doppler(float* value) {
  if (!valid(NVR_CLOCK_DOPPLER)) return 0;
  *value = get_f32(rec(NVR_CLOCK_DOPPLER) + 4);
  return 1;
}

int nvrec_set_eph_bit(int sv, int on) {
  if (sv < 1 || sv > 32) return 0;
  // An invalid record counts as an empty mask, so its stale payload is not carried over. The seal
  // below makes it valid again, even when the call only clears a bit.
  uint32_t m = valid(NVR_EPH_BITS) ? get_u32(rec(NVR_EPH_BITS) + 4) : 0;
  if (on) m |= 1u << (sv - 1);
  else m &= ~(1u << (sv - 1));
  put_u32(rec(NVR_EPH_BITS) + 4, m);
  seal(NVR_EPH_BITS);
  return 1;
}

int nvrec_load_eph_bit(int sv, int* on) {
  // SV 1 is bit 0 and SV 32 is bit 31. Result 0 means unknown and leaves *on untouched; a known
  // clear bit returns 1 with *on at 0.
  if (sv < 1 || sv > 32 || !valid(NVR_EPH_BITS)) return 0;
  *on = (get_u32(rec(NVR_EPH_BITS) + 4) >> (sv - 1)) & 1u;
  return 1;
}

// Non-volatile navigation records: one 8336-byte image of records at fixed
// positions, each led by a 32-bit check word, read whole from the NV file at
// engine start and written whole by the NV save. A record whose check word
// does not match is absent. Stores change the image in memory only.
// Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t NVREC_IMAGE_SIZE = 8336;
constexpr uint32_t NVREC_INVALID = 0xFFFFFFFFu;
constexpr uint32_t NVREC_MARK = 0xAAAAAAAAu;
constexpr int32_t NVREC_FORMAT = 2;
constexpr int32_t NVREC_BUILD = 1212;
extern const char NVREC_STAMP[9];  // this build's 8-character stamp

// Record positions and lengths (length includes the check word).
enum nvrec_id {
  NVR_VERSION, NVR_USER_DATUM, NVR_AGPS, NVR_POSITION, NVR_CLOCK, NVR_CLOCK_DRIFT, NVR_SBAS_GEO,
  NVR_EPH_BITS, NVR_EPH_CHECK, NVR_BAD_SV, NVR_EXT_MASKS, NVR_TIME_HINT, NVR_TIME, NVR_SV_RANKING,
  NVR_RTC_REF, NVR_CLOCK_DOPPLER, NVR_EPH_COMMIT, NVR_IONO, NVR_UTC, NVR_SV_MASK, NVR_SFAID,
  NVR_TIME_SET, NVR_HOST_PAIR, NVR_HOST_REF, NVR_COUNTER, NVR_FIX_CONTROL, NVR_NAV_SETTINGS,
  NVR_ASSIST, NVR_SV_PRIORITY, NVR_COUNT
};
struct nvrec_place {
  uint16_t position;
  uint16_t length;
};
nvrec_place nvrec_where(nvrec_id id);
// Per-SV records, SV 1..32: subframes (80 bytes) and almanacs (36 bytes).
constexpr uint16_t NVREC_SUBFRAMES_AT = 732, NVREC_SUBFRAME_LEN = 80;
constexpr uint16_t NVREC_ALMANACS_AT = 3292, NVREC_ALMANAC_LEN = 36;
// Image fields outside the records.
constexpr uint16_t NVREC_MARKS_AT = 8;  // 13 restart marks, positions 8..56
constexpr uint16_t NVREC_SPARE_AT = 7940;
constexpr uint16_t NVREC_SIZE_AT = 7944;

// The image in memory.
uint8_t* nvrec_image();

// Check word over record[4..length): the sum of the Type 1 encryption
// stream of its bytes (r = 55665, c1 = 52845, c2 = 22719).
uint32_t nvrec_check_word(const uint8_t* record, size_t length);
void nvrec_seal(uint8_t* record, size_t length);
int nvrec_verify(const uint8_t* record, size_t length);  // 1 or 0
// 1 for 0 or a time within the weeks 1024..3071 (619315200..1857945599).
int nvrec_time_ok(int64_t gps_seconds);

// Invalidation: all records, the groups by their mark position (12 position,
// 16 time set, 20 time, 24 clock drift, 28 SBAS, 32 broadcast, 36 almanacs,
// 40 subframes, 44 orbits, 48 assistance, 52 priorities, 56 RTC), and their
// marking variants, which also write NVREC_MARK into the group's mark.
void nvrec_invalidate_all();
void nvrec_invalidate_group(int mark_position);
void nvrec_mark_group(int mark_position);
void nvrec_invalidate_rtc_ref();
// Restart invalidations, each with its restart mark: all ephemerides (mark
// 40), the time, clock and position records (mark 32). nvrec_invalidate_all
// marks 52. The extra one invalidates the clock-drift record (no mark).
void nvrec_invalidate_eph();
void nvrec_invalidate_time();
void nvrec_invalidate_extra();
// Writes NVREC_MARK into the mark at `position` (8..56, a multiple of 4).
void nvrec_set_mark(int position);
// Discards the whole image: zeroes it and invalidates every record,
// including those no invalidation group touches; the marks are clear.
void nvrec_discard_image();
// Engine start: reads the NV file into the image. A missing or short file,
// a wrong size or spare word, or a foreign version discards the whole image
// and deletes the file ("NvLdDel", "NVCrcDl", "NVvrsDl"); then the version
// is stored with this build's values.
void nvrec_load_image();
// The load of a wake: while the image is byte for byte what the last
// complete write put in the file (the engine thread is the file's one
// user), the load works on those bytes as they stand, the open logged as
// before, instead of reading them back; otherwise nvrec_load_image.
void nvrec_reload_image();
// After the load: runs the marking variant of each group whose mark is set
// (in mark order), then clears all marks.
void nvrec_apply_marks();
// Writes the image to the NV file; true when every byte was written.
bool nvrec_write_image();

// ---- typed records (stores return 1 unless stated; loads 1 when valid) ----
int nvrec_save_version(const char stamp[8], int32_t format, int32_t build);
int nvrec_load_version(char stamp[8], int32_t* format, int32_t* build);
int nvrec_save_position(int valid, uint8_t fix_type, int32_t time, const double llh[3]);
int nvrec_load_position(uint8_t* fix_type, int32_t* time, double llh[3]);
int nvrec_save_clock_drift(int valid, int32_t time, double drift);
int nvrec_load_clock_drift(int32_t* time, double* drift);
int nvrec_save_time(int16_t week, double tow, int valid, double clock_bias, const int32_t words[3],
                    double drift);
int nvrec_load_time(int16_t* week, double* tow, int32_t words[3], double* drift);
int nvrec_save_time_set(int16_t week, uint32_t a, uint32_t b, double value);
int nvrec_load_time_set(int16_t* week, uint32_t* a, uint32_t* b, double* value);
int nvrec_save_rtc_ref(const uint8_t rtc[24], int16_t week, double tow, double offset);
int nvrec_load_rtc_ref(uint8_t rtc[24], int16_t* week, double* tow, double* offset);
int nvrec_save_counter(uint64_t value);
int nvrec_load_counter(uint64_t* value);
int nvrec_save_fix_control(const uint8_t record[28]);
int nvrec_load_fix_control(uint8_t record[28]);
int nvrec_save_nav_config(const uint8_t settings[64]);
int nvrec_load_nav_config(uint8_t settings[64]);  // zeroes the output when invalid
int nvrec_save_sv_mask(const uint8_t flags[32]);
int nvrec_load_sv_mask(uint8_t flags[32]);
int nvrec_save_clock_doppler(float value);
int nvrec_load_clock_doppler(float* value);
int nvrec_set_eph_bit(int sv, int on);
int nvrec_load_eph_bit(int sv, int* on);
// Whether a record verifies (for records without a typed load here).
int nvrec_valid(nvrec_id id);

// User datum (no operation of the engine writes it): semi-major axis,
// inverse flattening, dX, dY, dZ.
int nvrec_load_user_datum(double datum[5]);
// Assistance-manager block (60 bytes); the load zeroes the output when invalid.
int nvrec_save_agps_block(const uint8_t block[60]);
int nvrec_load_agps_block(uint8_t block[60]);
// Clock: valid 0 or an unacceptable time invalidates and zeroes (result 0);
// the three terms are kept in single precision.
int nvrec_save_clock(int valid, int32_t time, uint32_t value, const double terms[3],
                     const uint32_t words[2]);
int nvrec_load_clock(int32_t* time, uint32_t* value, double terms[3], uint32_t words[2]);
// SBAS GEO satellites, three slots by PRN (120..138): per slot three doubles
// and three floats. A PRN out of range or an unacceptable time clears all
// slots (result 0); a full record replaces slot 2 when it is the oldest, else
// the older of slots 0 and 1.
int nvrec_save_sbas_geo(uint8_t prn, int32_t time, const double d[3], const float f[3]);
int nvrec_load_sbas_geo(uint8_t prn, int32_t* time, double d[3], float f[3]);
// Ephemeris check block.
int nvrec_save_eph_check(int32_t a, int32_t b, uint8_t c);
int nvrec_load_eph_check(int32_t* a, int32_t* b, uint8_t* c);
// Bad-SV list, three slots: an SV out of 1..32 or an unacceptable time
// clears the list (0); a new SV takes a free slot, else the oldest slot
// older than it (on equal times one with a smaller code); otherwise it is
// dropped (0). Code 0 clears the SV's slot.
int nvrec_save_bad_sv(int sv, int32_t time, uint8_t code);
int nvrec_load_bad_sv(int sv, int32_t* time, uint8_t* code);
// Extension masks of the SV table.
int nvrec_save_ext_masks(const uint32_t masks[3]);
int nvrec_load_ext_masks(uint32_t masks[3]);
// Time hint: valid 0 or value 0 invalidates (1); a week of 1024 or less or a
// time of week outside 0..604800 is refused (0).
int nvrec_save_time_hint(int valid, int32_t value, int16_t week, double tow);
// SV ranking: the flagged SVs by value, largest first (first on ties). No
// flagged SV invalidates (1); a week below 1025 or a time of week outside
// 0..604800 is refused (0). The load zeroes week, time and count first.
int nvrec_save_sv_ranking(int16_t week, double tow, const uint8_t values[32], const uint8_t svs[32],
                          const uint8_t flags[32]);
int nvrec_load_sv_ranking(int16_t* week, double* tow, uint8_t* count, uint8_t svs[32], uint8_t values[32]);
// Ephemeris commit mark.
int nvrec_save_eph_commit(int32_t word, uint8_t byte);
int nvrec_load_eph_commit(int32_t* word, uint8_t* byte);
// Ionosphere (3 words) and UTC (5 words) parameters.
int nvrec_save_iono(const uint32_t words[3]);
int nvrec_load_iono(uint32_t words[3]);
int nvrec_save_utc(const uint32_t words[5]);
int nvrec_load_utc(uint32_t words[5]);

// Raw broadcast ephemeris: time stored and words 3..10 of subframes 1, 2, 3
// (24 data bits each in bits 23..0).
struct nvrec_raw_eph {
  int32_t time;
  uint32_t words[24];
};
// Raw almanac: time stored, almanac week and words 3..10 of the page.
struct nvrec_raw_alm {
  int32_t time;
  int16_t week;
  uint32_t words[8];
};
// 1 for the usable 5-bit signal health codes.
int sv_health_code_usable(uint32_t code);
// 1 when the square root of A lies in 4700..6000 and i0 in 0.673..1.25 rad.
int eph_orbit_plausible(const nvrec_raw_eph* eph);
// SV subframes: erase invalidates and zeroes the SV's record; an unchanged
// ephemeris (week, the three issues of data, health usability) is not
// rewritten. The stored-ephemeris bit follows. 0 for an SV out of range.
int nvrec_save_sv_subframes(int sv, int erase, const nvrec_raw_eph* eph);
// 1 when the record verifies and passes the orbit test; a record that
// verifies is copied out either way.
int nvrec_load_sv_subframes(int sv, nvrec_raw_eph* out);
// Clock of the stored subframes: toc as GPS seconds, af1 and af0.
int nvrec_load_sv_clock(int sv, int32_t* toc_time, double* af1, double* af0);
// SV almanacs: erase invalidates and zeroes; a stored almanac of a later
// week, or the same week and a later reference time, or the same week,
// reference time and health usability is kept.
int nvrec_save_sv_almanac(int sv, int erase, const nvrec_raw_alm* alm);
int nvrec_load_sv_almanac(int sv, nvrec_raw_alm* out);

// Host pair and host reference (host commands 243 and 244); valid 0
// invalidates the reference.
int nvrec_save_host_pair(uint32_t w1, uint32_t w2);
int nvrec_load_host_pair(uint32_t* w1, uint32_t* w2);
int nvrec_save_host_ref(int valid, double d1, double d2, int32_t word);
int nvrec_load_host_ref(double* d1, double* d2, int32_t* word);
// Assistance block: a word and 45 single-precision values.
int nvrec_save_assist_block(const float values[45], uint32_t word);
int nvrec_load_assist_block(float values[45], uint32_t* word);
// SV priority list, 32 slots of (SV, value, time): each input SV (up to the
// first out of 1..32) takes its own or the first free slot; once the list is
// full, the slots are ordered newest first and the remaining SVs replace the
// oldest ones.
int nvrec_save_sv_priority(int32_t time, const uint8_t svs[32], const uint8_t values[32]);
int nvrec_load_sv_priority(int32_t times[32], uint8_t svs[32], uint8_t values[32]);

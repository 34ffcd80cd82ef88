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
// Engine start: reads the NV file into the image. A missing or short file,
// a wrong size or spare word, or a foreign version invalidates everything
// and deletes the file ("NvLdDel", "NVCrcDl", "NVvrsDl"); then the version
// is stored with this build's values.
void nvrec_load_image();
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

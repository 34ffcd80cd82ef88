// The prediction store HRZ.BIN (748,032 bytes, little-endian): per satellite
// up to 88 two-hour polynomial segments of its predicted orbit with the
// propagation parameters that made them, then a 512-byte directory. Every
// operation takes generator lock 1 and opens and closes the file itself; a
// file that cannot be opened is replaced by a fresh one and the operation
// returns its empty result. Satellites are 1..32 (others: nothing done,
// empty result). Any thread.
#pragma once

#include <cstdint>

constexpr long kHrzStoreFileSize = 748032;
constexpr int kHrzStoreSegments = 88;
constexpr int kHrzSegmentCoeffs = 11;
constexpr int kHrzStoreMaxDays = 7;
constexpr int kHrzDirectorySize = 512;
constexpr uint32_t kHrzDirectoryMagic = 0x75DB9C97u;

// One satellite's record while it is processed.
struct hrz_sv_workspace {
  int32_t start;  // GPS seconds of segment 0's start, a multiple of 7200
  double params[15];
  uint8_t restart, days;
  uint16_t count;
  // Rows x, y, z of c(a, 0..10) in u = (t - segment start) / 7200 s; metres.
  double seg[kHrzStoreSegments][3][kHrzSegmentCoeffs];
};

// Directory entry (8 bytes in the file).
struct hrz_dir_entry {
  int32_t time;  // GPS seconds, -1 = empty
  uint8_t orbit_class, clock_class;
};

// A fresh directory: every entry time -1, classes, words and date 0, magic.
void hrz_directory_fresh(uint8_t dir[kHrzDirectorySize]);
hrz_dir_entry hrz_directory_entry(const uint8_t dir[kHrzDirectorySize], int sv);

// Fresh file: 1, or 0 when it cannot be created or memory is short (the file
// is then left as it was).
int hrz_store_create();
// Creates a fresh file and returns 0 when recreate is set or the file cannot
// be opened or is not 748,032 bytes long; else 1.
int hrz_store_open_or_create(int recreate);
// Reads the directory; a short read or wrong magic puts a fresh directory in
// dir and on disk. A missing file is created and dir is fresh.
void hrz_store_read_directory(uint8_t dir[kHrzDirectorySize]);
int hrz_store_write_directory(const uint8_t dir[kHrzDirectorySize]);
int hrz_store_write_sv_entry(int sv, const uint8_t entry[8]);
int hrz_store_write_sv_word(int sv, const uint8_t word[4]);
// Start, days and count; all 0 unless the stored count is 1..88 and days 0..7.
void hrz_store_read_sv_header(int sv, int32_t* start, uint8_t* days, uint16_t* count);
int hrz_store_write_sv_header(int sv, int32_t start, uint8_t days, uint16_t count);
// The stored start, days and segments into ws (start, days and count 0 when
// the record holds no prediction). Parameters and restart byte are not read.
void hrz_store_read_sv(int sv, hrz_sv_workspace* ws);
// Stores ws's count segments: overwrites when the record is empty or ws's
// restart byte is 1, else appends. Nothing is written when the result would
// exceed 7 days or 88 segments. 1 when written, 0 otherwise.
int hrz_store_write_sv(int sv, const hrz_sv_workspace* ws);
// The last stored segment into the first 11 places of three 12-double rows,
// its start as MJD (GPS scale) and the 15 stored parameters: 1, or 0 (time 0)
// when the record holds no prediction.
int hrz_store_read_last_segment(int sv, double rows[3][12], double* mjd, double params[15]);
// Zeroes start, parameters, restart byte, days and count of every record.
int hrz_store_clear_params();
// Empties the archive rings and last-used times, clears every record's
// parameters, resets dir's entries and words, stores the model-data year and
// month in dir and writes it.
int hrz_store_reset(uint8_t dir[kHrzDirectorySize], uint8_t year, uint8_t month);
// Per satellite the whole hours of prediction left at week/tow (2 n + 1 in
// the hour before a prediction of n segments starts, 0 outside).
void hrz_store_sv_flags(int32_t week, int32_t tow, uint8_t flags[32]);

int hrz_workspace_set_params(const double params[15], hrz_sv_workspace* ws);
// Appends the first 11 coefficients of each row as the next segment; on an
// empty workspace first sets the start from the MJD, rounded to the nearest
// second and then to the nearest 7200 s. The new count, or -1 when full.
int hrz_workspace_append_segment(double mjd, const double rows[3][12], hrz_sv_workspace* ws);
// The same returning 1 when appended, 0 when full.
int hrz_workspace_try_append_segment(double mjd, const double rows[3][12], hrz_sv_workspace* ws);

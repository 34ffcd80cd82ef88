// Port layer of the ephemeris-extension generator: binary files, memory, the
// wall-clock date and one static table of 14 locks addressed by index (the
// agent's two file locks, then the generator's twelve). Every other file of
// the generator reaches the platform through these calls. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Origins of hrz_port_fseek.
enum { HRZ_SEEK_SET = 0, HRZ_SEEK_CUR = 1, HRZ_SEEK_END = 2 };

// Open modes: 0 "rb", 1 "wb", 2 "ab", 3 "r+b", 4 "w+b", 5 "a+b".
enum { HRZ_MODE_READ = 0, HRZ_MODE_WRITE = 1, HRZ_MODE_APPEND = 2, HRZ_MODE_UPDATE = 3,
       HRZ_MODE_CREATE_UPDATE = 4, HRZ_MODE_APPEND_UPDATE = 5 };

// Generator lock roles (indices of the generator set).
enum {
  HRZ_LOCK_ARCHIVE = 0,       // ARC.BIN
  HRZ_LOCK_STORE = 1,         // HRZ.BIN
  HRZ_LOCK_INSERT = 2,        // insertion of a broadcast ephemeris
  HRZ_LOCK_FRAME = 3,         // integration frame <-> Earth-fixed conversion
  HRZ_LOCK_EOP = 4,           // earth-orientation values
  HRZ_LOCK_PRECESSION = 5,    // cached precession
  HRZ_LOCK_NUTATION = 6,      // cached nutation nodes
  HRZ_LOCK_SIDEREAL = 7,      // sidereal angle
  HRZ_LOCK_EARTH_ROT = 8,     // hrz_earth_rotation_matrix
  HRZ_LOCK_POLY = 9,          // polynomial evaluation
  HRZ_LOCK_PSEUDO_INERTIAL = 10,
  HRZ_LOCK_ELEMENTS = 11,     // hrz_state_to_elements
  HRZ_GEN_LOCKS = 12,
  HRZ_AGENT_LOCKS = 2,
};

// Calendar fields of hrz_port_get_utc_date; the last field is always 0.
struct hrz_date {
  int16_t year, month, day, hour, minute, second, zero;
};

// Null when the mode index is above 5 (nothing is opened) or the open fails.
FILE* hrz_port_fopen(const char* path, unsigned mode);
int hrz_port_fclose(FILE* f);
int hrz_port_fseek(FILE* f, long offset, int origin);
// Bytes read or written; 0 for a null handle.
size_t hrz_port_fread(FILE* f, void* buf, size_t n);
size_t hrz_port_fwrite(FILE* f, const void* buf, size_t n);
void* hrz_port_malloc(size_t n);
void hrz_port_free(void* p);
// The current UTC date; 1, or 0 (nothing written) for a null record.
int hrz_port_get_utc_date(hrz_date* d);
// The same for a given time in seconds since 1970 (what the call above uses).
int hrz_port_utc_date_of(int64_t unix_seconds, hrz_date* d);

// Agent file locks 0..1 and generator locks 0..11: the POSIX result, or the
// index itself (nonzero) when it is out of range and nothing is done.
int hrz_port_mutex_init(unsigned idx);
int hrz_port_mutex_destroy(unsigned idx);
int hrz_port_mutex_lock(unsigned idx);
int hrz_port_mutex_unlock(unsigned idx);
int hrz_port_gen_mutex_init(unsigned idx);
int hrz_port_gen_mutex_lock(unsigned idx);
int hrz_port_gen_mutex_unlock(unsigned idx);

// Holds one generator lock for a scope.
class hrz_gen_lock {
 public:
  explicit hrz_gen_lock(unsigned idx) : idx_(idx) { hrz_port_gen_mutex_lock(idx_); }
  ~hrz_gen_lock() { hrz_port_gen_mutex_unlock(idx_); }
  hrz_gen_lock(const hrz_gen_lock&) = delete;
  hrz_gen_lock& operator=(const hrz_gen_lock&) = delete;

 private:
  unsigned idx_;
};

// The orbit-prediction file: segments of 2304 bytes (32 records of 72 bytes,
// SV order 1..32), 6 hours apart; each record's first little-endian word
// carries in its low 24 bits the segment's start in GPS hours. Its contents
// are data, not authenticated: the file is checked for shape only. Agent
// thread and the process shell (the parent's commands); each operation
// takes the generator port's file lock of the file it reads.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t QAS_RECORD = 72;
constexpr size_t QAS_SEGMENT = 32 * QAS_RECORD;   // 2304
constexpr size_t QAS_MAX_SIZE = 278784;           // the size limit (exclusive)
constexpr size_t QAS_EXTRACTED = QAS_RECORD + 4;  // record, SV number, 3 bytes of fill

// Sets the two paths (each cut to 29 characters as the agent keeps them).
void qas_set_paths(const char* file, const char* tmp_file);
const char* qas_path();
const char* qas_tmp_path();

// Start (first record's hour x 3600) and end (last record's hour x 3600 +
// 21600) of the file, GPS seconds; 0, or -1 when it can't be read.
int qas_file_times(const char* path, uint32_t* start, uint32_t* end);
// 1 when `size` bytes of whole segments, below the limit, with segments 0 and
// 1 starting 6 hours apart (first words given).
int qas_shape_ok(size_t size, uint32_t first0, uint32_t first1);

// The parent's validity command: start and end as calendar seconds (UTC);
// 0, or -1.
int qas_validity(uint32_t* start, uint32_t* end);
// The parent's update command: the temporary file, checked first, replaces
// the orbit-prediction file through a new file renamed over it, so a bad
// temporary file leaves the old one unchanged; 0, or -1.
int qas_update();
// The 32 records (each QAS_EXTRACTED bytes) of the segment holding GPS
// seconds t; 0, or -1.
int qas_extract(uint32_t t, uint8_t out[32][QAS_EXTRACTED]);

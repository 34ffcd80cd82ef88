// Time arithmetic of the measurement side: code counts (1.5 s blocks and
// chips at 1.023 MHz) to time of week, chip and millisecond steps with week
// normalisation. Hostile counts are brought into range arithmetically.
#pragma once

#include <cstdint>

constexpr int32_t kChipsPerBlock = 1534500;
constexpr int32_t kBlocksPerWeek = 403200;
constexpr double kChipRangeM = 293.0522561094819;
constexpr double kLightMs = 299792458.0;
constexpr double kL1LambdaM = 0.19029367279836487;
constexpr int32_t kCyclesPerMs = 1575420;

// Time of week (0 <= t < 604800) of a code count.
double chip_time_to_tow(int32_t blocks, int32_t chips, uint16_t frac);
// Adds chips to a (block, chip) pair; blocks wrap within the week.
void chip_time_add(int64_t chips, int32_t* chip, int32_t* block);
// Adds ms to (tow, week): tow to the nearest ms, normalised into the week.
void gps_time_add_ms(int64_t ms, double* tow, int16_t* week);
// Stores the new tick and advances (week, tow) by its difference.
void meas_advance_tick(uint32_t new_tick, uint32_t* tick, int16_t* week, double* tow);

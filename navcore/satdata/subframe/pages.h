// Fields of the subframe 4 and 5 pages that the SV table takes: the data and
// page ids, the health pages (subframe 5 page 25 for SVs 1..24, subframe 4
// page 25 for SVs 25..32) and the ionosphere/UTC page 18, kept raw. Every
// function takes the ten words of a subframe from the TLM word (index 0),
// each holding its 24 data bits in bits 23..0. Pure functions.
#pragma once

#include <cstdint>

#include "satdata/subframe/iono_params.h"

unsigned sf_get_data_id(const uint32_t words[10]);
// SV id of a subframe 4/5 page (bits 21..16 of word 3): 1..32 almanacs, 51
// subframe 5 page 25, 56 page 18, 63 subframe 4 page 25.
unsigned sf45_get_page_id(const uint32_t words[10]);
// out[i] = 1 when SV (first + i) is usable by its 6-bit page health.
void sf5p25_decode_health(const uint32_t words[10], uint8_t out[24]);
void sf4p25_decode_health(const uint32_t words[10], uint8_t out[8]);
void iono_utc_page_decode(const uint32_t words[10], iono_params* iono, ruk_utc_params* utc);

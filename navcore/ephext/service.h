// The ephemeris-extension service: the seven entries the rest of navcore
// calls, the generator's per-satellite tables and the generation cycle. The
// agent thread calls every entry but hrz_api_generate, which the
// ephemeris-extension thread calls in a loop. Satellites are 1..32; weeks
// of 990 and above must lie in the model data's 1024-week window.
#pragma once

#include <cstdint>

constexpr int kHrzPredRecordSize = 48;

// Sets the directory of ARC.BIN, HRZ.BIN and STDTESTIF.BIN (the text is
// followed directly by each name, so it ends with '/'). 1, or 0 for a null
// text, one that is not absolute or one longer than 250 characters (the
// directory then stays as it was).
int hrz_api_set_path(const char* dir);
// Loads the model data, checks or recreates the files and starts the
// service in mode 1: 1, or 0 (service off) when no directory has been set
// or the model data are unusable.
int hrz_api_init();
// Archives one broadcast ephemeris (24 words, see broadcast.h) and runs the
// quality evaluation. Always 0.
int hrz_api_put_broadcast_eph(int sv, const uint32_t words[24]);
// Satellites with generation work pending, plus 64 when the offset refresh
// is due; 0 when off, outside the window or idle.
int hrz_api_check_status(int16_t week, int32_t tow);
// One satellite step or one offset-refresh step: 1 nothing more to do now,
// 0 call again.
int hrz_api_generate(int16_t week, int32_t tow);
// Hours of prediction left per satellite at week/tow: 1 in mode 1, else 0
// with 32 zero bytes.
int hrz_api_get_sv_flags(int16_t week, int32_t tow, uint8_t flags[32]);
// The 48-byte predicted-ephemeris record of sv at week/tow (see
// pred_record.h): 1 when valid and the prediction started within 691200 s
// of the newest broadcast; 0 otherwise (all zero on every other refusal).
int hrz_api_get_predicted_eph(int sv, int16_t week, int32_t tow, uint8_t record[48]);

// Per-satellite enable bytes (read from STDTESTIF.BIN at initialisation;
// every entry 1 when the file cannot be opened).
const uint8_t* hrz_sv_enabled_table();
// The prediction age class of a covering segment index (1..7, 0 outside).
uint8_t hrz_age_class(int segment);
// The rebuilt visiting order: satellites by ascending flag, equal flags by
// number.
void hrz_order_by_flags(const uint8_t flags[32], uint8_t order[32]);

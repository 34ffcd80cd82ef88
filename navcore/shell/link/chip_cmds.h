// Chip command records the engine sends over the chip link and their debug
// echo. Engine thread only (the link's transmit ring has no lock).
#pragma once

#include <cstdint>

struct ruk_filter_input;

// Numbered chip command "COMD": record 5 with the command number and n - 1
// two-word arguments (n = 1..4), then its echo as a debug record; the send
// result, or -1 for n outside 1..4.
int chip_send_comd(int n, uint32_t number, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);
// Named chip command: a name beginning with "N" sends record 0 with the value
// as a two-word value and keeps it as the expected next tick; any other name
// sends record 5 with the value as one word.
int chip_send_named(const char* name, uint32_t value);
// SV-flag command (record 4) from the record's 32 flag bytes, whose count of
// flagged SVs is added to the record's SV count; nothing is sent when no SV
// is flagged. The mask goes out as 0 when search_mode is 0 and inhibit is
// set, or search_mode is not 0 and the SV count is below 2. The flags are
// cleared and the mask kept (chip_last_sv_flag_mask).
int chip_send_sv_flags(ruk_filter_input* rec, uint8_t search_mode, uint8_t inhibit);
uint32_t chip_last_sv_flag_mask();
void chip_clear_last_sv_flag_mask();
// Channel control (record 8 {13, word}); the low 4 bits of *word select the
// mode: 0 -> 14, 1 -> 6, 2 -> 2, 3 -> 0, any other -> 14.
int chip_channel_control(uint16_t* word, int mode);
// Short commands (record 7, 3 bytes).
int chip_send_type7_byte(uint8_t value);
int chip_send_type7_sub1(uint8_t value);
int chip_send_type7_sub2(uint8_t value);
int chip_send_type7_sub3(uint8_t a, uint8_t b);
// Unix seconds of a GPS time.
int64_t gps_to_unix(int week, int64_t seconds, int leap_seconds);

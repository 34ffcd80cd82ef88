// Engine side of the command table: the command records of messages 303
// (command port) and 304 (SUPL peer), the record input of message 305, and
// the SV mask and navigation setting 4 that commands 304 and 316 change.
// The handlers run on the engine thread; the posters on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Engine messages of commands 304 (32-byte mask, 1 = excluded) and 316
// (4-byte value).
enum { RUK_MSG_SV_MASK = 1033, RUK_MSG_NAV_SETTING4 = 1034 };

// Posts the exclusion mask / the value of setting 4 to the engine; 0 or -1.
int pksn_post_sv_mask(const uint8_t mask[32]);
int pksn_post_nav_setting4(uint32_t value);

// Engine thread: handles messages 303, 304, 305, 1033 and 1034; false for
// any other id.
bool pksn_engine_message(uint16_t id, const uint8_t* payload, size_t length);

// Engine thread: carries out a command record (message 303 source 0, 304
// source 4) and ends it with its result; 0.
int pksn_engine_command(const uint8_t* record, size_t length, int source);
// Engine thread: record input of message 305 (commands 243 and 244); 0.
int pksn_record_input(const uint8_t* record, size_t length);

// Engine debug lines: "hhmmss.mmm,RIR,<level>,<category>,<tag>,<text>\r\n",
// written through the NMEA sink (ruk_nmea_out) and filtered per category by a
// switch bit and a level threshold. Callable from every thread; the filter is
// read without a lock and changes only on a host command or at start-up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/os/osal.h"

enum ruk_dbg_category {
  DBG_BOT = 0, DBG_TIM, DBG_COM, DBG_MEM, DBG_MSG, DBG_STR, DBG_ALO, DBG_GPS, DBG_AGP, DBG_FSM,
  DBG_ALL = 10,  // "all categories" in dbg_filter_set
};
enum ruk_dbg_level { DBG_NON = 0, DBG_ERR, DBG_WRN, DBG_IF1, DBG_IF2 };

// Category c gets threshold t (0 turns it off) and its switch bit set; c =
// DBG_ALL sets every switch bit and every threshold to t.
void dbg_filter_set(int category, uint8_t threshold);
// Clears every switch bit and threshold (the state at process start).
void dbg_filter_clear();
// True when a line of this category and level passes the filter.
bool dbg_filter_pass(int category, int level);

// Writes one debug line when it passes the filter and tag is not null. The
// tag is cut to 7 characters, the text to 255. Formats are literals; outside
// text goes in as an argument.
void rir_log(int category, int level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// Writes `length` bytes unchanged through the sink when they pass the filter.
void dbg_gate_out(int category, int level, const char* text, size_t length);

// "$" + text + NMEA checksum, through dbg_gate_out (GPS, IF1).
void pksn_debug_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Chip-link error line, not filtered: "hhmmss.mmm," + text (formats carry
// their own "RIR,ERR," and line end).
void dbg_link_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// vsnprintf with the size first.
int ruk_snprintf(size_t size, char* buffer, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// 0, 1 for a null record, 16 when the clock reported code 1, 2 otherwise.
int ruk_get_utc_time(ruk_utc_time* t);

// Names printed in the lines; "" for numbers without a name.
const char* dbg_category_name(int category);
const char* dbg_level_name(int level);

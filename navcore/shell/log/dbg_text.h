// Debug texts of the engine built in a ruk_ring: proprietary debug sentences
// ("$" name fields "*hh\r\n") and chip debug records ("#" name fields " &ss\r\n"),
// and the field scramble every record passes before output. The ring must
// have room for the text. Engine thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/os/build_constants.h"
#include "shell/os/ring.h"

// Writes "$"; returns its position for dbg_sentence_end.
uint8_t* dbg_sentence_begin(ruk_ring* r);
// Overwrites every space after the "$" with "0" and appends "*", the XOR of
// the characters after the "$" (at least two hexadecimal digits) and CR LF.
void dbg_sentence_end(ruk_ring* r, uint8_t* dollar);
// Writes "\r\n" (when crlf) and "#" name; returns the position of the "#".
uint8_t* dbg_record_begin(ruk_ring* r, const char* name, bool crlf = true);
// Appends " &", the 8-bit sum of the characters after the "#" through that
// space (a run of spaces counted once; at least two hexadecimal digits) and
// CR LF.
void dbg_record_end(ruk_ring* r, uint8_t* hash);
// Moves everything unread from src into dst: a space following a space is
// dropped, and inside a field (after "#" up to the next "&") each character
// becomes its value + DBG_FIELD_BASE + its position in the field.
void dbg_ring_scramble_copy(ruk_ring* src, ruk_ring* dst);
// Caps the NUL-terminated text (room for `size` bytes) at 249 characters and
// appends " &" and the 8-bit sum of its characters from the second one on
// through the blank, as two upper-case hexadecimal digits. Returns the new
// length; `size` must be at least 253.
size_t dbg_append_sum(char* text, size_t size);
// Scrambles `text` and writes it through dbg_gate_out (category GPS, level
// IF1); texts over 1024 bytes are cut.
void dbg_record_out(const char* text, size_t length);

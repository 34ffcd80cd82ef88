// The receiver manager's diagnostic values: 32 status bits, 8 signed bytes,
// 8 16-bit words and 14 32-bit words (floats written by the diagnostics).
// Written by the engine thread; the debug dump reads them on the same thread.
#pragma once

#include <cstdint>

int diag_set_bit(int index, int value);      // 1, or 0 for an index outside 0..31
int diag_get_bit(int index);                 // 0 or 1; 0 outside 0..31
int diag_set_byte(int index, int8_t value);  // 1, or 0 for an index of 8 or more
int8_t diag_get_byte(int index);
int diag_set_word(int index, uint16_t value);
int diag_set_word_low(int index, uint8_t value);   // keeps the high byte
int diag_set_word_high(int index, uint8_t value);  // keeps the low byte
uint16_t diag_get_word(int index);
int diag_set_dword(int index, uint32_t value);  // 1, or 0 above 13
uint32_t diag_get_dword(int index);
void diag_clear();

#include "shell/log/diag.h"

#include <cstring>

namespace {

uint32_t g_bits = 0;
int8_t g_bytes[8] = {};
uint16_t g_words[8] = {};
uint32_t g_dwords[14] = {};

}  // namespace

int diag_set_bit(int index, int value) {
  if (index < 0 || index > 31) return 0;
  if (value) g_bits |= 1u << index;
  else g_bits &= ~(1u << index);
  return 1;
}
int diag_get_bit(int index) { return index >= 0 && index <= 31 ? static_cast<int>((g_bits >> index) & 1u) : 0; }

int diag_set_byte(int index, int8_t value) {
  if (index < 0 || index >= 8) return 0;
  g_bytes[index] = value;
  return 1;
}
int8_t diag_get_byte(int index) { return index >= 0 && index < 8 ? g_bytes[index] : 0; }

int diag_set_word(int index, uint16_t value) {
  if (index < 0 || index >= 8) return 0;
  g_words[index] = value;
  return 1;
}
int diag_set_word_low(int index, uint8_t value) {
  if (index < 0 || index >= 8) return 0;
  g_words[index] = static_cast<uint16_t>((g_words[index] & 0xFF00u) | value);
  return 1;
}
int diag_set_word_high(int index, uint8_t value) {
  if (index < 0 || index >= 8) return 0;
  g_words[index] = static_cast<uint16_t>((g_words[index] & 0x00FFu) | (value << 8));
  return 1;
}
uint16_t diag_get_word(int index) { return index >= 0 && index < 8 ? g_words[index] : 0; }

int diag_set_dword(int index, uint32_t value) {
  if (index < 0 || index > 13) return 0;
  g_dwords[index] = value;
  return 1;
}
uint32_t diag_get_dword(int index) { return index >= 0 && index <= 13 ? g_dwords[index] : 0; }

void diag_clear() {
  g_bits = 0;
  std::memset(g_bytes, 0, sizeof(g_bytes));
  std::memset(g_words, 0, sizeof(g_words));
  std::memset(g_dwords, 0, sizeof(g_dwords));
}

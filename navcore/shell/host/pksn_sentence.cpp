#include "shell/host/pksn_sentence.h"

#include <cstdlib>
#include <cstring>

#include "shell/log/dbglog.h"

void pksn_rx_byte(pksn_assembler* a, uint8_t c) {
  auto store = [a](uint8_t b) {
    a->ring[a->write] = b;
    a->write = static_cast<uint16_t>((a->write + 1) & 0xFF);
  };
  auto begin = [a, &store](uint8_t b) {
    a->state = 0;
    a->valid = 1;
    a->start = a->write;
    store(b);
    a->count = 1;
  };
  if (a->state == 1) {
    if (c == '$') begin(c);
  } else if (a->state == 0) {
    if (c == '\n') {
      a->state = 1;
      a->ready = 1;
    } else if (c == '$') {
      begin(c);
    } else {
      store(c);
      if (a->count < PKSN_COUNT_HOLD) ++a->count;
    }
  } else {
    a->state = 1;
  }
}

int pksn_rx_sentence(pksn_assembler* a, uint8_t buf[PKSN_TEXT_MAX], size_t* len) {
  if (a->ready == 0) return 0;
  a->ready = 0;
  if (a->count > static_cast<int32_t>(PKSN_TEXT_MAX) || a->valid != 1 || a->count < 0) {
    rir_log(DBG_COM, DBG_ERR, "PksIdSz", "id,%d,%d", a->valid, static_cast<int>(a->count));
    return 0;
  }
  const size_t n = static_cast<size_t>(a->count);
  for (size_t i = 0; i < n; ++i) buf[i] = a->ring[(a->start + i) & 0xFF];
  *len = n;
  return 1;
}

bool pksn_hex_command(unsigned command) {
  switch (command) {
    case 171: case 299: case 601: case 710: case 711: case 721: case 810: return true;
    default: return false;
  }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
bool is_end(char c) { return c == '\r' || c == '\n'; }

}  // namespace

int pksn_tokenize(const char* text, size_t len, double fields[PKSN_FIELDS]) {
  for (int i = 0; i < PKSN_FIELDS; ++i) fields[i] = 0.0;
  if (len < 8 || std::memcmp(text, "$PKSN", 5) != 0) return 0;
  if (!is_digit(text[5]) || !is_digit(text[6]) || !is_digit(text[7])) return 0;
  const unsigned command = static_cast<unsigned>((text[5] - '0') * 100 + (text[6] - '0') * 10 + (text[7] - '0'));
  fields[0] = command;
  if (len == 8) return 0;
  if (text[8] == '*') return 1;
  if (text[8] != ',') return 0;
  // The field text ends at the first CR, "*" or LF, or at the sentence's end.
  size_t end = 9;
  while (end < len && text[end] != '\r' && text[end] != '*' && text[end] != '\n') ++end;
  const bool hex = pksn_hex_command(command);
  size_t pos = 9;
  for (int f = 1; f < PKSN_FIELDS; ++f) {
    char digits[32];
    size_t n = 0;
    while (pos < end && (hex ? is_hex(text[pos]) : (is_digit(text[pos]) || text[pos] == '-' || text[pos] == '.'))) {
      if (n == 31) return 0;  // 31 characters at most (hexadecimal: 8, below)
      digits[n++] = text[pos++];
    }
    digits[n] = '\0';
    // What ends the field: a comma, the terminator, or the sentence's end
    // (which reads as a line end).
    const char stop = pos < len ? text[pos] : '\n';
    if (stop != ',' && stop != '*' && !is_end(stop)) return 0;
    if (is_end(stop)) return 1;  // a last field without "*" is not stored
    if (hex) {
      if (n < 1 || n > 8) return 0;
      fields[f] = static_cast<double>(static_cast<uint32_t>(std::strtoul(digits, nullptr, 16)));
    } else {
      fields[f] = n == 0 ? 0.0 : std::strtod(digits, nullptr);
    }
    if (stop == '*') return 1;
    ++pos;  // past the comma
  }
  return 1;
}

// Command table: engine-state queries, answered at once from the values the
// engine last published.
#include <cstdio>
#include <cstring>

#include "shell/engine/param.h"
#include "shell/host/pksn_cmd.h"
#include "shell/link/chip_reg.h"

int pksn_cmd_query_doppler(const pksn_args& a) {
  const uint8_t sv = a.u8(1);
  char text[64];
  if (sv > 32) {
    std::snprintf(text, sizeof(text), "PKSN001,%d,2", 229);
    return pksn_post_reply(text);
  }
  uint8_t r[8] = {};
  r[4] = sv;
  ruk_get_param(sv == 0 ? 11 : 10, r);
  float value;
  std::memcpy(&value, r, 4);
  // At most 29 characters: a value too large for that is cut.
  std::snprintf(text, 30, "PKSN%03d,%.4f", 229, static_cast<double>(value));
  return pksn_post_reply(text);
}

int pksn_cmd_query_version(const pksn_args&) {
  char sentence[256] = {};
  if (ruk_get_param(9, sentence) == 0) pksn_post_sentence(sentence);
  return 0;
}

int pksn_cmd_query_weights(const pksn_args&) {
  float w[32] = {};
  ruk_get_param(12, w);
  char text[256];
  int n = std::snprintf(text, sizeof(text), "PKSN%03d,3", 665);
  for (int i = 0; i < 32 && n < 199; ++i)
    n += std::snprintf(text + n, sizeof(text) - static_cast<size_t>(n), ",%.2f", static_cast<double>(w[i]));
  text[n < 199 ? n : 199] = '\0';
  return pksn_post_reply(text);
}

int pksn_cmd_query_in_use(const pksn_args&) {
  uint8_t r[4] = {};
  ruk_get_param(13, r);
  const uint32_t mask = static_cast<uint32_t>(r[0]) | static_cast<uint32_t>(r[1]) << 8 |
                        static_cast<uint32_t>(r[2]) << 16 | static_cast<uint32_t>(r[3]) << 24;
  char text[32];
  std::snprintf(text, sizeof(text), "PKSN%03d,%X", 666, mask);
  return pksn_post_reply(text);
}

int pksn_cmd_query_register(const pksn_args& a) {
  char sentence[256] = {};
  ruk_chip_reg_reply(a.u16(1), sentence);
  return pksn_post_sentence(sentence);
}

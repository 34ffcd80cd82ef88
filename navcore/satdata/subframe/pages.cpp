/*
 * Cuts fixed bit fields out of page words and widens them to the SV table's types, without
 * applying scales. Health fields are reduced to a usable flag through the shared signal-code test,
 * and the rest stays in broadcast units. Nothing here checks the page id, so the caller must have
 * matched it to the decoder.
 */
#include "satdata/subframe/pages.h"

#include "satdata/nvrec.h"

namespace {

// Bit 23 is the first data bit sent; anything above the 24 data bits is masked off.
inline uint32_t bits(uint32_t w, int hi, int lo) {
  return ((w & 0xFFFFFFu) >> lo) & ((1u << (hi - lo + 1)) - 1u);
}

// Usable from a 6-bit health field: its low 5 bits are the signal code.
inline uint8_t usable6(uint32_t field) {
  return static_cast<uint8_t>(sv_health_code_usable(field & 0x1Fu));
}

}  // namespace

unsigned sf_get_data_id(const uint32_t words[10]) { return bits(words[2], 23, 22); }

unsigned sf45_get_page_id(const uint32_t words[10]) { return bits(words[2], 21, 16); }

void sf5p25_decode_health(const uint32_t words[10], uint8_t out[24]) {
  // Words 4..9, four 6-bit fields each, the first in bits 23..18.
  for (int k = 0; k < 24; ++k) {
    // k = 5, SV 6, reads words[4] (word 5) with hi = 17, that is bits 17..12.
    const uint32_t w = words[3 + k / 4];
    const int hi = 23 - 6 * (k % 4);
    out[k] = usable6(bits(w, hi, hi - 5));
  }
}

void sf4p25_decode_health(const uint32_t words[10], uint8_t out[8]) {
  // SV 25: the last field of word 8; SVs 26..29: word 9; SVs 30..32: word 10.
  out[0] = usable6(bits(words[7], 5, 0));
  for (int k = 0; k < 4; ++k) out[1 + k] = usable6(bits(words[8], 23 - 6 * k, 18 - 6 * k));
  for (int k = 0; k < 3; ++k) out[5 + k] = usable6(bits(words[9], 23 - 6 * k, 18 - 6 * k));
}

void iono_utc_page_decode(const uint32_t words[10], iono_params* iono, ruk_utc_params* utc) {
  const uint32_t* w = words;
  iono->valid = 1;
  // The top byte of word 3 holds the data and page ids, so alpha0 starts at bit 15. The int8_t
  // cast restores the sign: 0xFF is -1.
  iono->alpha[0] = static_cast<int8_t>(bits(w[2], 15, 8));
  iono->alpha[1] = static_cast<int8_t>(bits(w[2], 7, 0));
  iono->alpha[2] = static_cast<int8_t>(bits(w[3], 23, 16));
  iono->alpha[3] = static_cast<int8_t>(bits(w[3], 15, 8));
  iono->beta[0] = static_cast<int8_t>(bits(w[3], 7, 0));
  iono->beta[1] = static_cast<int8_t>(bits(w[4], 23, 16));
  iono->beta[2] = static_cast<int8_t>(bits(w[4], 15, 8));
  iono->beta[3] = static_cast<int8_t>(bits(w[4], 7, 0));
  utc->valid = 1;
  const uint32_t a1 = bits(w[5], 23, 0);
  // Sign extension from 24 bits: 0xFFFFFF becomes 0x7FFFFF, less 0x800000 is -1.
  utc->a1 = static_cast<int32_t>(a1 ^ 0x800000u) - 0x800000;
  // a0 is 32 bits wide: the upper 24 fill word 7 and the low 8 lead word 8.
  utc->a0 = static_cast<int32_t>(bits(w[6], 23, 0) << 8 | bits(w[7], 23, 16));
  utc->tot = static_cast<uint8_t>(bits(w[7], 15, 8));
  utc->wnt = static_cast<uint8_t>(bits(w[7], 7, 0));
  utc->dt_ls = static_cast<int8_t>(bits(w[8], 23, 16));
  utc->wn_lsf = static_cast<uint8_t>(bits(w[8], 15, 8));
  utc->dn = static_cast<uint8_t>(bits(w[8], 7, 0));
  utc->dt_lsf = static_cast<int8_t>(bits(w[9], 23, 16));
}

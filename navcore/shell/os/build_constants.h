// Fixed values of this build that a peer must share: the byte scramble of
// the texts on the SUPL datagram link (the SUPL peer holds the same pair),
// the base offset of the marked debug-field scramble, and the two guard
// values the host's link check (command 299) must send.
#pragma once

#include <cstdint>

// SUPL-link texts: each byte is rotated right by SUPL_TEXT_ROTATE bits, then
// XORed with SUPL_TEXT_XOR.
constexpr unsigned SUPL_TEXT_ROTATE = 3;
constexpr uint8_t SUPL_TEXT_XOR = 0x5C;

// Debug-record fields between "#" and "&": each character is raised by
// DBG_FIELD_BASE plus its position in the field.
constexpr uint8_t DBG_FIELD_BASE = 7;

// Command 299: fields 2 and 3 must equal these for flag 3.
constexpr uint32_t PKSN_LINK_GUARD_1 = 0x5A3Cu;
constexpr uint32_t PKSN_LINK_GUARD_2 = 0xC3A5u;

// Beside the AGPS manager: the one-shot checks that compare received
// assistance (time, position, ephemerides) with what the engine computes
// itself, reported as debug lines, and the engine's half of the extension
// hand-over, which posts its texts to the assistance agent. Engine thread.
#pragma once

#include <cstdint>

// Once per epoch from the AGPS manager's epoch step.
void agpsmgr_assist_check();

// Once per epoch: the output step, then (while the request flag is set) the
// request step, which clears the flag.
void hrz_handover_step();
// Engine message 506: the agent asks for extension data.
void hrz_request_set();

// Build and post one text to the agent (key 26, module 1 to 4); 0, or -1
// when the post failed (logged).
int hrz_rts_text(uint32_t mask);
int hrz_send_eph_text(int sv, const uint32_t words[24]);
int hrz_request_text(int week, int tow, int count, const uint8_t flags[32]);

// The BCHK line of one SV: "BCHK,<sv>,WN,<week>,Tow,<s>,BIOD,<iod>,OrbD_m,
// <m>,ClkBD_ns,<ns>" framed as a debug record, scrambled, out through the
// debug gate (GPS, IF1).
void assist_check_line(int sv, int week, int tow, int iod, double orbit_m, double clock_ns);

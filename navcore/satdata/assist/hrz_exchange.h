// The engine's side of the ephemeris exchange with the extension generator:
// which broadcast ephemerides are offered and which predictions requested,
// the hand-shake state, and the checks on received prediction records. GPS
// time is that of the engine context; without a known time nothing is
// offered. Engine thread only.
#pragma once

#include <cstdint>

// SVs with a new broadcast ephemeris to offer (bit SV - 1); 0 without time.
uint32_t hrzx_pending_svs();
// 2 with the pending mask while cleared to send; 1 (pending mask set, none
// offered) when there is something to announce; 0 otherwise.
int hrzx_send_ready(uint32_t* mask);
// "PKSNCTSEPH": the send-ready flag, when anything is pending.
void hrzx_clear_to_send();
// The lowest pending SV whose broadcast ephemeris can be read, as 24 words;
// 1, or 0 (SV 0, words zeroed) when none is left.
int hrzx_next_eph(int* sv, uint32_t words[24]);
// The SV's held ephemeris with its 10-bit week set to the week within
// 302400 s of its toc; 1, or 0 without time or ephemeris.
int hrzx_get_bcast_eph(int sv, uint32_t words[24]);
// "PKSNACKEPH,<sv>": 1 when sv is the SV offered (it leaves the masks).
int hrzx_ack_eph(int sv);
// Per SV 1 when a prediction is wanted (none restricted while receiving).
void hrzx_request_svs(uint8_t flags[32]);
// "PKSNHOSTHRZ,<count>,<svs>": 1 when the list has `count` SVs (receiving
// starts), else 0 (the host list is cleared).
int hrzx_host_svs(int count, const uint8_t flags[32]);
void hrzx_end_data();
int hrzx_receiving();
// "PKSNDTHRZ,<96 hexadecimal digits>": one prediction record (48 bytes in
// the generator's permuted order with its check byte), checked and stored in
// the assistance store; 1 when stored.
int hrzx_data_record(const char* hex96);
// Clears the exchange state (session reset); the switch masks stay.
void hrzx_reset();

// The stored SV masks (bit SV - 1): broadcast ephemerides to hand to the
// generator, and the SVs whose extension or broadcast ephemerides are kept
// out of use. Every change stores the three (send, extension-disabled,
// broadcast-disabled) in the NV image.
uint32_t hrzx_send_mask();
uint32_t eph_ext_disabled_mask();
uint32_t eph_bcast_disabled_mask();
// The three masks as stored, at start-up.
void hrzx_masks_load(const uint32_t masks[3]);
// Engine messages 1014 and 1013: enabling clears the mask; disabling marks
// every SV holding an ephemeris of that kind expired and replaced and sets
// the mask to all SVs.
void eph_bcast_enable();
void eph_bcast_disable();
void eph_ext_enable();
void eph_ext_disable();

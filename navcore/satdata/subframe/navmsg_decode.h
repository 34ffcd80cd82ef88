// The data-decode step of every epoch: the subframes the chip delivered per
// channel are accepted or dropped, ephemeris subframes are collected, the
// almanac, health and ionosphere/UTC pages are taken, the receiver's frame
// time is checked against the HOW words, and the SV table is then committed
// and aged. Engine thread only.
#pragma once

#include <cstdint>

#include "satdata/meas/meas_set.h"
#include "satdata/subframe/decoder_state.h"

struct ruk_engine_ctx;

// Per call of navmsg_decode_epoch.
struct navmsg_work {
  int channel;
  int sv;
  int subframe;
  uint16_t parity;
  uint32_t words[10];
  int8_t mismatch;  // TOW mismatches of the epoch; -1 no subframe yet
};

// 1 when word 1 carries the TLM preamble 0x8B.
int sf_tlm_preamble_ok(const uint32_t words[10]);
// GPS seconds of the receiver time when its week is valid and its status 3
// or more, else 0.
int32_t navmsg_now(const ruk_engine_ctx* ctx);
void navmsg_decode_epoch(ruk_engine_ctx* ctx);
void navmsg_handle_subframe(ruk_engine_ctx* ctx, navmsg_work* w, int32_t now);

// Per-epoch chip control from what the last fix showed: the low-signal mode
// (chip command 27), the channel mode (channel-control record) and the
// restart mode (chip command 25). Engine thread only.
#pragma once

#include <cstdint>

struct ruk_engine_ctx;

void chip_signal_mode_step(ruk_engine_ctx* ctx);
void chip_channel_mode_step(ruk_engine_ctx* ctx);
void chip_restart_mode_step(ruk_engine_ctx* ctx);
// "COMD" 26 (the no-fix hold: 1 holds the search, 0 releases it) and 25.
int chip_send_comd26(uint32_t value);
int chip_send_restart_mode(uint32_t value);

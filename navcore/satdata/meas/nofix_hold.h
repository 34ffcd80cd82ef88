// No-fix hold mode of the measurement step: while the receiver has had no
// fix for 8 s or more although a stored position exists, the chip holds its
// search (chip command 26); channels that confirm their predicted Dopplers
// release it, and signals that contradict the assistance restart the whole
// solution. Engine thread only.
#pragma once

struct ruk_engine_ctx;

void meas_nofix_mode_step(ruk_engine_ctx* ctx);

// Subframe aiding to the chip: once per subframe the predicted next
// subframe of each selected SV goes out as data transfer 9 (45 bytes: SV,
// start tick, ten 30-bit words, each 32-bit value high half first). Engine
// thread only.
#pragma once

#include <cstddef>

struct ruk_engine_ctx;

constexpr size_t AIDING_RECORD_LEN = 45;

// The epoch's aiding records; the number sent.
int chip_send_subframe_aiding(ruk_engine_ctx* ctx);

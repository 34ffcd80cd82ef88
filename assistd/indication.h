// Indication records to the client, and the five callbacks the daemon
// registers with the SUPL client library. The callbacks may run on any
// thread; records never interleave (g_conn_mutex).
#pragma once

#include <cstdint>

// Writes the record {code, a, b, c, d} to the current client, then the
// non-empty texts of `texts` (NULL, or two 256-byte slots: requestor, client
// name) without terminators. Failures are logged and the record dropped.
void ksn_agps_indication(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d, const char* texts);

void agps_indication_cb_1111(int32_t arg);
void agps_indication_cb_2222(int32_t arg);
void agps_requestor_indication_cb(int32_t arg, const char* names);
void agps_indication_cb_4444(int32_t arg);
// GPS control: type 1 open, 0 close, 2 reset.
void ksn_agps_open_gps(int32_t type);

// Registers the five callbacks with cm_agps_set_cb, in the order above.
void register_callbacks();

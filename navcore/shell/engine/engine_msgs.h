// Engine-loop handlers of the power-mode, correction and assistance
// messages, and of the test functions of message 1005. Engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// Messages 302 to 308, 403, 405, 503, 1010 and 1019 with their payload.
void engine_msg_handle(uint16_t id, const uint8_t* payload, size_t length);
// Test functions 1, 3, 4 and 6 of message 1005 (payload: word test, byte a
// at 4, word w at 8, byte b at 12, uint16 c at 14); false for other tests.
bool engine_test_function(const uint8_t* payload, size_t length);
// Resets the ALC power-mode configuration when the mode is on (1008, 1010,
// 1012).
void engine_alc_reset();
// Configuration item 8: uint16 week at 0, double time of week at 4, float
// accuracy (ms) at 12 (offsets after the item word).
void engine_cfg_host_time(const uint8_t* fields);

// Engine parameter entry: other threads change the engine by posting typed
// engine-queue messages.
#pragma once

#include <cstdint>

enum {
  RUK_PARAM_STOP = 0,      // message 1001, no payload
  RUK_PARAM_HOT = 1,       // message 1002
  RUK_PARAM_KERNEL_RESET = 2,  // message 1003
  RUK_PARAM_FIX_CONTROL = 7,   // message 1007, 12 bytes
  RUK_PARAM_RESTART = 5,   // message 1008, 4 bytes: restart type (LE)
  RUK_PARAM_SLEEP = 15,    // message 1011
  RUK_PARAM_WAKE = 16,     // message 1012
};
enum { RUK_RESTART_HOT = 1, RUK_RESTART_WARM = 2, RUK_RESTART_COLD = 3, RUK_RESTART_FULL = 4,
       RUK_RESTART_AGPS = 6 };

// Copies the key's payload from `data` into a new engine message and sends
// it; 0, or -1 for an unknown key or a failed allocation or send.
int ruk_set_param(int key, const void* data);

// Configuration block item 19: oscillator mode (1 = poor oscillator); 0 or -1.
int ruk_cfg_tcxo_mode(uint32_t mode);

// Little-endian 32-bit payload helper.
void ruk_put_le32(uint8_t* p, uint32_t v);

// What the receiver manager's session restart needs of the layers above it:
// the session start and the data-transfer epoch buffer. Declared here,
// defined by shell/engine/session.cpp and shell/link/dtt_records.cpp.
#pragma once

#include <cstdint>

struct ruk_engine_ctx;

// Starts a navigation session: run state 2, the context published, the chip
// parameters back to their session values and the stored settings applied.
void Core_Session_Init(ruk_engine_ctx* ctx);
// The epoch buffer's bind step of a session restart.
void dtt_buffer_bind();
// The oscillator's clock search range (ppb) and a chip command, for the
// navigation configuration defaults of a pipeline start. Defined by
// shell/engine/param.cpp and shell/link/chip_cmds.cpp.
int Core_Get_Tcxo_Search_Range();
int chip_send_comd(int n, uint32_t number, uint32_t a1, uint32_t a2, uint32_t a3);

// What the receiver manager's power modes and restarts need of the layers
// above: the engine's parameter post (key 35 is the power-mode message), the
// chip's power switch, the NV save, the fix status, chip data transfers and
// the link ports. Defined by shell/engine and shell/link.
int ruk_set_param(int key, const void* data);
int ruk_power_switch(int type);
void ruk_nv_save(int forced);
int Core_Get_Fix_Status(uint32_t* type);
int chip_send_words(uint8_t record_type, int count, ...);
void ruk_port_reset_handlers();
struct ruk_nav_config;
void fix_control_save(const ruk_nav_config* n);
// A restart ends the receiver tests whose timing it would break. Defined by
// shell/engine/receiver_tests.cpp.
int pksn_test_restart();

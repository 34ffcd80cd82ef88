// SUPL datagram link: the dispatch thread that serves the peer's datagrams,
// the datagrams sent to the peer and the start-up status report.
#pragma once

#include <cstddef>
#include <cstdint>

#include "shell/host/port.h"

// Creates the SUPL dispatch thread described by `record`; 0 or -1.
int supl_dispatch_start(ruk_thread_entry* record);

// Body of the dispatch thread.
void* thread_assistdispatch_func(void* arg);

// Sends the start-up status datagram (type 4, payload '1') to the peer;
// 0, or -1 (logged) when the socket or the send failed.
int supl_send_status();

// Sends one datagram to the peer: kind 0 a proprietary sentence (type 2, the
// payload already scrambled by the caller), kind 1 the session-end notice
// (type 0, no payload); a kind above 1 sends nothing. 0 on success and for a
// kind above 1; -1 when SUPL_enabled is 0 or no socket could be made or the
// send failed (logged). The send never blocks. Any thread.
int ksn_gps_sys_agps_disaptcher_callback(int kind, size_t length, const uint8_t* payload);

// Scrambles `sentence` and sends it as kind 0; the callback's result.
int supl_send_sentence(const char* sentence);

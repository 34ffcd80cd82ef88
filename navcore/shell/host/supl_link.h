// SUPL datagram link: the dispatch thread that serves the peer's datagrams,
// the datagrams sent to the peer and the start-up status report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include "shell/host/port.h"

// Creates the SUPL dispatch thread described by `record`; 0 or -1.
int supl_dispatch_start(ruk_thread_entry* record);

// Body of the dispatch thread: binds the own socket path and turns each
// datagram of the peer's user (setting supl.peer.uid, by default navcore's
// own) with a right header into agent messages; others are dropped.
void* thread_assistdispatch_func(void* arg);

// One datagram of n bytes received from user `uid`: dropped unless from the
// peer's user with header bytes 0 and 1; type 1 starts a session, type 2
// carries a text (cut to what arrived and to 255 bytes) for the agent, type
// 3 ends the session. The dispatch thread's step.
void supl_dispatch_datagram(const uint8_t* d, size_t n, uid_t uid);

// Sends the start-up status datagram {0, 1, 4, 0, 1, 0, '1'} to the peer;
// 0, or -1 (logged) when the socket or the send failed.
int supl_send_status();

// Sends one datagram to the peer: kind 0 a proprietary sentence (type 2, the
// payload already scrambled by the caller), kind 1 the session-end notice
// (type 0, no payload; the session state becomes 0); a kind above 1 sends
// nothing. 0 on success and for a kind above 1; -1 when SUPL_enabled is 0 or
// no socket could be made or the send failed (logged). Datagrams carry one
// spare byte 0 after the payload. The send never blocks. Any thread.
int ksn_gps_sys_agps_disaptcher_callback(int kind, size_t length, const uint8_t* payload);

// The agent's request for a set-initiated session (type 1, no payload); 0 or
// -1 as above.
int supl_send_session_start();

// 2 no session, 1 a session runs, 0 a session-end notice was sent.
int supl_session_state();

// Scrambles `sentence` (at most 255 bytes taken) and sends it as kind 0; the
// callback's result.
int supl_send_sentence(const char* sentence);

// SUPL datagram link: the dispatch thread that serves the peer's datagrams
// and the start-up status report.
#pragma once

#include "shell/host/port.h"

// Creates the SUPL dispatch thread described by `record`; 0 or -1.
int supl_dispatch_start(ruk_thread_entry* record);

// Body of the dispatch thread.
void* thread_assistdispatch_func(void* arg);

// Sends the start-up status datagram (type 4, payload '1') to the peer;
// 0, or -1 (logged) when the socket or the send failed.
int supl_send_status();

// The command table: every parsed "$PKSN" sentence is carried out here on
// the thread that received it (the command input thread for source 0, the
// agent thread for source 4).
#pragma once

#include <cstdint>

#include "shell/host/pksn_sentence.h"

// Carries out one command (fields[0] the command number, 1..48 its fields);
// 0, or -1 for a number not in the table (no acknowledgement, no effect).
// Commands from both sources may run at the same time; everything reaches
// the engine through its queue or synchronous reads of published state.
int pksn_dispatch(const double fields[PKSN_FIELDS], int source);

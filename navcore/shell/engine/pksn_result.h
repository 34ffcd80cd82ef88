// Result sentences of the command road: the answer of a command record once
// the engine has carried it out, the record input's answer, and the AGPS
// manager's reports (its triggers are declared in solution/agps/agps_hooks.h).
// Every result goes to the source of the last command record through
// pksn_reply. Engine thread only.
#pragma once

#include <cstdint>

// Result kinds.
enum { PKSN_RESULT_COMMAND = 1 };

// The source of the command record being carried out (0 or 4; 0 at start).
void pksn_result_set_source(int source);
int pksn_result_source();

// Sets the result to kind 1 with the command and flag (3 accepted, 2
// refused), sends it and notifies the process (message 5).
void pksn_command_result(uint16_t command, uint8_t flag);
// Builds and sends the sentence(s) of the current result kind.
void pksn_send_result();

// Sets the record result (pending, command, flag), sends it and notifies the
// process (message 6).
void pksn_record_result(uint16_t command, uint8_t flag);
// Sends the record result when one is pending.
void pksn_send_record_result();

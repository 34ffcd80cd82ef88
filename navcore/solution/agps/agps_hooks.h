// What the AGPS manager asks of the layers above it: the result sentences
// of the command road (each sends its sentence to the source of the last
// command record and notifies the process with message 5). Declared here,
// defined by shell/engine/pksn_result.cpp.
#pragma once

#include <cstdint>

void pksn_report_290();

// The assistance agent's entry (shell/host/agent.cpp): queues `data` as the
// message kind of `key` from module src to dst; 0, or -1 when refused.
int ksn_agps_set_param(int key, const void* data, int src, int dst);
void pksn_report_730();
// The 60-byte location report / the 180-byte measurement report; nothing
// for a null report.
void pksn_report_731(const uint8_t* report);
void pksn_report_732(const uint8_t* report);
void pksn_report_733(int request_mode);

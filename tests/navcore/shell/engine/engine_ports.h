// The set-up before an engine run in a test: the NV file in a temporary
// folder, an empty engine queue and the ports opened.
#pragma once

#include <cstdio>

#include "navcore/shell/test_util.h"
#include "shell/host/port.h"
#include "shell/link/chip_link.h"
#include "shell/os/queue.h"

namespace nctest {

inline void engine_ports(const TempDir& dir) {
  ruk_port_cfg ports{};
  std::snprintf(ports.nv_file, sizeof(ports.nv_file), "%s", dir.file("nv.dat").c_str());
  ruk_port_configure(nullptr, &ports);
  ruk_queue_init();
  ports_init();
}

}  // namespace nctest
